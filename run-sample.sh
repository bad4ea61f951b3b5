#!/usr/bin/env bash
# Tries the main job on the sample world: installs what the build needs,
# builds the region builder and gridtool, makes the sample world in DIR
# (default: ./sample, made anew), installs the grids of France, Germany,
# Italy and California on all levels into the sample's installed
# application, and shows what was installed.
# Usage: ./run-sample.sh [DIR]
#
# As root, missing Debian packages are installed with apt-get; otherwise the
# exact apt-get line is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

source ./packages.sh
mapgrid_require_packages cmake ninja-build g++ zlib1g-dev libgeos-dev nlohmann-json3-dev libcli11-dev || exit 1

build=$PWD/build-sample
echo "=== build the region builder and gridtool (in $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMAPGRID_BUILD_TESTS=OFF -DMAPGRID_BUILD_BENCH=OFF -DMAPGRID_BUILD_INSTALLUI=OFF
cmake --build "$build" --target subsetter_console gridtool

sample=${1:-sample}
rm -rf "$sample"
echo "=== make the sample world in $sample"
"$build/bin/gridtool" make-sample "$sample" | grep -v '^Hash table'
cd "$sample"

# Region mask: France (bit 2) + Germany (bit 5) + Italy (bit 8) + California (bit 20).
region=$((1 << 2 | 1 << 5 | 1 << 8 | 1 << 20))
echo
echo "=== install the regions: subsetter 'SOFTWARE\\Mapgrid\\StreetMaps' all $region"
MAPGRID_REGISTRY=$PWD/registry.cfg "$build/bin/subsetter" 'SOFTWARE\Mapgrid\StreetMaps' all "$region"
echo
echo "=== installed: gridtool info app/grids"
"$build/bin/gridtool" info app/grids
echo
echo "=== check: gridtool verify app/grids"
"$build/bin/gridtool" verify app/grids
