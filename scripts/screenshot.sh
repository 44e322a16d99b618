#!/usr/bin/env bash
# Saves a PNG of Quorvel's main window, cut from the X display on which Wine's virtual desktop
# runs (Wine draws the frame and the caption there). Needs DISPLAY; the window must be open.
# At a display scale other than 100 % (QUORVEL_EXPECT_DPI, set by wine-env.sh) the window is
# larger by DPI / 96.
#   scripts/screenshot.sh [OUT.png]      default: build/screenshot.png
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot.png}"
: "${DISPLAY:?no X display to take the screenshot from}"
mkdir -p "$(dirname "$out")"

# The window opens centred on the desktop, which covers the whole display.
width=1920 height=1080
if command -v xwininfo >/dev/null 2>&1; then
  read -r width height < <(xwininfo -root -display "$DISPLAY" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
fi
dpi="${QUORVEL_EXPECT_DPI:-96}"
# The program's rounding: half away from zero.
w=$(( (377 * dpi + 48) / 96 ))
h=$(( (197 * dpi + 48) / 96 ))
x=$(( (width - w) / 2 ))
y=$(( (height - h) / 2 ))
# The picture goes to standard output: ImageMagick reads a file name given to it for formats,
# frame numbers (%d) and sizes ([...]), which a folder's name may hold.
xwd -root -silent -display "$DISPLAY" | convert xwd:- -crop "${w}x${h}+$x+$y" +repage png:- >"$out"
echo "$out"
