#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; exits non-zero on any failure.
# Warnings are errors. With --sanitize the build (in build-san/) is made with clang and carries
# the address and undefined-behaviour sanitizers, and any report of theirs fails its test: so the
# warnings of both compilers count.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
options=(-DPELMARO_WERROR=ON)
deps=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-san
  options+=(-DPELMARO_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++)
  deps+=(--sanitize)
  export ASAN_OPTIONS=detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
tools/deps.sh "${deps[@]}"
cmake -S . -B "$dir" -G Ninja "${options[@]}"
cmake --build "$dir"
cd "$dir"
set +e
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" > ctest.log 2>&1
rc=$?
set -e
# The whole log when something failed, else only the summary line.
[ $rc -eq 0 ] || cat ctest.log
grep -E 'tests passed|tests failed' ctest.log || true
exit $rc
