#!/usr/bin/env bash
# Every page at 5,000 and at 50,000 reviews, as a browser asks for it, side by side with
# a tiny C server that answers one fixed response (bench/tiny_server.c). The floor and
# both study sets are measured in the same rounds: for each page, the tiny server, then
# the page on the 5,000-review server, then on the 50,000-review one, back to back, so a
# machine that gets busier or quieter during the run moves the floor and the pages alike
# (a floor measured minutes apart once read 0.056 ms instead of 0.014 and moved every
# ratio 3x). Release build (build-bench).
#
# For each study set and each page, asked for as a browser does (Accept-Encoding: gzip,
# deflate, br and the rest of Chromium's headers) and once more without Accept-Encoding:
# the server's own CPU time per request (user + system from /proc over a 1-connection
# wrk run; every thread counted) and wrk's median latency, as ratios to the tiny server
# of the same round; the browser's request against the plain one; the growth of CPU time
# per page from 5,000 to 50,000 reviews; and each server's resident memory after start
# and after 10,000 requests in turn over the pages. Fails when a page asked for as a
# browser does uses 2 ms of CPU or more, or grows more than 1.3 times.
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
ratio() { python3 -c "print(round($1 / max($2, 1e-6), ${3:-0}))" | sed 's/\.0$//'; }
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

declare -A port_of pid_of rss_start
for n in "${sets[@]}"; do
  data="$work/set-$n"
  "$build"/bin/pages_bench --seed "$data" --reviews="$n" >/dev/null
  port_of[$n]=$(free_port)
  TALLOWAY_DATA=$data TALLOWAY_PORT=${port_of[$n]} DRILLWISE_PARENT_WATCHDOG=0 "$build"/bin/drillwise-server \
    >"$work/server-$n.log" 2>&1 &
  pid_of[$n]=$!
  pids+=("${pid_of[$n]}")
  wait_healthy "${port_of[$n]}" /healthz
  rss_start[$n]=$(rss_mb "${pid_of[$n]}")
done

# The rounds: per page, the floor and then both sets.
declare -A tiny_cpu tiny_median browser_cpu browser_median plain_cpu
for page in "${pages[@]}"; do
  read -r tiny_cpu[$page] tiny_median[$page] _ < <(measure "$tiny" "http://127.0.0.1:$tiny_port/" "${browser[@]}")
  for n in "${sets[@]}"; do
    url="http://127.0.0.1:${port_of[$n]}$page"
    read -r browser_cpu[$n$page] browser_median[$n$page] _ < <(measure "${pid_of[$n]}" "$url" "${browser[@]}")
    read -r plain_cpu[$n$page] _ _ < <(measure "${pid_of[$n]}" "$url" "${plain[@]}")
  done
done

fail=0
for n in "${sets[@]}"; do
  echo
  echo "== $n reviews: server CPU per request and median latency over one kept-alive connection, ${secs}s per figure"
  echo "   browser: as Chromium asks (Accept-Encoding: gzip, deflate, br); plain: the same without Accept-Encoding;"
  echo "   x tiny: against the tiny server measured in the same round as the page"
  printf '%-12s %11s %13s %9s %13s %9s %9s %13s %9s\n' page "tiny cpu" "browser cpu" "x tiny" "plain cpu" "x tiny" \
    "br/plain" "browser p50" "x tiny"
  for page in "${pages[@]}"; do
    b=${browser_cpu[$n$page]} p=${plain_cpu[$n$page]} t=${tiny_cpu[$page]}
    printf '%-12s %9sms %11sms %9s %11sms %9s %9s %11sms %9s\n' "$page" "$t" "$b" "$(ratio "$b" "$t")" "$p" \
      "$(ratio "$p" "$t")" "$(ratio "$b" "$p" 2)" "${browser_median[$n$page]}" \
      "$(ratio "${browser_median[$n$page]}" "${tiny_median[$page]}")"
    if python3 -c "import sys; sys.exit(0 if $b < 2 else 1)"; then :; else
      echo "  $page: $b ms of server CPU per request is not under 2 ms"; fail=1
    fi
  done
  rotate "${port_of[$n]}" "$rotate_encoding"
  echo "resident memory: ${rss_start[$n]} MB after start, $(rss_mb "${pid_of[$n]}") MB after these pages and" \
    "10,000 more requests (Accept-Encoding: $rotate_encoding)"
done

echo
echo "== growth of server CPU per page (browser) from ${sets[0]} to ${sets[1]} reviews"
for page in "${pages[@]}"; do
  a=${browser_cpu[${sets[0]}$page]} b=${browser_cpu[${sets[1]}$page]}
  growth=$(ratio "$b" "$a" 2)
  printf '%-12s %8sms -> %8sms   x%s\n' "$page" "$a" "$b" "$growth"
  if python3 -c "import sys; sys.exit(0 if $growth <= 1.3 else 1)"; then :; else
    echo "  $page: grows x$growth, more than x1.3"; fail=1
  fi
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
exit $fail
