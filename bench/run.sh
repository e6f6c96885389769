#!/usr/bin/env bash
# Builds and runs the speed benchmarks (all of them, or the one named: import, search, start,
# upload, word; --carnets N changes the size). Each prints its time beside the bare sqlite3 tool's on
# the same generated data and the ratio. Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target pelmaro_bench
exec build/bench/pelmaro_bench "$@"
