#!/usr/bin/env bash
# Builds and runs the speed benchmarks (all of them, or the one named: import, search, start,
# upload, changes, print, word; --carnets N changes the size, for print the goods rows of the cover). Each
# prints its time beside the bare sqlite3 tool's on the same generated data (upload: beside a bare C
# program writing the same bytes; print: beside drawing the same prepared pages), the ratio and the
# peak memory. Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target pelmaro_bench
exec build/bench/pelmaro_bench "$@"
