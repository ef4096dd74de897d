#!/usr/bin/env bash
# Every page at 5,000 and at 50,000 reviews, as a browser asks for it, side by side with
# a tiny C server that answers one fixed response (bench/tiny_server.c) in the same run,
# so a busy machine slows both alike. Release build (build-bench).
#
# For each study set and each page, asked for as a browser does (Accept-Encoding: gzip,
# deflate, br and the rest of Chromium's headers) and once more without Accept-Encoding:
# the server's own CPU time per request (user + system from /proc over a 1-connection
# wrk run; every thread counted) and wrk's median latency, as ratios to the tiny server;
# the browser's request against the plain one; the growth of CPU time per page from
# 5,000 to 50,000 reviews; and the server's resident memory after start and after 10,000
# requests in turn over the pages. Fails when a page asked for as a browser does uses
# 2 ms of CPU or more, or grows more than 1.3 times.
#   bench/page_compare.sh [seconds per page = 5]
# Environment: BUILD (default build-bench); ROTATE_ENCODING, the Accept-Encoding of the
# 10,000 requests (default the browser's "gzip, deflate, br").
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
build=${BUILD:-build-bench}
pages=(/ /review/1 /calendar /progress /problems /reviews /settings /animations)
sets=(5000 50000)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
nice -n 10 cmake --build "$build" -j2 --target drillwise-server pages_bench tiny_server >/dev/null

work=$(mktemp -d /tmp/drillwise-compare-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# CPU seconds (user + system) a process has used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }
rss_mb() { awk '/VmRSS/{printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
# wrk's latency text ("812.00us", "1.20ms", "2.00s") in milliseconds.
to_ms() { python3 -c "v='$1'; print(float(v[:-2]) / 1000 if v.endswith('us') else float(v[:-2]) if v.endswith('ms') else float(v[:-1]) * 1000)"; }
wait_healthy() {
  for _ in $(seq 200); do curl -fs "http://127.0.0.1:$1${2:-/}" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "server on port $1 did not answer" >&2; return 1
}

# What Chromium sends for a link followed inside the app; `plain` is the same without
# Accept-Encoding.
plain=(
  -H "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7"
  -H "Accept-Language: en-US,en;q=0.9"
  -H "Sec-Fetch-Dest: document" -H "Sec-Fetch-Mode: navigate" -H "Sec-Fetch-Site: same-origin" -H "Sec-Fetch-User: ?1"
  -H "Upgrade-Insecure-Requests: 1"
  -H "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"
)
browser=("${plain[@]}" -H "Accept-Encoding: gzip, deflate, br")
rotate_encoding=${ROTATE_ENCODING:-gzip, deflate, br}

# One kept-alive connection for $secs seconds with the headers after the url: prints
# "cpu_ms_per_request median_ms requests".
measure() {
  local pid=$1 url=$2 before out count after median
  shift 2
  curl -fs -o /dev/null "$@" "$url"
  before=$(cpu "$pid")
  out=$(wrk -t1 -c1 -d"${secs}s" --latency "$@" -H "Referer: $url" "$url")
  after=$(cpu "$pid")
  count=$(awk '/requests in/{print $1}' <<<"$out")
  if grep -q "Non-2xx" <<<"$out"; then echo "  $url: answers other than 2xx" >&2; return 1; fi
  median=$(to_ms "$(awk '$1=="50%"{print $2}' <<<"$out")")
  python3 -c "print(f'{($after - $before) * 1000 / max(1, $count):.3f} {$median:.3f} $count')"
}

# The 10,000 requests of the memory figure, in turn over every page, over one kept-alive
# connection ($1 port, $2 Accept-Encoding).
rotate() {
  python3 - "$1" "$2" "${pages[@]}" <<'PY'
import http.client, sys
port, encoding, paths = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
conn = http.client.HTTPConnection("127.0.0.1", port)
headers = {"Accept": "text/html,application/xhtml+xml,*/*;q=0.8", "Accept-Encoding": encoding,
           "Accept-Language": "en-US,en;q=0.9", "Sec-Fetch-Mode": "navigate"}
for i in range(10000):
    conn.request("GET", paths[i % len(paths)], headers=headers)
    response = conn.getresponse()
    response.read()
    if response.status != 200:
        sys.exit(f"{paths[i % len(paths)]} answered {response.status}")
PY
}

tiny_port=$(free_port)
"$build"/bin/tiny_server "$tiny_port" >/dev/null &
tiny=$!
pids+=("$tiny")
wait_healthy "$tiny_port"

declare -A cpu_of
fail=0
for n in "${sets[@]}"; do
  data="$work/set-$n"
  "$build"/bin/pages_bench --seed "$data" --reviews="$n" >/dev/null
  port=$(free_port)
  TALLOWAY_DATA=$data TALLOWAY_PORT=$port DRILLWISE_PARENT_WATCHDOG=0 "$build"/bin/drillwise-server >"$work/server-$n.log" 2>&1 &
  server=$!
  pids+=("$server")
  wait_healthy "$port" /healthz
  rss_start=$(rss_mb "$server")

  echo
  echo "== $n reviews: server CPU per request and median latency over one kept-alive connection, ${secs}s per figure"
  echo "   browser: as Chromium asks (Accept-Encoding: gzip, deflate, br); plain: the same without Accept-Encoding"
  printf '%-12s %13s %9s %13s %9s %9s %13s %9s\n' page "browser cpu" "x tiny" "plain cpu" "x tiny" "br/plain" \
    "browser p50" "x tiny"
  read -r tiny_cpu tiny_median _ < <(measure "$tiny" "http://127.0.0.1:$tiny_port/" "${browser[@]}")
  printf '%-12s %11sms %9s %11sms %9s %9s %11sms %9s\n' "tiny server" "$tiny_cpu" 1 "$tiny_cpu" 1 1 "$tiny_median" 1
  for page in "${pages[@]}"; do
    read -r page_cpu page_median _ < <(measure "$server" "http://127.0.0.1:$port$page" "${browser[@]}")
    read -r plain_cpu _ _ < <(measure "$server" "http://127.0.0.1:$port$page" "${plain[@]}")
    cpu_of[$n$page]=$page_cpu
    printf '%-12s %11sms %9s %11sms %9s %9s %11sms %9s\n' "$page" "$page_cpu" \
      "$(python3 -c "print(round($page_cpu / max($tiny_cpu, 1e-6)))")" "$plain_cpu" \
      "$(python3 -c "print(round($plain_cpu / max($tiny_cpu, 1e-6)))")" \
      "$(python3 -c "print(round($page_cpu / max($plain_cpu, 1e-6), 2))")" "$page_median" \
      "$(python3 -c "print(round($page_median / max($tiny_median, 1e-6)))")"
    if python3 -c "import sys; sys.exit(0 if $page_cpu < 2 else 1)"; then :; else
      echo "  $page: $page_cpu ms of server CPU per request is not under 2 ms"; fail=1
    fi
  done
  rotate "$port" "$rotate_encoding"
  echo "resident memory: ${rss_start} MB after start, $(rss_mb "$server") MB after these pages and 10,000 more" \
    "requests (Accept-Encoding: $rotate_encoding)"
  kill "$server"; wait "$server" 2>/dev/null || true
done

echo
echo "== growth of server CPU per page (browser) from ${sets[0]} to ${sets[1]} reviews"
for page in "${pages[@]}"; do
  a=${cpu_of[${sets[0]}$page]} b=${cpu_of[${sets[1]}$page]}
  ratio=$(python3 -c "print(round($b / max($a, 1e-6), 2))")
  printf '%-12s %8sms -> %8sms   x%s\n' "$page" "$a" "$b" "$ratio"
  if python3 -c "import sys; sys.exit(0 if $ratio <= 1.3 else 1)"; then :; else
    echo "  $page: grows x$ratio, more than x1.3"; fail=1
  fi
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
exit $fail
