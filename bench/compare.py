#!/usr/bin/env python3
"""Speed and peak memory of ombrix-cli beside libvips and GDAL on the same inputs (`make bench`).

Usage: bench/compare.py BUILD_DIR
Environment: QUICK=1 for small images (a few minutes); ONLY=REGEX to measure only the matching rows.

Makes its test images in a temporary folder, runs every contender of a row in turn (ours, vips on
one thread, vips with its default threads, GDAL), three rounds, and reports the median wall time
and the peak resident memory that /usr/bin/time -v reads from the kernel. The floor rows (cat and
cp of each input) show what the disk and the page cache allow. Prints one Markdown table and
writes it to bench/results/latest.md as well.
"""
import datetime
import glob
import json
import mmap
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUICK = os.environ.get("QUICK") == "1"
ONLY = os.environ.get("ONLY", "")  # a regular expression: measure only the rows it finds (and the floors)
ROUNDS = 3
HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(HERE, "results", "latest.md")
TOOLS = ["ours", "vips1", "vips", "gdal"]
TOOL_TITLES = {"ours": "ours", "vips1": "vips, 1 thread", "vips": "vips, default threads", "gdal": "GDAL"}
# name: (width, height, bits). "big" feeds resize and the crops; it is made only with disk to spare.
IMAGES = {
    "main": (4000, 3000, 8) if QUICK else (20000, 15000, 8),
    "quarter": (2000, 1500, 8) if QUICK else (10000, 7500, 8),
    "deep": (2000, 1500, 16) if QUICK else (10000, 7500, 16),
    "big": (10000, 7500, 8) if QUICK else (40000, 30000, 8),
}
TILE = 1000
VIPS_1 = ["vips", "--vips-concurrency=1"]


class Result:
    def __init__(self):
        self.walls, self.rss_kb, self.error = [], [], ""

    def median(self):
        return statistics.median(self.walls) if self.walls and not self.error else None

    def cell(self):
        if self.error:
            return "failed"
        if not self.walls:
            return ""
        mb = max(self.rss_kb) / 1024
        return f"{self.median():.2f} s · {mb:.0f} MB"


class Row:
    """One line of the table: an operation on an image, with a command per contender.

    A command is a function of an empty output folder returning the argument list."""

    def __init__(self, op, image, mpx, commands, floor_of=None, note="", same_work=True, warm_bytes=0):
        self.op, self.image, self.mpx, self.commands = op, image, mpx, commands
        self.floor_of, self.note, self.same_work = floor_of, note, same_work
        self.warm_bytes = warm_bytes  # memory touched and freed, untimed, before each contender's run
        self.results = {tool: Result() for tool in commands}
        self.fixed = {}  # results measured elsewhere (the Google Benchmark): tool -> (seconds, text)


def warm_memory(nbytes):
    """Touches and frees this much memory. On a virtual machine whose host takes back the guest's
    free memory, the first touch of a page costs a fault on the host: writing gigabytes of new
    file data can then take several times as long as with memory freed a moment ago. Done before
    every contender of a row, it gives them all memory freed a moment ago."""
    if nbytes <= 0:
        return
    m = mmap.mmap(-1, nbytes, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    for i in range(0, nbytes, mmap.PAGESIZE):
        m[i] = 1
    m.close()


def run_once(cmd, work):
    """Runs one command into a fresh folder; returns (seconds, peak KB, error text)."""
    out = tempfile.mkdtemp(dir=work, prefix="out-")
    subprocess.run(["sync"], check=False)
    timing = os.path.join(work, "time.txt")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", "-o", timing] + cmd(out), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, errors="replace")
    wall = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    with open(timing) as f:
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1))
    error = "" if proc.returncode == 0 else (proc.stderr.strip().splitlines() or ["exit %d" % proc.returncode])[-1]
    return wall, rss, error


def measure(rows, work):
    for row in rows:
        print(f"  {row.op} ({row.image})", file=sys.stderr, flush=True)
        for _ in range(ROUNDS):  # alternate: each contender once per round
            for tool, cmd in row.commands.items():
                res = row.results[tool]
                if res.error:
                    continue
                warm_memory(row.warm_bytes)
                wall, rss, error = run_once(cmd, work)
                res.walls.append(wall)
                res.rss_kb.append(rss)
                res.error = error
        print("    " + " | ".join(f"{TOOL_TITLES[t]} {r.cell()}" for t, r in row.results.items()), file=sys.stderr,
              flush=True)


# ---- the table: its one format ----

def fmt_ratio(x):
    return f"{x:.2f}" if x is not None else ""


def table(rows, floors):
    head = ["operation", "image"] + [TOOL_TITLES[t] for t in TOOLS] + ["ours / fastest peer", "MP/s (ours)",
                                                                      "ours / cp"]
    lines = [head]
    for row in rows:
        cells = [row.op, row.image]
        peers = []
        for tool in TOOLS:
            if tool in row.fixed:
                secs, text = row.fixed[tool]
                cells.append(text)
            elif tool in row.results:
                secs = row.results[tool].median()
                cells.append(row.results[tool].cell())
            else:
                secs = None
                cells.append("—")
            if tool != "ours" and secs:
                peers.append(secs)
        ours = row.fixed["ours"][0] if "ours" in row.fixed else row.results["ours"].median()
        cells.append(fmt_ratio(ours / min(peers)) if ours and peers and row.same_work else "")
        cells.append(f"{row.mpx / ours:.0f}" if ours and row.mpx else "")
        cp = None if row.op.startswith("floor") else floors.get(row.floor_of)
        cells.append(fmt_ratio(ours / cp) if ours and cp else "")
        lines.append(cells)
    widths = [max(len(line[i]) for line in lines) for i in range(len(head))]
    out = ["| " + " | ".join(c.ljust(w) for c, w in zip(line, widths)) + " |" for line in lines]
    out.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(out)


# ---- inputs ----

def size_label(name):
    w, h, bits = IMAGES[name]
    return f"{w} × {h}" + (" 16-bit" if bits == 16 else "")


def mpx(name):
    w, h, _ = IMAGES[name]
    return w * h / 1e6


def make_image(build, path, name):
    w, h, bits = IMAGES[name]
    subprocess.run([os.path.join(build, "bench", "ombrix_bench_image"), path, str(w), str(h), str(bits)], check=True)


def write_world_files(folder):
    """Georeferences the split tiles for gdalbuildvrt: a world file beside each TIFF tile, an
    ENVI header beside each RAW tile, both placing the tile by the column and row in its name."""
    for path in glob.glob(os.path.join(folder, "*")):
        m = re.search(r"_(\d+)X(\d+)_x(\d+)y(\d+)\.(tif|raw)$", path)
        if not m:
            continue
        w, h, col, row = map(int, m.groups()[:4])
        x0, y0 = (col - 1) * TILE, (row - 1) * TILE
        stem = path[:-4]
        if m.group(5) == "tif":
            with open(stem + ".tfw", "w") as f:
                f.write(f"1\n0\n0\n-1\n{x0 + 0.5}\n{-y0 - 0.5}\n")
        else:
            with open(stem + ".hdr", "w") as f:
                f.write(f"ENVI\nsamples = {w}\nlines = {h}\nbands = 3\nheader offset = 0\nfile type = ENVI Standard\n"
                        f"data type = 1\ninterleave = bip\nbyte order = 0\n"
                        f"map info = {{Arbitrary, 1, 1, {x0}, {-y0}, 1, 1, 0, North}}\n")


def tiles_in_row_order(folder, ext):
    def key(p):
        col, row = map(int, re.search(r"_x(\d+)y(\d+)\.", p).groups())
        return row, col
    return sorted(glob.glob(os.path.join(folder, "*." + ext)), key=key)


def has_subcommand(cli, name):
    listing = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    return re.search(rf"^\s+{name}\s", listing, re.M) is not None


# ---- the rows ----

def build_rows(build, work, notes):
    cli = os.path.join(build, "ombrix-cli")
    img = {name: os.path.join(work, name + ".tif") for name in IMAGES}
    main_w = IMAGES["main"][0]

    def ours(*args):
        return lambda out: [cli, *args, "--out", out, "--quiet"]

    def vips(*args, threads=True):
        return lambda out: (["vips"] if threads else VIPS_1) + [a.replace("OUT", out) for a in args]

    def gdal(*args):
        return lambda out: [a.replace("OUT", out) for a in args]

    def floor_rows(name):
        src = img[name]
        return [Row("floor: read (cat > /dev/null)", size_label(name), mpx(name),
                    {"ours": lambda out: ["sh", "-c", 'cat "$0" > /dev/null', src]}),
                Row("floor: copy (cp)", size_label(name), mpx(name), {"ours": lambda out: ["cp", src, out]},
                    floor_of=name)]

    def convert(title, name, fmt, vips_out, gdal_args=None, extra=()):
        src = img[name]
        cmds = {"ours": ours("convert", src, "--format", fmt, *extra),
                "vips1": vips(*vips_out(src), threads=False), "vips": vips(*vips_out(src))}
        if gdal_args is not None:
            cmds["gdal"] = gdal("gdal_translate", "-q", *gdal_args, src, "OUT/out")
        return Row(title, size_label(name), mpx(name), cmds, floor_of=name)

    rows = []
    for name in IMAGES:
        if os.path.exists(img[name]):
            rows += floor_rows(name)
    rows += [
        convert("convert TIFF → TIFF", "quarter", "tiff", lambda s: ["copy", s, "OUT/out.tif"], []),
        convert("convert TIFF → TIFF", "main", "tiff", lambda s: ["copy", s, "OUT/out.tif"], []),
        convert("convert TIFF → LZW TIFF", "main", "tiff-lzw", lambda s: ["copy", s, "OUT/out.tif[compression=lzw]"],
                ["-co", "COMPRESS=LZW"]),
        # Everyone with the horizontal predictor (vips predictor=horizontal, GDAL PREDICTOR=2).
        convert("convert TIFF → LZW TIFF, predictor", "main", "tiff-lzw",
                lambda s: ["copy", s, "OUT/out.tif[compression=lzw,predictor=horizontal]"],
                ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"], extra=("--predictor",)),
        convert("convert 16-bit TIFF → LZW TIFF, predictor", "deep", "tiff-lzw",
                lambda s: ["copy", s, "OUT/out.tif[compression=lzw,predictor=horizontal]"],
                ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"], extra=("--predictor",)),
        convert("convert TIFF → RAW", "main", "raw", lambda s: ["rawsave", s, "OUT/out.raw"],
                ["-of", "ENVI", "-co", "INTERLEAVE=BIP"]),
        convert("convert TIFF → KRO (vips: RGBA .v)", "main", "kro", lambda s: ["bandjoin_const", s, "OUT/out.v", "255"]),
        convert("convert 16-bit TIFF → TIFF", "deep", "tiff", lambda s: ["copy", s, "OUT/out.tif"], []),
        # Quality 90 and 4:2:0 chroma for everyone (vips leaves chroma whole from Q 90 unless told).
        convert("convert TIFF → JPEG", "main", "jpeg", lambda s: ["copy", s, "OUT/out.jpg[Q=90,subsample-mode=on]"],
                ["-of", "JPEG", "-co", "QUALITY=90"], extra=("--quality", "90")),
        # zlib level 6 for everyone.
        convert("convert TIFF → PNG", "main", "png", lambda s: ["copy", s, "OUT/out.png[compression=6]"],
                ["-of", "PNG", "-co", "ZLEVEL=6"], extra=("--png-compression", "6")),
    ]
    # The JPEG of the main image, made by main() with vips when this row is measured.
    jpeg_src = os.path.join(work, "main.jpg")
    if os.path.exists(jpeg_src):
        rows.append(Row("convert JPEG → TIFF", size_label("main"), mpx("main"), {
            "ours": ours("convert", jpeg_src, "--format", "tiff"),
            "vips1": vips("copy", jpeg_src, "OUT/out.tif", threads=False), "vips": vips("copy", jpeg_src, "OUT/out.tif"),
            "gdal": gdal("gdal_translate", "-q", jpeg_src, "OUT/out.tif")}, floor_of="main"))

    # The main image stored in 256 × 256 tiles (made by main() with vips when this row is measured),
    # the layout stitchers and scanners write for large images.
    tiled_src = os.path.join(work, "main_tiled.tif")
    if os.path.exists(tiled_src):
        rows.append(Row("convert tiled TIFF → TIFF", size_label("main"), mpx("main"), {
            "ours": ours("convert", tiled_src, "--format", "tiff"),
            "vips1": vips("copy", tiled_src, "OUT/out.tif", threads=False),
            "vips": vips("copy", tiled_src, "OUT/out.tif"),
            "gdal": gdal("gdal_translate", "-q", tiled_src, "OUT/out.tif")}, floor_of="main"))

    # Crops of the largest image: the centre half of each side, and the bottom-right quarter.
    crop_src = "big" if os.path.exists(img["big"]) else "main"
    cw, ch, _ = IMAGES[crop_src]
    for title, (x, y, w, h) in [("crop centre", (cw // 4, ch // 4, cw // 2, ch // 2)),
                                ("crop bottom-right", (cw - cw // 4, ch - ch // 4, cw // 4, ch // 4))]:
        src = img[crop_src]
        rect = list(map(str, (x, y, w, h)))
        rows.append(Row(f"{title} {w} × {h}", size_label(crop_src), w * h / 1e6, {
            "ours": ours("crop", src, "--x", rect[0], "--y", rect[1], "--width", rect[2], "--height", rect[3]),
            "vips1": vips("crop", src, "OUT/out.tif", *rect, threads=False),
            "vips": vips("crop", src, "OUT/out.tif", *rect),
            "gdal": gdal("gdal_translate", "-q", "-srcwin", *rect, src, "OUT/out.tif")}))

    # Split into 1000 × 1000 tiles, then merge tiles made by our split (untimed) back.
    src = img["main"]
    tile = f"{TILE}x{TILE}"
    dz = ["dzsave", src, "OUT/t", "--layout", "dz", "--depth", "one", "--overlap", "0", "--tile-size", str(TILE),
          "--suffix", ".tif"]
    rows.append(Row("split into 1000 × 1000 RAW tiles", size_label("main"), mpx("main"), {
        "ours": ours("split", src, "--tile", tile, "--format", "raw"),
        "gdal": gdal("gdal_retile.py", "-q", "-ps", str(TILE), str(TILE), "-of", "ENVI", "-co", "INTERLEAVE=BIP",
                     "-targetDir", "OUT", src)}, floor_of="main", note="vips has no RAW tile writer"))
    rows.append(Row("split into 1000 × 1000 TIFF tiles", size_label("main"), mpx("main"), {
        "ours": ours("split", src, "--tile", tile, "--format", "tiff"),
        "vips1": vips(*dz, threads=False), "vips": vips(*dz),
        "gdal": gdal("gdal_retile.py", "-q", "-ps", str(TILE), str(TILE), "-targetDir", "OUT", src)}, floor_of="main"))
    tiles = {}
    for fmt, ext in [("raw", "raw"), ("tiff", "tif")]:
        folder = os.path.join(work, "tiles-" + ext)
        os.mkdir(folder)
        subprocess.run([cli, "split", src, "--tile", tile, "--format", fmt, "--out", folder, "--quiet"], check=True)
        write_world_files(folder)
        tiles[ext] = tiles_in_row_order(folder, ext)
    cols = (main_w + TILE - 1) // TILE
    rows.append(Row("merge RAW tiles → RAW", size_label("main"), mpx("main"), {
        "ours": lambda out: [cli, "merge", *tiles["raw"], "--format", "raw", "--out", out, "--quiet"],
        "gdal": lambda out: ["sh", "-c", 'gdalbuildvrt -q "$0/m.vrt" "$@" && '
                             'gdal_translate -q -of ENVI -co INTERLEAVE=BIP "$0/m.vrt" "$0/m.raw"', out, *tiles["raw"]]},
        floor_of="main", note="vips cannot open headerless tiles"))
    join = lambda out: ["arrayjoin", " ".join(tiles["tif"]), out + "/m.tif", "--across", str(cols)]
    rows.append(Row("merge TIFF tiles → TIFF", size_label("main"), mpx("main"), {
        "ours": lambda out: [cli, "merge", *tiles["tif"], "--format", "tiff", "--out", out, "--quiet"],
        "vips1": lambda out: VIPS_1 + join(out), "vips": lambda out: ["vips"] + join(out),
        "gdal": lambda out: ["sh", "-c", 'gdalbuildvrt -q "$0/m.vrt" "$@" && gdal_translate -q "$0/m.vrt" "$0/m.tif"',
                             out, *tiles["tif"]]}, floor_of="main"))

    if re.search(ONLY, "resampling core"):
        rows += resample_rows(build, work)
        notes.append("Resampling core: ours is the Google Benchmark in memory (no start-up, no I/O); vips resize "
                     "runs from a memory-mapped .v file and writes one, and shrinks by 10 with a box filter "
                     "before its Lanczos step: not the same work, so no ratio.")

    # The resize job: 40000 × 30000 → 4000 (quick: a tenth as well), Lanczos and nearest.
    if not os.path.exists(img["big"]):
        notes.append("Resize rows skipped: not enough free disk for the large image.")
    elif not has_subcommand(cli, "resize"):
        notes.append("Resize rows skipped: this build of ombrix-cli has no `resize` subcommand.")
    else:
        src = img["big"]
        bw = IMAGES["big"][0] // 10
        # Lanczos with one worker (the window's) beside vips with one thread, and with the default
        # of one worker per core beside vips with its default threads.
        rows.append(Row(f"resize → {bw}, Lanczos, 1 worker", size_label("big"), mpx("big"), {
            "ours": ours("resize", src, "--width", str(bw), "--workers", "1"),
            "vips1": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3", threads=False),
            "vips": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3")}, floor_of="big"))
        rows.append(Row(f"resize → {bw}, Lanczos, default workers", size_label("big"), mpx("big"), {
            "ours": ours("resize", src, "--width", str(bw)),
            "vips1": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3", threads=False),
            "vips": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3")}, floor_of="big"))
        # The same, each run (ours and vips alike) right after memory was touched and freed.
        w, h, _ = IMAGES["big"]
        rows.append(Row(f"resize → {bw}, Lanczos, default workers, memory freed just before", size_label("big"),
                        mpx("big"), {
            "ours": ours("resize", src, "--width", str(bw)),
            "vips1": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3", threads=False),
            "vips": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "lanczos3")}, floor_of="big",
            warm_bytes=w * h * 3 * 5 // 4))
        # The job's first step alone: the full RAW copy of the image as tiles, which no peer makes.
        rows.append(Row("resize Step 1/4 alone: split into RAW tiles", size_label("big"), mpx("big"), {
            "ours": ours("split", src, "--tile", "10000", "--format", "raw")}, floor_of="big"))
        rows.append(Row(f"resize → {bw}, fast (nearest), default workers", size_label("big"), mpx("big"), {
            "ours": ours("resize", src, "--width", str(bw), "--fast"),
            "vips1": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "nearest", threads=False),
            "vips": vips("resize", src, "OUT/out.tif", "0.1", "--kernel", "nearest"),
            "gdal": gdal("gdal_translate", "-q", "-outsize", str(bw), "0", "-r", "near", src, "OUT/out.tif")},
            floor_of="big"))

    if not has_subcommand(cli, "viewer"):
        notes.append("Viewer row skipped: this build of ombrix-cli has no `viewer` subcommand.")
    else:
        # The same pyramid at JPEG quality 100 and 75: ours at that quality for the full-resolution
        # tiles, vips dzsave at it for every layer, both with 4:2:0 chroma subsampling.
        src = img["main"]
        for q in (100, 75):
            dzj = ["dzsave", src, "OUT/pyramid", "--tile-size", "256", "--overlap", "0", "--suffix",
                   f".jpg[Q={q},subsample-mode=on]"]
            rows.append(Row(f"viewer pyramid, 256-pixel JPEG tiles q{q} (vips dzsave)", size_label("main"),
                            mpx("main"), {
                                "ours": ours("viewer", src, "--tile-size", "256", "--format", "jpg", "--quality",
                                             str(q)),
                                "vips1": vips(*dzj, threads=False), "vips": vips(*dzj)}, floor_of="main"))
    return rows


def resample_rows(build, work):
    """The resampling core in memory (Google Benchmark, medians of three), beside vips resize of
    the same size of tile from a memory-mapped .v file (it includes start-up and the write)."""
    print("Resampling core (Google Benchmark)", file=sys.stderr, flush=True)
    gb = subprocess.run([os.path.join(build, "bench", "ombrix_bench"), "--benchmark_filter=BM_Lanczos/|BM_Nearest",
                         f"--benchmark_repetitions={ROUNDS}", "--benchmark_report_aggregates_only=true",
                         "--benchmark_format=json"], check=True, capture_output=True, text=True)
    medians = {b["run_name"]: b for b in json.loads(gb.stdout)["benchmarks"] if b.get("aggregate_name") == "median"}
    src = os.path.join(work, "tile.v")
    tif = os.path.join(work, "tile.tif")
    subprocess.run([os.path.join(build, "bench", "ombrix_bench_image"), tif, "10000", "10000"], check=True)
    subprocess.run(["vips", "copy", tif, src], check=True)
    os.remove(tif)
    rows = []
    for name, divider, kernel in [("Lanczos", 2, "lanczos3"), ("Lanczos", 10, "lanczos3"), ("nearest", 2, "nearest")]:
        b = medians[f"BM_{'Lanczos' if kernel == 'lanczos3' else 'Nearest'}/divider:{divider}/real_time"]
        args = ["resize", src, "OUT/out.v", str(1 / divider), "--kernel", kernel]
        row = Row(f"resampling core, {name} /{divider}", "10000 × 10000 tile", 100.0, {
            "vips1": lambda out, a=args: VIPS_1 + [x.replace("OUT", out) for x in a],
            "vips": lambda out, a=args: ["vips"] + [x.replace("OUT", out) for x in a]}, same_work=False)
        secs = b["real_time"] / 1000  # milliseconds
        row.fixed["ours"] = (secs, f"{secs:.3f} s")
        rows.append(row)
    return rows


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
    base = os.environ.get("TMPDIR", "/tmp")
    work = tempfile.mkdtemp(dir=base, prefix="ombrix-bench-")
    notes = []
    started = time.time()
    load = os.getloadavg()[0]
    try:
        print(f"Making the test images in {work}", file=sys.stderr, flush=True)
        for name in ["main", "quarter", "deep"]:
            make_image(build, os.path.join(work, name + ".tif"), name)
        if re.search(ONLY, "convert JPEG → TIFF"):
            main_tif = os.path.join(work, "main.tif")
            subprocess.run(["vips", "copy", main_tif, os.path.join(work, "main.jpg[Q=90]")], check=True)
        if re.search(ONLY, "convert tiled TIFF → TIFF"):
            main_tif = os.path.join(work, "main.tif")
            subprocess.run(["vips", "copy", main_tif,
                            os.path.join(work, "main_tiled.tif[tile,tile-width=256,tile-height=256]")], check=True)
        w, h, _ = IMAGES["big"]
        need = w * h * 3 * 4  # the input, our resize's tiles and intermediate, the outputs
        free = shutil.disk_usage(work).free
        wants_big = re.search(ONLY, "resize crop") is not None  # the rows that read it were asked for
        if wants_big and free > need:
            make_image(build, os.path.join(work, "big.tif"), "big")
        elif wants_big:
            notes.append(f"Large image not made: {free / 1e9:.1f} GB free, {need / 1e9:.1f} GB needed.")
        rows = build_rows(build, work, notes)
        rows = [r for r in rows if r.op.startswith("floor") or re.search(ONLY, r.op)]
        print("Measuring", file=sys.stderr, flush=True)
        measure(rows, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    floors = {}
    for row in rows:
        if row.op == "floor: copy (cp)":
            floors[row.floor_of] = row.results["ours"].median()
    for row in rows:
        if row.note:
            notes.append(f"{row.op}: {row.note}.")
        for tool, res in row.results.items():
            if res.error:
                notes.append(f"{row.op}, {TOOL_TITLES[tool]} failed: {res.error}")

    convert_rows = [r for r in rows if r.op == "convert TIFF → TIFF"]
    scaling = ["Convert TIFF → TIFF at two sizes (time per megapixel, peak memory):"]
    for r in convert_rows:
        res = r.results["ours"]
        if res.median():
            scaling.append(f"- {r.image}: {1000 * res.median() / r.mpx:.1f} ms/MP, {max(res.rss_kb) / 1024:.0f} MB")

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    text = "\n".join([
        f"# ombrix-cli beside libvips and GDAL{' (QUICK)' if QUICK else ''}",
        "",
        f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, {cpu}; "
        f"load average {load:.1f} at the start; median of {ROUNDS} alternating runs, warm page cache; "
        "each cell: wall time · peak resident memory.",
        "",
        table(rows, floors),
        "",
        *scaling,
        "",
        *[f"- {n}" for n in notes],
        "",
        f"Whole run: {(time.time() - started) / 60:.1f} minutes.",
    ])
    print(text)
    os.makedirs(os.path.dirname(RESULTS), exist_ok=True)
    with open(RESULTS, "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
