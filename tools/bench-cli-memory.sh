#!/bin/sh
# Peak resident memory of ombrix-cli on a 20000 x 15000 RGB image (900 MB of pixels): convert,
# crop, split and merge must each stay well under 64 MB, whatever the image size.
# Usage: tools/bench-cli-memory.sh [BUILD_DIR]   (needs about 4 GB of free disk space)
set -eu
BUILD=${1:-build}
CLI=$(cd "$BUILD" && pwd)/ombrix-cli
LIMIT_KB=65536
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

# A sparse file reads as black pixels at disk speed; memory does not depend on the content.
truncate -s $((20000 * 15000 * 3)) "$WORK/big_20000X15000.raw"
mkdir "$WORK/conv" "$WORK/crop" "$WORK/tiles" "$WORK/merged"

failed=0
measure() {
    name=$1
    shift
    kb=$(/usr/bin/time -f %M "$CLI" "$@" --quiet 2>&1 >/dev/null | tail -n 1)
    printf '%-8s %6d KB peak resident\n' "$name" "$kb"
    [ "$kb" -lt "$LIMIT_KB" ] || failed=1
}

measure convert convert "$WORK/big_20000X15000.raw" --format tiff --out "$WORK/conv"
measure crop crop "$WORK/big_20000X15000.raw" --x 1000 --y 5000 --width 18000 --height 9000 --format raw --out "$WORK/crop"
rm -rf "$WORK/conv" "$WORK/crop"
measure split split "$WORK/big_20000X15000.raw" --tile 1000x1000 --format kro --out "$WORK/tiles"
measure merge merge "$WORK"/tiles/*.kro --format tiff --out "$WORK/merged"
[ "$failed" -eq 0 ] || { echo "over $LIMIT_KB KB" >&2; exit 1; }
