#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja
cmake --build build
cd build
set +e
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" > ctest.log 2>&1
rc=$?
set -e
# The whole log when something failed, else only the summary line.
[ $rc -eq 0 ] || cat ctest.log
grep -E 'tests passed|tests failed' ctest.log || true
exit $rc
