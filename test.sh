#!/usr/bin/env bash
# Installs what the build needs, builds mapgrid from scratch and runs every
# test.  Usage: ./test.sh [default|asan]...   (no argument: both presets)
#
# As root, missing Debian packages are installed with apt-get; otherwise the
# exact apt-get line is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ clang libclang-rt-14-dev binutils python3
          libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev
          qt6-base-dev xvfb)

source ./packages.sh
mapgrid_require_packages "${packages[@]}" || exit 1

presets=("$@")
((${#presets[@]})) || presets=(default asan)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset: configure, build, test"
  dir=build
  [[ $preset == default ]] || dir=build-$preset
  rm -rf "$dir"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== all tests passed"
