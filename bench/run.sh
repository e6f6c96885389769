#!/usr/bin/env bash
# Builds and runs the speed benchmarks (all of them, or the one named: import, search, start,
# upload, export, changes, print, word; --carnets N changes the size, up to 1000000 for start and
# search, for print the goods rows of the cover). Each prints its time beside its baseline on the
# same generated data (sqlite3; upload: a bare C program writing the same bytes; export: sqlite3 |
# zip | openssl; print: drawing the same prepared pages), the ratio, the goal and the peak memory.
# Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target pelmaro_bench
exec build/bench/pelmaro_bench "$@"
