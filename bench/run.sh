#!/usr/bin/env bash
# Builds and runs the speed benchmarks (all of them, or the one named: import, search, start,
# upload, export, changes; --carnets N changes the size, up to 1000000 for start and search). Each
# prints its time beside its baseline on the same generated data, the ratio, the goal and the peak
# memory. Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target pelmaro_bench
exec build/bench/pelmaro_bench "$@"
