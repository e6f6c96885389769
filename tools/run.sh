#!/usr/bin/env bash
# Installs what is missing, builds what the program folder holds (the three programs and the
# enciphered seed files, not the tests), installs it and starts the main program from it.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/Pelmaro}"
tools/deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target Dozazi Tamblor Fenrow identity_file
cmake --install build --prefix "$prefix"
if [ -x "$prefix/Dozazi" ]; then
  cd "$prefix" && exec ./Dozazi
fi
echo "Program folder installed in $prefix (the main program is not built yet)."
