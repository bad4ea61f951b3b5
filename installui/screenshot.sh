#!/usr/bin/env bash
# Takes docs/installui.png: the "Data Install" dialog during a build of the
# sample world, on a virtual X display (Xvfb) with twm as window manager.
#
# Usage: installui/screenshot.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  a built tree (default: build)
#   SECONDS    how long after the start the picture is taken (default: 2)
# Needs the Debian packages xvfb, imagemagick (import), twm and xfonts-base.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
after=${2:-2}
for tool in xvfb-run import twm; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool; install with: apt-get install xvfb imagemagick twm xfonts-base" >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A world big enough that its build is still running when the picture is taken.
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
MAPGRID_REGISTRY="$WORK/world/registry.cfg" \
  "$BUILD/bin/installui" 'SOFTWARE\Mapgrid\StreetMaps' all 4294967295 &
ui=$!
sleep "$AFTER"
import -frame -window "Data Install" "$WORK/installui.png"
wait "$ui"
SESSION

LC_ALL=C WORK="$work" BUILD="$build" AFTER="$after" \
  xvfb-run -a -s "-screen 0 800x300x24" bash "$work/session.sh"
mkdir -p docs
cp "$work/installui.png" docs/installui.png
echo "wrote docs/installui.png"
