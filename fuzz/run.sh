#!/usr/bin/env bash
# Runs one fuzz target of the fuzz preset (build-fuzz) on its corpus and its
# regression cases, for as long as the libFuzzer options say.
#
#   fuzz/run.sh [--build DIR] NAME [libFuzzer options...]
#   fuzz/run.sh qd -max_total_time=3600        # an hour
#   nice -n 19 fuzz/run.sh cfg -runs=10000000  # ten million inputs
#
# NAME is a target without its _fuzz suffix (qd, hsh, cfg, registry,
# version, frame, name_list, grid_block, store_index, fpc).  New inputs go to DIR/fuzz-work/NAME/corpus,
# never into the repository; a finding is written to DIR/fuzz-work/NAME/
# (crash-*, leak-*, timeout-*, oom-*) and the run fails.  Once it is fixed,
# keep the input in fuzz/regressions/NAME/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-fuzz
if [[ ${1:-} == --build ]]; then
  build=$2
  shift 2
fi
name=${1:?usage: fuzz/run.sh [--build DIR] NAME [libFuzzer options...]}
shift
work=$build/fuzz-work/$name
mkdir -p "$work/corpus"
dirs=("$work/corpus" "$here/corpus/$name")
[[ -d $here/regressions/$name ]] && dirs+=("$here/regressions/$name")
exec "$build/bin/${name}_fuzz" -artifact_prefix="$work/" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "${dirs[@]}"
