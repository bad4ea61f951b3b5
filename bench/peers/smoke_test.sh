#!/usr/bin/env bash
# Smoke test of the peers benchmark: a run with tiny counts on the default
# (smallest) sample world must complete and print every table, and plot.py
# must draw both plots from its JSON.  It checks that the tool works, never
# its figures.
#
# Usage: smoke_test.sh BIN_DIR PLOT_SCRIPT
set -euo pipefail
bin=$1
plot=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$bin/gridtool" make-sample "$dir/sample" >/dev/null
# A sample named relative to the working directory, as a user names it.
if ! (cd "$dir" && "$bin/peers" --rounds 2 --reads 20 --hits 1000 --hot-sets 16,64 --cache-sizes 1,4 \
  --sweep-warm 50 --sweep-reads 50 --sweep-rounds 2 --install-rounds 1 --shares 0.5,1 \
  --json "$dir/peers.json" sample) >"$dir/table.md" 2>"$dir/progress.txt"; then
  echo "peers failed:" >&2
  cat "$dir/progress.txt" >&2
  exit 1
fi

for row in '| mapgrid CGD store' '| pread + libdeflate |' '| SQLite mmap + held read txn + libdeflate |' \
  '| 16 grids |' '| 4 MiB |' '| mapgrid subsetter (durable) |' '| source level, every grid |' \
  '| installed, '; do
  if ! grep -qF -- "$row" "$dir/table.md"; then
    echo "no line with '$row' in the report:" >&2
    cat "$dir/table.md" >&2
    exit 1
  fi
done

# The plots need Debian's python3 with matplotlib; ./test.sh installs it and
# asks for every peer, elsewhere its absence only skips the drawing.
python=""
for p in /usr/bin/python3 python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import matplotlib' 2>/dev/null; then
    python=$p
    break
  fi
done
if [[ -z $python ]]; then
  if [[ -n ${MAPGRID_REQUIRE_PEERS:-} ]]; then
    echo "python3 with matplotlib is missing, and MAPGRID_REQUIRE_PEERS asks for every peer" >&2
    exit 1
  fi
  echo "python3 with matplotlib is missing: the plots are not drawn"
  exit 0
fi
"$python" "$plot" "$dir/peers.json" "$dir/plots"
for png in peers_read_latency.png peers_install_rate.png; do
  if [[ $(head -c 8 "$dir/plots/$png" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    echo "$png is not a PNG file" >&2
    exit 1
  fi
done
echo "peers smoke test passed"
