// The RAW probe with arbitrary names, file sizes and RAW dialog answers: the size in the name,
// the file size and the answers together must lead to a description whose line buffer can be
// addressed, or to a message. What is accepted is then read line by line.
#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <filesystem>

using namespace ombrix;
using namespace ombrix::fuzz;

namespace {

// The input: file size (8 bytes), dialog answer (accept, width, height, bits), then the name.
TBytes Seed(uint64_t fileSize, bool accept, uint32_t w, uint32_t h, uint8_t bits, const std::string& name)
{
    TBytes b;
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(fileSize >> (8 * i)));
    b.push_back(accept);
    for (uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.push_back(bits);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

}  // namespace

void OmbrixFuzzSeeds()
{
    EmitSeed("8bit", Seed(12 * 3, false, 0, 0, 8, "pano_4X3.raw"));
    EmitSeed("16bit", Seed(12 * 6, false, 0, 0, 16, "pano_4X3.raw"));
    EmitSeed("tile", Seed(6 * 3, false, 0, 0, 8, "pano_3X2_x4y5.raw"));
    EmitSeed("asked", Seed(1000, true, 10, 10, 8, "scan.rgb"));
    EmitSeed("asked16", Seed(1200, true, 10, 10, 16, "scan_10X10.RAW"));
    EmitSeed("wrong-size", Seed(37, false, 0, 0, 8, "pano_4X3.raw"));
    EmitSeed("huge-name", Seed(6, false, 0, 0, 8, "a_4294967295X4294967295.raw"));
    EmitSeed("too-large", Seed(300'000'000'000ull, false, 0, 0, 8, "b_100000001X1000.raw"));
    EmitSeed("overflow", Seed(3, false, 0, 0, 8, "c_2147483648X2.raw"));
    EmitSeed("negative", Seed(3, false, 0, 0, 8, "d_-1X-1.raw"));
    EmitSeed("big", Seed(9, false, 0, 0, 8, "e_1X1.big.raw"));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Sizes up to 2^44: sparse files cost no disk, and above that the file system refuses.
    const uint64_t fileSize = in.ConsumeIntegral<uint64_t>() & ((uint64_t(1) << 44) - 1);
    TSilentDialogs& dialogs = Silent();
    dialogs.RawAccept = in.ConsumeBool();
    dialogs.Raw.Width = in.ConsumeIntegral<uint32_t>();
    dialogs.Raw.Height = in.ConsumeIntegral<uint32_t>();
    dialogs.Raw.Bits = in.ConsumeIntegral<uint8_t>();
    std::string name = in.ConsumeRemainingBytesAsString();
    // One path component: no separator or NUL, at most 200 bytes.
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.size() > 200)
        name.resize(200);
    if (name.empty() || name == "." || name == "..")
        name = "x";
    const std::string path = Scratch() + name;
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        const bool sized = ::ftruncate(::fileno(f), static_cast<off_t>(fileSize)) == 0;
        std::fclose(f);
        if (!sized) {
            ::unlink(path.c_str());
            return 0;
        }
    }
    TOmbrix om;
    om.Boxes = &Silent();
    om.Init();
    om.InInfo = TFileInfo{};
    om.InInfo.FileName = path;
    om.ProbeRaw(true);
    if (om.InInfo.ImageIsOk && om.InInfo.BytesPerPixel != PixelBytes(om.InInfo.Channels, om.InInfo.Bits))
        __builtin_trap();  // a description the engine would misread
    ConvertProbed(om, KRO4, false, 0);
    ::unlink(path.c_str());
    return 0;
}
