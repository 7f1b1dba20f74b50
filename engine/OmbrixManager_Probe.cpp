// Probing: fills the engine's InInfo from the file named in InInfo.FileName, reading headers and
// tags only. Messages go to modal boxes, never through the callback slots.
#include "engine/Dialogs.h"
#include "engine/ImageReader.h"
#include "engine/LibTiff4.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <tiffio.h>

#include <cstring>

namespace ombrix {

namespace {

// The fields each probe sets before it checks anything.
void StartProbe(TFileInfo& info, FileType type, const char* desc)
{
    info.ImageIsOk = false;
    info.FileSize = FileSizeOf(info.FileName);
    info.ImageType = type;
    info.ImageTypeDesc = desc;
    info.StoredBits = 0;
    info.StoredChannels = 0;
    info.Compression.clear();
    info.Layout.clear();
    info.Pages = 1;
    info.Converted = false;
}

uint32_t BigEndian32(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    // The header is big-endian; the machine is little-endian.
    return SwapBytes32(v);
}

bool TooLarge(uint32_t width, uint32_t height) { return width > kMaxSide || height > kMaxSide; }

// The samples of a TIFF's pixels: depth, channels and their meaning, as the engine will read
// them. False (each complaint shown) when the engine cannot read them.
bool DescribeTiffSamples(TIFF* tif, TFileInfo& info, TDialogs& boxes)
{
    bool ok = true;
    uint16_t bits = 0, spp = 0, photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits))
        bits = 0;
    if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp))
        spp = 0;
    // Without the tag, three or more samples are taken as RGB and fewer as grey.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    // Grey and palette images are widened to RGB on the way in, and 1-bit ones to 8 bits.
    info.StoredBits = static_cast<uint8_t>(bits);
    info.StoredChannels = static_cast<uint8_t>(spp);
    info.Bits = static_cast<uint8_t>(bits == 1 || palette ? 8 : bits);
    if (bits != 8 && bits != 16 && !(bits == 1 && (grey || palette))) {
        boxes.ShowMessage(msg::Bits8or16);
        ok = false;
    }
    info.Channels = static_cast<uint8_t>(grey ? spp + 2 : palette ? 3 : spp);
    if (grey && spp != 1 && spp != 2) {
        boxes.ShowMessage(msg::GreyChannels);
        ok = false;
    } else if (palette && spp != 1) {
        boxes.ShowMessage(msg::PaletteChannels);
        ok = false;
    } else if (!grey && !palette && spp != 3 && spp != 4) {
        boxes.ShowMessage(msg::Channels3or4);
        ok = false;
    }
    info.BytesPerPixel = static_cast<uint8_t>(info.Bits == 16 ? info.Channels * 2 : info.Channels);
    info.IsLsb = true;
    return ok;
}

}  // namespace

void TOmbrix::ProbeFile(bool ask)
{
    const std::string ext = UpperExtension(InInfo.FileName);
    InInfo.ImageIsOk = false;
    if (ext == ".KRO" || ext == ".TIF" || ext == ".TIFF" || ext == ".RAW" || ext == ".RGB") {
        // A folder, pipe or device is no image, whatever its name (opening a pipe would wait).
        const std::string notAFile = NotARegularFileText(InInfo.FileName);
        if (!notAFile.empty()) {
            Box().ShowMessage(notAFile);
            return;
        }
    }
    if (ext == ".KRO")
        ProbeKro();
    else if (ext == ".TIF" || ext == ".TIFF")
        ProbeTiff();
    else if (ext == ".RAW" || ext == ".RGB")
        ProbeRaw(ask);
    else if (ext == ".JPG" || ext == ".JPEG")
        ProbeJpeg();
    else if (ext == ".PNG")
        ProbePng();
}

void TOmbrix::ProbeKro()
{
    StartProbe(InInfo, KRO4, "KRO");

    uint8_t header[20] = {};
    size_t got = 0;
    {
        TFilePtr f(std::fopen(InInfo.FileName.c_str(), "rb"));
        if (f)
            got = std::fread(header, 1, sizeof header, f.get());
    }
    if (got < sizeof header || header[0] != 'K' || header[1] != 'R' || header[2] != 'O' || header[3] != 1) {
        Box().ShowMessage(msg::KroHeaderError);
        return;
    }
    const uint32_t bits = BigEndian32(header + 12);
    if (bits != 8 && bits != 16) {
        Box().ShowMessage(msg::Bits8or16);
        return;
    }
    InInfo.Bits = static_cast<uint8_t>(bits);
    if (BigEndian32(header + 16) != 4) {
        Box().ShowMessage(msg::Channels4);
        return;
    }
    InInfo.Channels = 4;
    const uint32_t height = BigEndian32(header + 8);
    const uint32_t width = BigEndian32(header + 4);
    if (width == 0 || height == 0) {
        Box().ShowMessage(msg::HeightOrWidth0);
        return;
    }
    // A crafted header must not lead to a line buffer that cannot be addressed.
    if (TooLarge(width, height)) {
        Box().ShowMessage(msg::TooLarge);
        return;
    }
    InInfo.Width = width;
    InInfo.Height = height;
    InInfo.BytesPerPixel = bits == 8 ? 4 : 8;
    InInfo.IsLsb = false;
    InInfo.StoredBits = InInfo.Bits;
    InInfo.StoredChannels = 4;
    InInfo.ImageIsOk = true;
}

void TOmbrix::ProbeTiff()
{
    StartProbe(InInfo, TIF, "TIF");
    InstallTiffHandlers();

    TTiffPtr tif(TIFFOpen(InInfo.FileName.c_str(), "rm"));
    if (!tif) {
        // The library's own text is dropped; say in our words why nothing can be done.
        Box().ShowMessage(msg::NotATiff);
        return;
    }
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width))
        width = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        height = 0;
    InInfo.Width = width;
    InInfo.Height = height;
    if (width == 0 || height == 0) {
        Box().ShowMessage(msg::HeightOrWidth0);
        return;
    }
    if (!DescribeTiffSamples(tif.get(), InInfo, Box()))
        return;

    // Layouts other than interleaved RGB(A) strips are read through a reader that converts
    // them; what cannot be read is refused here rather than turned into garbage pixels.
    const std::string refusal = ProbeTiffLayout(tif.get(), InInfo);
    if (!refusal.empty()) {
        Box().ShowMessage(refusal);
        return;
    }
    InInfo.ImageIsOk = true;
}

void TOmbrix::ProbeRaw(bool ask)
{
    StartProbe(InInfo, RAW, "RAW");

    uint32_t w = 0, h = 0;
    SizeFromName(InInfo.FileName, w, h);
    // Compared by division: a name may carry two 32-bit sides, whose product times 6 would not
    // fit 64 bits.
    const uint64_t pixels = uint64_t(w) * h;
    const int64_t size = InInfo.FileSize;
    uint8_t bits = 0;
    if (size >= 0 && uint64_t(size) % 3 == 0 && uint64_t(size) / 3 == pixels)
        bits = 8;
    else if (size >= 0 && uint64_t(size) % 6 == 0 && uint64_t(size) / 6 == pixels)
        bits = 16;

    if (bits == 0 && ask) {
        TRawParams p;
        if (!Box().AskRawParams(InInfo.FileSize, w, h, p))
            return;
        w = p.Width;
        h = p.Height;
        bits = p.Bits == 16 ? 16 : 8;
    }
    if (w == 0 || h == 0 || bits == 0) {
        Box().ShowMessage(msg::InvalidRaw);
        return;
    }
    if (TooLarge(w, h)) {
        Box().ShowMessage(msg::TooLarge);
        return;
    }
    InInfo.Width = w;
    InInfo.Height = h;
    InInfo.Bits = bits;
    InInfo.BytesPerPixel = bits == 8 ? 3 : 6;
    InInfo.Channels = 3;
    InInfo.IsLsb = true;
    InInfo.StoredBits = bits;
    InInfo.StoredChannels = 3;
    InInfo.ImageIsOk = true;
}

void TOmbrix::ProbeJpeg()
{
    StartProbe(InInfo, JPG, "JPG");
    const std::string refusal = ProbeJpegFile(InInfo);
    if (!refusal.empty()) {
        Box().ShowMessage(refusal);
        return;
    }
    InInfo.ImageIsOk = true;
}

void TOmbrix::ProbePng()
{
    StartProbe(InInfo, PNG, "PNG");
    const std::string refusal = ProbePngFile(InInfo);
    if (!refusal.empty()) {
        Box().ShowMessage(refusal);
        return;
    }
    InInfo.ImageIsOk = true;
}

}  // namespace ombrix
