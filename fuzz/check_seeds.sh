#!/usr/bin/env bash
# Checks that fuzz/corpus holds exactly the seeds the test support writes
# now: check_seeds.sh <fuzz_seeds program> <corpus directory>.  After a
# change of the test support's writers, rewrite them with
#   build/bin/fuzz_seeds fuzz/corpus
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$1" "$scratch" > /dev/null
diff -r "$scratch" "$2"
