#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing; with --fuzz
# or --sanitize also clang with its sanitizer runtimes (the fuzz targets and the sanitizer build).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev libgl-dev
  libssl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev zipcmp zipmerge ziptool
  fonts-dejavu-core xdg-utils qt6-translations-l10n
  fonts-liberation2
  libreoffice-writer-nogui libreoffice-calc-nogui
  sqlite3 libsqlite3-dev zip openssl
)
# The fuzz targets (tools/fuzz.sh) and the sanitizer build (tools/test.sh --sanitize) are built
# with clang; its libFuzzer and sanitizer runtimes are only recommended by it, so named here.
case "${1:-}" in
  --fuzz | --sanitize) packages+=(clang libclang-rt-14-dev) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
