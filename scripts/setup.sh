#!/usr/bin/env bash
# Installs what building, running and testing Quelby need on Debian 12, then
# builds it. Safe to run again: installed packages are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and libraries
  build-essential cmake ninja-build pkg-config clang-format
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libcurl4-openssl-dev libtag1-dev libicu-dev libidn2-dev
  # the fuzz target
  clang-16 libclang-rt-16-dev
  # media tools, and the stand-ins for a real display and player in the tests
  ffmpeg xvfb xauth openbox webkit2gtk-driver libxtst-dev dosfstools e2fsprogs util-linux mount
  # a folder the page tests can hold still (a FUSE file system whose daemon they stop)
  bindfs
  # cards formatted exFAT and FAT32, mounted through FUSE where the kernel has no FAT
  exfat-fuse exfatprogs fusefat
  # checking the installed desktop entry
  desktop-file-utils
  # the local HTTPS server the web-service tests talk to
  python3 openssl
)

missing=()
# The page build needs Node.js with npm; a machine that has them from
# elsewhere keeps its own.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
fi

build_dir=${QUELBY_BUILD_DIR:-build}
build_type=${QUELBY_BUILD_TYPE:-RelWithDebInfo}
# Warnings are errors here, for development and CI; a packager's plain build
# leaves them warnings.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DQUELBY_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build_dir"

if [ -x scripts/install-media-tools.sh ] && [ -x "$build_dir/quelby" ]; then
  scripts/install-media-tools.sh "$build_dir/bin"
fi
