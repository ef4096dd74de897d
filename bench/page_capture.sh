#!/usr/bin/env bash
# Captures every page on the 5,000- and 50,000-review study sets at a fixed clock
# (bench/page_capture.cpp) into a folder, and compares against an earlier capture:
#   bench/page_capture.sh <folder>                  capture only
#   bench/page_capture.sh <folder> <earlier folder> capture, then fail on any difference
# A reshaping of the page code keeps every page byte for byte: capture before, change,
# capture again with the first folder as the second argument. Release build (build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: bench/page_capture.sh <folder> [earlier folder]}
earlier=${2:-}
build=${BUILD:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
nice -n 10 cmake --build "$build" -j2 --target page_capture >/dev/null

rm -rf "$out"
for n in 5000 50000; do
  "$build"/bin/page_capture --out "$out/set-$n" --reviews="$n"
done
if [ -n "$earlier" ]; then
  if diff -r -q "$earlier" "$out"; then
    echo "every page is byte for byte the same as in $earlier"
  else
    echo "pages differ from $earlier (diff -r $earlier $out)" >&2
    exit 1
  fi
fi
