#!/usr/bin/env bash
# Instructions per request of every page, as a browser asks for it, counted by
# callgrind inside the server's request handling (reading the request, the page,
# compression, writing the answer). Unlike CPU time on a shared machine the count barely
# moves between runs, so it shows a change of a few per cent. Release build
# (build-bench); each page is asked for eight times first, then ten times counted over
# one kept-alive connection.
#   bench/page_instructions.sh [reviews = 5000] [pages...]
set -euo pipefail
cd "$(dirname "$0")/.."
reviews=${1:-5000}
shift || true
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(/ /review/1 /calendar /progress /problems /reviews /settings /animations)
build=${BUILD:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
nice -n 10 cmake --build "$build" -j2 --target drillwise-server pages_bench >/dev/null

work=$(mktemp -d /tmp/drillwise-instructions-XXXXXX)
vg=
cleanup() {
  [ -n "$vg" ] && { kill "$vg" 2>/dev/null || true; wait "$vg" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

"$build"/bin/pages_bench --seed "$work/data" --reviews="$reviews" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
TALLOWAY_DATA=$work/data TALLOWAY_PORT=$port DRILLWISE_PARENT_WATCHDOG=0 \
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" --collect-atstart=no \
  --toggle-collect='httplib::Server::process_request*' "$build"/bin/drillwise-server >"$work/log" 2>&1 &
vg=$!
for _ in $(seq 600); do curl -fs -o /dev/null "http://127.0.0.1:$port/healthz" && break; sleep 0.1; done

# $2 requests for $1 over one kept-alive connection.
get() {
  local urls=()
  for _ in $(seq "$2"); do urls+=("http://127.0.0.1:$port$1"); done
  curl -fs -H "Accept-Encoding: gzip, deflate, br" -H "Accept: text/html" "${urls[@]}" >/dev/null
}
echo "== $reviews reviews: instructions per request (callgrind), Accept-Encoding: gzip, deflate, br"
for page in "${pages[@]}"; do
  # Several connections first, so that every worker has opened its database connection.
  for _ in $(seq 8); do get "$page" 1; done
  callgrind_control -z "$vg" >/dev/null 2>&1
  get "$page" 10
  callgrind_control -d "$vg" >/dev/null 2>&1
  dump=$(ls -t "$work"/cg.* | head -1)
  total=$(awk '/^(summary|totals):/{print $2; exit}' "$dump")
  printf '%-12s %8.2f M\n' "$page" "$(python3 -c "print($total / 10 / 1e6)")"
  rm -f "$dump"
done
