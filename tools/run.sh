#!/usr/bin/env bash
# Installs what is missing, builds, installs a program folder and starts the main program from it.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/Pelmaro}"
tools/deps.sh
cmake -S . -B build -G Ninja
cmake --build build
cmake --install build --prefix "$prefix"
if [ -x "$prefix/Dozazi" ]; then
  cd "$prefix" && exec ./Dozazi
fi
echo "Program folder installed in $prefix (the main program is not built yet)."
