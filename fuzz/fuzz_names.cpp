// The name parsers on arbitrary text, and the round trip of the names the engine writes: a tile
// or RAW name built from a plain base name and any valid size and position parses back to
// exactly those parts.
#include "fuzz/FuzzSupport.h"

#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    const char* names[] = {
        "/img/pano_1000X1000_x3y2.tif", "pano_2500X1200.raw",        "/a/b/pano.big.tif",
        "pano_1000X200_x11y2.big.tif",  "x_1X1_x1y1.kro",            "/dir_x1y1/name.tif",
        "_1X2",                         "a_x",                       "a_1X",
        "a__12X_x9y.tif",               "a_99999999999X1.raw",       "a_-5X3_x-1y-2.raw",
        "noext",                        ".hidden",                   "a.b/c",
        "tile_x2147483647y2147483647.tif", "a_1x2_X3Y4.TIF",         "_x1y1.",
    };
    int n = 0;
    for (const char* s : names)
        EmitSeed("name" + std::to_string(n++), Text(s));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

namespace {

void Check(bool ok, const char* what, const std::string& name)
{
    if (!ok) {
        std::fprintf(stderr, "name round trip failed (%s): \"%s\"\n", what, name.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // 1. Arbitrary text through every parser.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TTileNameParts parts = SplitTileName(text);
    (void)BaseNameOf(text);
    uint32_t w = 0, h = 0;
    SizeFromName(text, w, h);
    int32_t col = 0, row = 0;
    TileCoordsFromName(text, col, row);
    ColRowFromTileName(text, col, row);
    int32_t cols = 0, rows = 0;
    GridSizeFromNames({text, parts.BaseName, parts.Ext}, cols, rows);
    (void)UpperExtension(text);
    (void)DirectoryOf(text);
    (void)FileNameOf(text);
    (void)StrToIntOrZero(text);

    // 2. Numbers through the formatters.
    FuzzedDataProvider in(data, size);
    const int64_t number = in.ConsumeIntegral<int64_t>();
    (void)FormatThousands(number);
    (void)FormatPixelCount(number);

    // 3. A written name parses back. The base name is made of letters and digits only, as
    //    BaseNameOf leaves no underscore-number suffix in what it returns for such a name.
    const uint32_t tw = in.ConsumeIntegralInRange<uint32_t>(1, kMaxSide);
    const uint32_t th = in.ConsumeIntegralInRange<uint32_t>(1, kMaxSide);
    const int32_t tc = in.ConsumeIntegralInRange<int32_t>(1, INT32_MAX);
    const int32_t tr = in.ConsumeIntegralInRange<int32_t>(1, INT32_MAX);
    const char* exts[] = {"tif", "big.tif", "raw", "kro"};
    const std::string ext = exts[in.ConsumeIntegralInRange<int>(0, 3)];
    std::string base;
    for (char c : in.ConsumeRandomLengthString(40))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            base += c;
    if (base.empty())
        base = "pano";
    const std::string dir = "/out/";
    const std::string sized = dir + base + "_" + std::to_string(tw) + "X" + std::to_string(th);
    const std::string tile = sized + "_x" + std::to_string(tc) + "y" + std::to_string(tr) + "." + ext;
    const std::string raw = sized + "." + ext;

    const TTileNameParts tp = SplitTileName(tile);
    Check(tp.BaseName == base, "tile base name", tile);
    Check(tp.Ext == ext, "tile extension", tile);
    SizeFromName(tile, w, h);
    Check(w == tw && h == th, "tile size", tile);
    TileCoordsFromName(tile, col, row);
    Check(col == tc && row == tr, "tile position", tile);
    col = row = 0;
    ColRowFromTileName(tile, col, row);
    Check(col == tc && row == tr, "window's tile position", tile);

    Check(BaseNameOf(raw) == base, "raw base name", raw);
    SizeFromName(raw, w, h);
    Check(w == tw && h == th, "raw size", raw);
    return 0;
}
