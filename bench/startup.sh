#!/usr/bin/env bash
# Exec to first /healthz 200 of a Release build, median of 20 starts.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
cmake --build build-bench --target drillwise-server startup_bench >/dev/null
build-bench/bin/startup_bench build-bench/bin/drillwise-server "${1:-20}"
