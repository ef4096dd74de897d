#!/usr/bin/env bash
# Pages under load on a large study set, Release build, each asked for with the headers
# Chromium sends when it navigates (Accept-Encoding: gzip, deflate, br included):
#   1. server time per page: wrk's median latency with one kept-alive connection for 5 s,
#      and the server's own CPU time per request over that run (from /proc);
#   2. load: wrk with 50 connections for 30 s per page, every answer must be a 200.
# bench/page_compare.sh compares every page at 5,000 and 50,000 reviews with a tiny
# server as the floor.
# Fails when a median is 5 ms or more or any request fails. On a machine busy with other
# work the latency also holds time spent waiting for a core; the CPU time shows how much
# of it was the server's own work.
#   bench/page_load.sh [seconds=30] [connections=50]     (BUILD=build-bench by default)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
conns=${2:-50}
build=${BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target drillwise-server pages_bench >/dev/null

data=$(mktemp -d /tmp/drillwise-load-XXXXXX)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build"/bin/pages_bench --seed "$data" >/dev/null
TALLOWAY_DATA=$data TALLOWAY_PORT=$port DRILLWISE_PARENT_WATCHDOG=0 "$build"/bin/drillwise-server >"$data/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.05; done

browser=(
  -H "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7"
  -H "Accept-Encoding: gzip, deflate, br"
  -H "Accept-Language: en-US,en;q=0.9"
  -H "Sec-Fetch-Dest: document" -H "Sec-Fetch-Mode: navigate" -H "Sec-Fetch-Site: same-origin" -H "Sec-Fetch-User: ?1"
  -H "Upgrade-Insecure-Requests: 1"
  -H "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"
)

# CPU seconds (user + system) the server has used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$server/stat"; }

fail=0
printf '%-12s %10s %14s %14s %12s %10s %8s\n' page "cpu/req" "median 1 conn" "median $conns conn" "p99 $conns" "req/s" errors
for page in / /review/1 /calendar /progress /problems /reviews /settings /animations; do
  url="http://127.0.0.1:$port$page"
  curl -fs -o /dev/null "${browser[@]}" "$url"
  before=$(cpu)
  one=$(wrk -t1 -c1 -d5s --latency "${browser[@]}" "$url")
  count=$(awk '/requests in/{print $1}' <<<"$one")
  cpu_ms=$(python3 -c "print(round(($(cpu) - $before) * 1000 / max(1, $count), 2))")
  many=$(wrk -t2 -c"$conns" -d"${secs}s" --timeout 10s --latency "${browser[@]}" "$url")
  median1=$(awk '$1=="50%"{print $2}' <<<"$one")
  median=$(awk '$1=="50%"{print $2}' <<<"$many")
  p99=$(awk '$1=="99%"{print $2}' <<<"$many")
  rps=$(awk '/Requests\/sec/{print $2}' <<<"$many")
  non2xx=$(awk '/Non-2xx/{print $NF}' <<<"$many")
  sockerr=$(awk -F'[ ,]+' '/Socket errors/{print $4+$6+$8+$10}' <<<"$many")
  errors=$(( ${non2xx:-0} + ${sockerr:-0} ))
  printf '%-12s %8sms %14s %14s %12s %10s %8s\n' "$page" "$cpu_ms" "$median1" "$median" "$p99" "$rps" "$errors"
  ms=$(python3 -c "v='$median1'; print(float(v[:-2]) / 1000 if v.endswith('us') else float(v[:-2]) if v.endswith('ms') else float(v[:-1]) * 1000)")
  if python3 -c "import sys; sys.exit(0 if $ms < 5 else 1)"; then :; else echo "  $page: median server time $median1 is not under 5 ms"; fail=1; fi
  [ "$errors" -eq 0 ] || { echo "  $page: $errors failed requests"; fail=1; }
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
exit $fail
