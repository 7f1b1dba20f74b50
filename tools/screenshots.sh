#!/usr/bin/env bash
# Pictures of the real window, one per mode panel plus the progress box and the two small
# dialogs, taken on a virtual display at 96 dpi: at the default font in BUILD/screenshots/, at a
# 12-point font in BUILD/screenshots/12pt/ and at 150 % scaling on a 1366 x 768 screen in
# BUILD/screenshots/150/. They are never committed.
set -euo pipefail
build="${1:-build}"
tool="$build/tests/gui/ombrix_screenshots"
if [[ ! -x "$tool" ]]; then
    echo "The screenshot tool was not built ($tool): the window needs qt6-base-dev (deps/gui.txt)." >&2
    exit 1
fi
out="$build/screenshots"
rm -rf "$out"
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$tool" "$out"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$tool" "$out/12pt" 12
QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" "$tool" "$out/150"
echo "Screenshots in $out/ (12pt/ and 150/ beside them)"
