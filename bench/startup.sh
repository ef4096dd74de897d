#!/usr/bin/env bash
# Exec to first /healthz 200 and to the first Today page of a Release build, beside the
# tiny fixed-response server, over 20 starts.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
cmake --build build-bench --target drillwise-server startup_bench tiny_server >/dev/null
build-bench/bin/startup_bench build-bench/bin/drillwise-server "${1:-20}" build-bench/bin/tiny_server
