/*
 * Gives the fuzz targets their shared scratch folder, seed mode, seed images and one bounded
 * conversion pass. Setup must run first: it makes a private temporary folder, registers its
 * removal at exit, and in seed mode writes the target's seeds and exits before fuzzing starts.
 * Every helper reads the folders through ScratchPath and SeedPath. MakeTiff builds its image
 * through a scratch file, MakeKro builds its image in memory, and ConvertProbed writes into the
 * scratch folder and empties it again.
 */
#include "fuzz/FuzzSupport.h"

#include "engine/OmbrixUtils.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ombrix::fuzz {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so every helper sees the value Setup stored,
// whatever the order of static initialization.
std::string& ScratchPath()
{
    static std::string path;
    return path;
}

std::string& SeedPath()
{
    static std::string path;
    return path;
}

// Runs at exit. It does nothing when Setup stored no path, and it reports errors through ec, so
// exit never throws.
void RemoveScratch()
{
    std::error_code ec;
    if (!ScratchPath().empty())
        fs::remove_all(ScratchPath(), ec);
}

void Quiet(const char*, const char*) {}

}  // namespace

TSilentDialogs& Silent()
{
    static TSilentDialogs dialogs;
    return dialogs;
}

void Setup()
{
    std::string tmpl = (fs::temp_directory_path() / "ombrix-fuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string's own buffer. Without a scratch folder the
    // target cannot run.
    if (!::mkdtemp(tmpl.data()))
        std::abort();
    // The trailing '/' lets callers append a file name directly, as in Scratch() + "seed.tif".
    ScratchPath() = tmpl + "/";
    std::atexit(RemoveScratch);
    // In seed mode, exit(0) still runs the registered RemoveScratch.
    if (const char* seeds = std::getenv("OMBRIX_FUZZ_SEEDS")) {
        SeedPath() = seeds;
        fs::create_directories(SeedPath());
        OmbrixFuzzSeeds();
        std::exit(0);
    }
}

const std::string& Scratch() { return ScratchPath(); }

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // A size of 0 skips fwrite, so an empty input still leaves an empty file. A short write aborts
    // rather than fuzz a truncated file.
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

TBytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(f), {});
}

void EmitSeed(const std::string& name, const TBytes& bytes) { WriteFile(SeedPath() + "/" + name, bytes); }

TBytes MakeTiff(const TTiffLayout& s)
{
    const std::string path = Scratch() + "seed.tif";
    // "w8" makes libtiff write BigTIFF.
    TIFF* t = TIFFOpen(path.c_str(), s.Big ? "w8" : "w");
    if (!t)
        std::abort();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.Bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.Channels);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(s.Planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.Photometric);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.SampleFormat);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.Compression);
    if (s.Channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const size_t pixelBytes = size_t(s.Channels) * (s.Bits / 8);
    if (s.Tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        // Every tile gets the same constant bytes. Edge tiles that reach past Width or Height are
        // still written whole.
        TBytes tile(size_t(TIFFTileSize(t)), 0x5A);
        for (uint32_t y = 0; y < s.Height; y += 16)
            for (uint32_t x = 0; x < s.Width; x += 16)
                TIFFWriteTile(t, tile.data(), x, y, 0, 0);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.RowsPerStrip);
        TBytes row(size_t(s.Width) * pixelBytes);
        const uint16_t planes = s.Planar ? s.Channels : 1;
        for (uint16_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < s.Height; ++y) {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = static_cast<uint8_t>(i * 7 + y * 13 + plane);
                TIFFWriteScanline(t, row.data(), y, plane);
            }
    }
    TIFFClose(t);
    TBytes bytes = ReadFile(path);
    ::unlink(path.c_str());
    return bytes;
}

TBytes MakeKro(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels, size_t dataBytes)
{
    // The fields follow big-endian, with the most significant byte first: a width of 5 becomes
    // 0,0,0,5.
    TBytes b = {'K', 'R', 'O', 1};
    for (uint32_t v : {width, height, bits, channels})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(i * 31));
    return b;
}

void ConvertProbed(TOmbrix& om, FileType outKind, bool lzw, uint32_t crop)
{
    const TFileInfo& in = om.InInfo;
    if (!in.ImageIsOk)
        return;
    // A fuzz iteration must stay small: a crafted header may name any size up to the limit.
    const uint64_t lineBytes = uint64_t(in.Width) * (in.BytesPerPixel ? in.BytesPerPixel : 8);
    // A width of 1000 at 8 bytes gives 8,000 bytes a line, so at most 131 lines fit in 2^20 bytes.
    if (lineBytes > (1u << 20) || uint64_t(in.Height) * lineBytes > (1u << 20))
        return;
    const std::string outDir = Scratch() + "out/";
    fs::create_directories(outDir);
    // A crop rectangle derived from the input: inside the image, as the window guarantees.
    int32_t left = 0, top = 0, width = int32_t(in.Width), height = int32_t(in.Height);
    // Example with crop 100 on a 30x20 image: left 10, top (100/7)%20 = 14, size 20x6, which ends
    // exactly at the right and bottom edges.
    if (crop) {
        left = int32_t(crop % in.Width);
        top = int32_t((crop / 7) % in.Height);
        width = int32_t(in.Width) - left;
        height = int32_t(in.Height) - top;
    }
    // Clearing OutInfo and Aborted keeps a previous pass on the same TOmbrix from affecting this
    // one.
    om.OutInfo = TFileInfo{};
    om.OutInfo.ImageType = outKind;
    om.Lzw = lzw;
    om.Aborted = false;
    om.ConvertAndCrop(left, top, width, height, outDir, "");
    std::error_code ec;
    // Empties the folder but keeps it for the next iteration.
    for (const auto& e : fs::directory_iterator(outDir, ec))
        fs::remove(e.path(), ec);
}

}  // namespace ombrix::fuzz
