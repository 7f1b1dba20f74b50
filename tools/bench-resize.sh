#!/bin/sh
# The resize job against libvips: an 8-bit 40000 x 30000 RGB image to width 4000 with the slow
# (Lanczos) method, whole job time and peak memory, beside `vips resize` with Lanczos 3 on the
# same input, single-threaded. Target: at most 1.5 x vips' time, peak memory below 1.5 GB.
# Usage: tools/bench-resize.sh [BUILD_DIR] [WORKERS]   (needs about 8 GB of free disk space)
set -eu
BUILD=${1:-build}
WORKERS=${2:-1}
CLI=$(cd "$BUILD" && pwd)/ombrix-cli
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

# Both programs read the same uncompressed TIFF (3.6 GB); the time of a resample does not depend
# on the pixel values, so the pixels of a sparse RAW file do.
truncate -s $((40000 * 30000 * 3)) "$WORK/in.raw"
vips rawload "$WORK/in.raw" "$WORK/in.tif[compression=none,strip]" 40000 30000 3
rm -f "$WORK/in.raw"
mkdir "$WORK/out"

run() {
    name=$1
    shift
    /usr/bin/time -f "$name %e s wall, %U s user, %S s sys, %M KB peak resident" "$@" 2>&1 >/dev/null | tail -n 1
}
run vips vips --vips-concurrency=1 resize "$WORK/in.tif" "$WORK/vips.tif" 0.1 --kernel lanczos3
run ombrix "$CLI" resize "$WORK/in.tif" --width 4000 --workers "$WORKERS" --out "$WORK/out" --quiet
