#!/usr/bin/env bash
# The peers benchmark in one command: builds `peers`, `gridtool` and
# `subsetter` (default preset, into build/), makes the sample world when it
# is not there yet, runs every measure side by side, prints the tables and
# draws the plots.
#
# Usage: bench/peers/run.sh [--scale N] [--sample DIR] [--plots DIR] [PEERS_OPTION...]
#
#   --scale N     sample size for a new sample (default 32: a finest level
#                 of about 42,000 grids and 260 MB of frames)
#   --sample DIR  the sample world (default build/peers-sample-N); made with
#                 `gridtool make-sample --scale N DIR` when DIR/source is
#                 missing
#   --plots DIR   where the PNG plots go (default docs/)
#   anything else goes to `peers` (see `build/bin/peers --help`)
#
# The tables also go to DIR/peers/table.md and the figures to
# DIR/peers/results.json.  The sample's application receives the installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

scale=32
sample=""
plots=docs
args=()
while (($#)); do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --plots) plots=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ -n $sample ]] || sample=build/peers-sample-$scale

[[ -f build/CMakeCache.txt ]] || cmake --preset default
cmake --build build --target peers gridtool subsetter_console -j "${JOBS:-4}"

if [[ ! -d $sample/source ]]; then
  echo "=== making the sample world $sample (--scale $scale)"
  build/bin/gridtool make-sample --scale "$scale" "$sample" >/dev/null
fi

label="mapgrid $(git describe --always --dirty 2>/dev/null || echo '(no git)'), $(date -u +%Y-%m-%d)"
mkdir -p "$sample/peers"
build/bin/peers --label "$label" --json "$sample/peers/results.json" "${args[@]}" "$sample" |
  tee "$sample/peers/table.md"

# Debian's python3 carries matplotlib (python3-matplotlib).
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
"$python" bench/peers/plot.py "$sample/peers/results.json" "$plots"
