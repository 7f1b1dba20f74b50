// The KRO header probe on arbitrary bytes, then a convert of what it accepts: a header that
// lies about the data behind it must end in a message, never in a read past a buffer.
#include "fuzz/FuzzSupport.h"

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    EmitSeed("rgba8", MakeKro(5, 3, 8, 4, 5 * 3 * 4));
    EmitSeed("rgba16", MakeKro(4, 2, 16, 4, 4 * 2 * 8));
    EmitSeed("short-data", MakeKro(9, 9, 8, 4, 100));
    EmitSeed("bits12", MakeKro(4, 4, 12, 4, 64));
    EmitSeed("channels3", MakeKro(4, 4, 8, 3, 48));
    EmitSeed("zero-width", MakeKro(0, 4, 8, 4, 0));
    EmitSeed("too-wide", MakeKro(100'000'001, 1, 8, 4, 0));
    EmitSeed("huge", MakeKro(100'000'000, 100'000'000, 16, 4, 16));
    EmitSeed("header-only", MakeKro(1, 1, 8, 4, 0));
    EmitSeed("truncated-header", TBytes{'K', 'R', 'O', 1, 0, 0});
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "in.kro";
    WriteFile(path, data, size);
    TOmbrix om;
    om.Boxes = &Silent();
    om.Init();
    om.InInfo = TFileInfo{};
    om.InInfo.FileName = path;
    om.ProbeFile(false);
    const uint8_t pick = size > 20 ? data[size - 1] : 0;
    ConvertProbed(om, pick % 2 ? TIF : RAW, false, pick / 4);
    return 0;
}
