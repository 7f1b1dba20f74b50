// The TIFF probe and scan-line reading on arbitrary TIFF bytes: whatever the tags claim, the
// probe refuses or describes, and a convert of an accepted file reads every line inside its
// buffers and ends (with or without a read error).
#include "fuzz/FuzzSupport.h"

#include <tiffio.h>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    int n = 0;
    auto seed = [&n](const TTiffLayout& s) { EmitSeed("tiff" + std::to_string(n++), MakeTiff(s)); };
    for (uint16_t bits : {8, 16})
        for (uint16_t ch : {3, 4}) {
            TTiffLayout s;
            s.Bits = bits;
            s.Channels = ch;
            seed(s);
            s.Compression = COMPRESSION_LZW;
            seed(s);
        }
    TTiffLayout oneStrip;
    oneStrip.RowsPerStrip = oneStrip.Height;
    seed(oneStrip);
    oneStrip.Compression = COMPRESSION_LZW;
    seed(oneStrip);
    TTiffLayout deflate;
    deflate.Compression = COMPRESSION_ADOBE_DEFLATE;
    seed(deflate);
    TTiffLayout packbits;
    packbits.Compression = COMPRESSION_PACKBITS;
    packbits.Bits = 16;
    seed(packbits);
    TTiffLayout big;
    big.Big = true;
    seed(big);
    TTiffLayout tiled;
    tiled.Tiled = true;
    seed(tiled);
    TTiffLayout planar;
    planar.Planar = true;
    seed(planar);
    TTiffLayout grey;
    grey.Channels = 1;
    grey.Photometric = PHOTOMETRIC_MINISBLACK;
    seed(grey);
    TTiffLayout floats;
    floats.Bits = 16;
    floats.SampleFormat = SAMPLEFORMAT_IEEEFP;
    seed(floats);
    TTiffLayout wide;
    wide.Width = 300;
    wide.Height = 40;
    wide.RowsPerStrip = 40;
    wide.Compression = COMPRESSION_LZW;
    seed(wide);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "in.tif";
    WriteFile(path, data, size);
    TOmbrix om;
    om.Boxes = &Silent();
    om.Init();
    om.InInfo = TFileInfo{};
    om.InInfo.FileName = path;
    om.ProbeFile(false);
    // The kind and crop come from the file's size, so that its bytes stay a TIFF.
    const size_t pick = size / 3;
    ConvertProbed(om, pick % 3 == 0 ? KRO4 : TIF, pick % 5 == 0, uint32_t(pick % 2 ? pick : 0));
    return 0;
}
