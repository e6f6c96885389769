#!/usr/bin/env bash
# Builds and runs the speed benchmarks (all of them, or the one named: import, search, start,
# upload, export, cod, changes, print, word; --carnets N changes the size, up to 1000000 for start
# and search, for print the goods rows of the cover, for cod the packet's rows). Each prints its time
# beside its baseline on the same generated data (sqlite3; upload and export: a plain C program over
# the SQLite C library, zlib and OpenSSL writing the same bytes; cod: openssl enc; print: drawing the
# same prepared pages), the ratio, the goal and the peak memory (upload and export: both sides timed
# as whole processes, each with its own peak). Exits non-zero when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target pelmaro_bench
exec build/bench/pelmaro_bench "$@"
