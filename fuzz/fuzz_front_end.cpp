// The front ends' checks of what a user types or drops: the crop rectangle with any numbers,
// the window's tile position parser, and the merge input check on arbitrary name lists. A crop
// that passes lies inside the image; a tile list never leads outside the scratch folder.
#include "fuzz/FuzzSupport.h"

#include "app/FrontEndChecks.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    // numbers of the crop check (5 x 8 + 2 x 4 bytes), then names separated by new lines
    auto seed = [](const std::string& name, int64_t x, int64_t y, int64_t w, int64_t h, const std::string& names) {
        TBytes b;
        for (int64_t v : {x, y, w, h, int64_t(4)})
            for (int i = 0; i < 8; ++i)
                b.push_back(static_cast<uint8_t>(uint64_t(v) >> (8 * i)));
        for (uint32_t v : {1000u, 500u})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        b.insert(b.end(), names.begin(), names.end());
        EmitSeed(name, b);
    };
    seed("grid", 0, 0, 1000, 500, "p_500X500_x1y1.tif\np_500X500_x2y1.tif\np_500X500_x1y2.tif\np_500X500_x2y2.tif");
    seed("big", 999, 499, 1, 1, "p_1X1_x1y1.big.tif\np_1X1_x2y1.BIG.TIF");
    seed("mixed", -1, 5, INT64_MAX, INT64_MIN, "a_x1y1.raw\nb_x1y1.kro\nc.tif");
    seed("short", 3, 3, 3, 3, "_x1y1.t\n_x99999999999y1.tif\n_xy.tif");
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int64_t x = in.ConsumeIntegral<int64_t>(), y = in.ConsumeIntegral<int64_t>();
    const int64_t w = in.ConsumeIntegral<int64_t>(), h = in.ConsumeIntegral<int64_t>();
    (void)in.ConsumeIntegral<int64_t>();
    const uint32_t iw = in.ConsumeIntegral<uint32_t>(), ih = in.ConsumeIntegral<uint32_t>();
    if (CheckCropRect(x, y, w, h, iw, ih).empty()) {
        // accepted: the rectangle lies inside the image
        if (x < 0 || y < 0 || w < 1 || h < 1 || uint64_t(x) + uint64_t(w) > iw || uint64_t(y) + uint64_t(h) > ih)
            std::abort();
    }

    // Names, one a line, all under a folder that does not exist: probing them finds nothing,
    // wherever their "../" lead.
    std::vector<std::string> names;
    const std::string text = in.ConsumeRemainingBytesAsString();
    size_t start = 0;
    while (start <= text.size() && names.size() < 64) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string name = text.substr(start, nl - start);
        int32_t col = -5, row = -5;
        ColRowFromTileName(name, col, row);
        names.push_back(Scratch() + "none/" + name);
        start = nl + 1;
    }
    (void)CheckDroppedNames(names, true);
    (void)CheckDroppedNames(names, false);
    TOmbrix om;
    om.Boxes = &Silent();
    const TMergeInput merge = CheckMergeInput(om, names);
    if (merge.Error.empty())
        (void)CheckMergeCount(uint32_t(merge.Cols), uint32_t(merge.Rows), names.size());
    return 0;
}
