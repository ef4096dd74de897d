#!/usr/bin/env bash
# The desktop window's start: exec to the first painted Today page, beside the floor in
# the same run: a bare WebKitGTK 4.1 window (bench/bare_webview.c) loading the same Today
# page from a server that is already running. Both are timed the same way, by
# bench/paint_probe.c, which starts the program and watches the virtual display until
# the page has painted. Runs alternate between the two; the first start of each (web
# process caches, a new data folder) is a warm-up and not counted.
#   bench/window_startup.sh [runs=9]
# Prints each pair and the medians, and the ratio of the window's median to the floor's.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}

if [ -z "${WINDOW_BENCH_IN_XVFB:-}" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
  cmake --build build-bench --target drillwise-server Drillwise bare_webview paint_probe >/dev/null
  exec env WINDOW_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

bin=build-bench/bin
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset DRILLWISE_URL XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
export NO_AT_BRIDGE=1

# The floor's page comes from a server started once, on a data folder of its own.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/floor" "$work/app"
HOME=$work/floor TALLOWAY_DATA=$work/floor/data TALLOWAY_PORT=$port DRILLWISE_PARENT_WATCHDOG=0 \
  "$bin/drillwise-server" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$port/"

floor() { HOME=$work/floor "$bin/paint_probe" -- "$bin/bare_webview" "$url"; }
window() { HOME=$work/app "$bin/paint_probe" -- "$bin/Drillwise"; }

floor >/dev/null
window >/dev/null
printf '%-4s %12s %12s %12s %12s\n' run floor_shown floor_painted window_shown window_painted
: >"$work/floor.txt"
: >"$work/window.txt"
for i in $(seq 1 "$runs"); do
  read -r fs fp _ <<<"$(floor)"
  read -r ws wp _ <<<"$(window)"
  printf '%-4s %10s ms %10s ms %10s ms %10s ms\n' "$i" "$fs" "$fp" "$ws" "$wp"
  echo "$fp" >>"$work/floor.txt"
  echo "$wp" >>"$work/window.txt"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
f=$(median "$work/floor.txt")
w=$(median "$work/window.txt")
echo "median exec -> painted Today: floor ${f} ms, window ${w} ms, ratio $(awk -v w="$w" -v f="$f" 'BEGIN { printf "%.2f", w / f }')"
