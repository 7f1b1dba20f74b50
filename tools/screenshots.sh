#!/usr/bin/env bash
# Pictures of the real window, one per mode panel plus the progress box and the two small
# dialogs, taken on a virtual display. They land in BUILD/screenshots/ and are never committed.
set -euo pipefail
build="${1:-build}"
tool="$build/tests/gui/ombrix_screenshots"
if [[ ! -x "$tool" ]]; then
    echo "The screenshot tool was not built ($tool): the window needs qt6-base-dev (deps/gui.txt)." >&2
    exit 1
fi
out="$build/screenshots"
rm -rf "$out"
xvfb-run -a -s "-screen 0 1024x768x24" "$tool" "$out"
echo "Screenshots in $out/"
