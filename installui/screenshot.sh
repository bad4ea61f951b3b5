#!/usr/bin/env bash
# Takes docs/installui.png: the "Data Install" dialog during a build of the
# sample world, on a virtual X display (Xvfb) with twm as window manager.
#
# Usage: installui/screenshot.sh [BUILD_DIR]
#   BUILD_DIR  a tree built with tests (default: build): the picture is of
#              the program's test variant, installui_testable, whose trace
#              tells when the bar is half way (the dialog is the same as the
#              shipped installui's)
# Needs the Debian packages xvfb, imagemagick (import), twm and xfonts-base.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
[ -x "$build/bin/installui_testable" ] || {
  echo "no $build/bin/installui_testable: build the tree with its tests first" >&2
  exit 1
}
for tool in xvfb-run import twm; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool; install with: apt-get install xvfb imagemagick twm xfonts-base" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A world whose finest level has some 40000 grids, so that the bar moves
# in many steps.
"$build/bin/gridtool" make-sample --scale 16 "$work/world" >/dev/null

cat >"$work/twmrc" <<'TWMRC'
RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "-misc-fixed-bold-r-normal--13-*-*-*-*-*-iso8859-1"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
TWMRC

cat >"$work/session.sh" <<'SESSION'
set -eu
twm -f "$WORK/twmrc" >/dev/null 2>&1 &
sleep 1
cd "$WORK/world"
trace="$WORK/trace.txt"
MAPGRID_REGISTRY="$WORK/world/registry.cfg" MAPGRID_INSTALLUI_TRACE="$trace" \
  "$BUILD/bin/installui_testable" 'SOFTWARE\Mapgrid\StreetMaps' all 4294967295 &
ui=$!
# The build takes well under a second here; running the program a tenth of
# the time (stopped and continued in turn) lets it be caught in the middle.
(while kill -STOP "$ui" 2>/dev/null; do sleep 0.09; kill -CONT "$ui" 2>/dev/null; sleep 0.01; done) &
throttle=$!
# The moment: the trace shows the bar of the
# finest level, the one with ten steps or more, half full.
until awk '$1 == "progress" && $3 >= 10 && $4 * 2 >= $3 { found = 1 } END { exit !found }' \
    "$trace" 2>/dev/null; do
  kill -0 "$ui" 2>/dev/null || { echo "the build ended before the picture" >&2; exit 1; }
  sleep 0.02
done
kill "$throttle"
kill -STOP "$ui"
sleep "$SETTLE"
timeout 30 import -frame -window "Data Install" "$WORK/installui.png"
kill -CONT "$ui"
wait "$ui"
SESSION

LC_ALL=C WORK="$work" BUILD="$build" SETTLE=0.3 \
  xvfb-run -a -s "-screen 0 800x300x24" bash "$work/session.sh"
mkdir -p docs
cp "$work/installui.png" docs/installui.png
echo "wrote docs/installui.png"
