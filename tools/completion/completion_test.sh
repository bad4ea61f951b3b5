#!/usr/bin/env bash
# Tests the bash completion of gridtool and subsetter as bash runs it: each
# case sets the words of a command line, calls the completion function and
# compares the candidates with the expected ones, on a sample world made by
# gridtool (its regions.txt and registry file).
# Usage: completion_test.sh GRIDTOOL WORKDIR
set -euo pipefail
gridtool=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
"$gridtool" make-sample "$work/sample" >/dev/null
touch "$work/sample/area.geojson" "$work/sample/notes.txt"
cd "$work/sample"
export MAPGRID_REGISTRY=$PWD/registry.cfg

# Completion runs in an interactive shell, without errexit or nounset.
set +eu
source "$here/gridtool"
source "$here/subsetter"

failed=0 passed=0
# expect 'CANDIDATES|...' WORD...  (the last word is the one completed)
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  if [[ $1 == subsetter ]]; then _subsetter; else _gridtool; fi
  local got= candidate
  for candidate in "${COMPREPLY[@]}"; do got+="$candidate|"; done
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: ${COMP_WORDS[*]}"
    echo "  want: $want"
    echo "  got:  $got"
  fi
}

expect 'install|info|' gridtool in
expect '--source|' gridtool install --so
expect 'source|' gridtool install --source sour
expect 'all|0|1|2|4|' gridtool install --level ''
expect '0|1|2|4|' gridtool get app/grids --level ''
# Region names from the source's regions.txt: letter case ignored, names
# with spaces quoted, the last name of a list, --option=value, and extract's
# source directory.
expect 'Germany|' gridtool install --source source --regions ger
expect 'Czech\ Republic|' gridtool install --source source --regions cz
expect 'France\,Netherlands|France\,Nevada|France\,New\ York|France\,New\ Zealand|' \
  gridtool install --source = source --regions France,ne
expect 'Germany|' gridtool install --source source --regions = Ger
expect 'Italy|' gridtool extract source out --json --regions it
expect '' gridtool install --app app --regions ger
# Registry keys from $MAPGRID_REGISTRY, quoted for the shell.
expect 'SOFTWARE\\Mapgrid\\StreetMaps|' gridtool install --registry-key SOFT
expect 'SOFTWARE\\Mapgrid\\StreetMaps|' subsetter ''
expect 'SOFTWARE\\Mapgrid\\StreetMaps|' subsetter "'SOFTWARE\\Ma"
expect 'all|0|1|2|3|4|' subsetter key ''
expect '' subsetter key all ''
# GeoJSON files and directories for --polygon and make-sample --regions;
# directories for a command's directory.
expect 'app|area.geojson|' gridtool install --polygon a
expect 'app|area.geojson|' gridtool make-sample --regions a
expect '' gridtool make-sample --regions n
expect 'app|' gridtool make-sample a
expect '--json|--ca-file|--help|' gridtool verify --
expect '--ca-file|' gridtool regions --c
# Any file for --ca-file; no region names of a source by URL.
expect 'notes.txt|' gridtool install --ca-file no
expect 'notes.txt|' gridtool extract http://127.0.0.1/db/ out --ca-file = no
expect '' gridtool install --source http://127.0.0.1/db/ --regions ger
expect '' gridtool install --mask ''

echo "$passed passed, $failed failed"
((failed == 0))
