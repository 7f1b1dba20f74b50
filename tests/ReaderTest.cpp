// The readers of JPEG, PNG and the TIFF layouts beyond interleaved RGB strips: every kind and
// layout converted pixel for pixel as libvips decodes it (JPEG: the same JPEG library), a tiled
// TIFF cut and split as the same image in strips, damaged files refused with a message and no
// output, and the memory a convert of a large image of each kind takes.
#include "engine/ImageReader.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/TileNames.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// ---------------------------------------------------------------------------------------------
// Images as the files store them

// Samples as stored: 1-bit images hold 0 or 1.
TPixels Stored(uint32_t w, uint32_t h, uint8_t channels, uint8_t bits, uint32_t seed = 1)
{
    // Samples of 2 or more bits come straight from the shared pattern; only the 1-bit case is
    // built here, because the pattern's values would not fit in one bit.
    if (bits != 1)
        return MakePattern(w, h, channels, bits, seed);
    // An empty sample list is filled below, one sample per pixel per channel, row by row.
    TPixels p{w, h, channels, 1, {}};
    // Each sample is the low bit of a mix of the position and the seed, so neighbouring pixels
    // differ and a new seed gives a different image.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            p.Samples.push_back(uint16_t(((x / 3 + y / 2 + seed) ^ (x * y)) & 1));
    return p;
}

// Packs row y of channels [first, first + count) as a TIFF or PNG stores it: 1-bit samples
// most significant bit first, 16-bit ones in the given byte order.
std::vector<uint8_t> Pack(const TPixels& p, uint32_t y, uint32_t first, uint32_t count, bool bigEndian)
{
    // The result holds one packed row: ceil(width × count / 8) bytes for 1-bit samples, otherwise
    // width × count samples of one or two bytes each.
    std::vector<uint8_t> out;
    if (p.Bits == 1) {
        // The row is zeroed first because set bits are only ever ORed in. For a width of 37 and
        // one channel this gives (37 + 7) / 8 = 5 bytes, and the last 3 bits of byte 4 stay zero
        // as padding.
        out.assign((size_t(p.Width) * count + 7) / 8, 0);
        size_t i = 0;
        // i counts bits across the row with the channels interleaved, so bit i lands in byte i / 8
        // under mask 0x80 >> (i % 8). For i = 9 that is byte 1, mask 0x40.
        for (uint32_t x = 0; x < p.Width; ++x)
            for (uint32_t c = first; c < first + count; ++c, ++i)
                if (p.At(x, y, c))
                    out[i / 8] |= uint8_t(0x80 >> (i % 8));
        return out;
    }
    for (uint32_t x = 0; x < p.Width; ++x)
        for (uint32_t c = first; c < first + count; ++c) {
            const uint16_t v = p.At(x, y, c);
            // An 8-bit sample takes its low byte only; a 16-bit one takes two bytes, high first
            // when bigEndian is set.
            if (p.Bits == 8)
                out.push_back(uint8_t(v));
            else if (bigEndian)
                out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
            else
                out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
    return out;
}

// The layout of a test TIFF. Its defaults are an interleaved, uncompressed RGB image in strips of
// one row, with no extra sample and one page.
struct TTiffLayout {
    uint16_t Photometric = PHOTOMETRIC_RGB;
    uint16_t Compression = COMPRESSION_NONE;
    bool Separate = false;
    uint32_t TileWidth = 0, TileHeight = 0;  // 0: strips
    // Used only when TileWidth is 0.
    uint32_t RowsPerStrip = 1;
    uint16_t Extra = 0;                      // the ExtraSamples value of a last channel, if any
    // When set, a second page with other pixels follows the first, so a reader that takes the
    // wrong page fails the comparison.
    bool SecondPage = false;
};

// Writes `p` with libtiff in the given layout; a palette image takes `p` as indices.
void WriteTiffLayout(const fs::path& path, const TPixels& p, const TTiffLayout& l)
{
    // TIFFOpen in "w" mode creates or truncates the file. Every page is then written through this
    // one handle, and the handle is closed once at the end.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < (l.SecondPage ? 2 : 1); ++page) {
        // The second page is drawn with seed 99, so its pixels differ from those of page 0.
        const TPixels img = page == 0 ? p : Stored(p.Width, p.Height, p.Channels, p.Bits, 99);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.Width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.Height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(img.Bits));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(img.Channels));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.Photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(l.Separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_COMPRESSION, l.Compression);
        // ExtraSamples is written for exactly one channel, the last one, which marks it as alpha
        // of the kind given.
        if (l.Extra) {
            const uint16_t extra = l.Extra;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<uint16_t> r, g, b;
        // A palette TIFF needs a colour map of 1 << Bits entries in each of three 16-bit arrays.
        // The arrays are filled here and handed to libtiff.
        if (l.Photometric == PHOTOMETRIC_PALETTE) {
            for (uint32_t i = 0; i < (1u << img.Bits); ++i) {
                // Multiplying by 257 spreads an 8-bit value over 16 bits, since 255 × 257 = 65535.
                // For 1-bit images the extra × 255 sends index 1 to 65535 rather than to 257.
                r.push_back(uint16_t(i * 257 * (img.Bits == 1 ? 255 : 1)));
                g.push_back(uint16_t((255 - (i * 37) % 256) * 257));
                b.push_back(uint16_t(((i * 91) % 256) * 257 + 3));
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        if (l.Photometric == PHOTOMETRIC_YCBCR) {
            // With JPEGCOLORMODE_RGB, libtiff's JPEG codec takes RGB rows and converts them to
            // YCbCr itself, so the rows below can stay RGB.
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // With separate planes each plane holds one channel, and there are Channels planes.
        // Interleaved storage has a single plane that holds every channel.
        const uint32_t planes = l.Separate ? img.Channels : 1;
        const uint32_t perPlane = l.Separate ? 1 : img.Channels;
        // A non-zero tile width selects tiles. Tiles are always written whole, TileWidth ×
        // TileHeight, even where they overhang the image edge.
        if (l.TileWidth) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, l.TileWidth);
            TIFFSetField(t, TIFFTAG_TILELENGTH, l.TileHeight);
            for (uint32_t s = 0; s < planes; ++s)
                for (uint32_t ty = 0; ty < img.Height; ty += l.TileHeight)
                    for (uint32_t tx = 0; tx < img.Width; tx += l.TileWidth) {
                        // the tile cut out of the image, padded with zeros past its edges
                        TPixels tile{l.TileWidth, l.TileHeight, img.Channels, img.Bits, {}};
                        // The tile buffer is zero-filled first, so the part past the right or
                        // bottom edge is written as zeros.
                        tile.Samples.assign(size_t(l.TileWidth) * l.TileHeight * img.Channels, 0);
                        for (uint32_t y = 0; y < l.TileHeight && ty + y < img.Height; ++y)
                            for (uint32_t x = 0; x < l.TileWidth && tx + x < img.Width; ++x)
                                for (uint32_t c = 0; c < img.Channels; ++c)
                                    tile.Samples[(size_t(y) * l.TileWidth + x) * img.Channels + c] =
                                        img.At(tx + x, ty + y, c);
                        // The tile's rows are packed for this plane only (channel s when planes
                        // are separate) and joined into one buffer.
                        std::vector<uint8_t> bytes;
                        for (uint32_t y = 0; y < l.TileHeight; ++y) {
                            // Least significant byte first, as libtiff takes in-memory samples in
                            // the machine's byte order and these tests read 16-bit data that way.
                            const auto row = Pack(tile, y, l.Separate ? s : 0, perPlane, false);
                            bytes.insert(bytes.end(), row.begin(), row.end());
                        }
                        // TIFFWriteTile returns -1 on failure; the plane index goes in the last
                        // argument.
                        ASSERT_GE(TIFFWriteTile(t, bytes.data(), tx, ty, 0, uint16_t(s)), 0);
                    }
        } else {
            // Strips of RowsPerStrip rows are written one scanline at a time. For separate planes,
            // every row of plane 0 comes before those of plane 1, and so on.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.RowsPerStrip);
            for (uint32_t s = 0; s < planes; ++s)
                for (uint32_t y = 0; y < img.Height; ++y) {
                    auto row = Pack(img, y, l.Separate ? s : 0, perPlane, false);
                    // TIFFWriteScanline returns 1 on success.
                    ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, uint16_t(s)), 1);
                }
        }
        // TIFFWriteDirectory ends the page, so fields set on the next pass of the loop describe a
        // new page.
        ASSERT_TRUE(TIFFWriteDirectory(t));
    }
    TIFFClose(t);
}

// The settings of a test JPEG. By default it is baseline RGB with an Adobe marker for CMYK and no
// EXIF block.
struct TJpegLayout {
    J_COLOR_SPACE In = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    bool Progressive = false;
    bool AdobeMarker = true;      // CMYK only
    // When not empty, the block is written as an APP1 marker before the first scanline.
    std::vector<uint8_t> App1;    // an EXIF block to add
};

void WriteJpeg(const fs::path& path, const TPixels& p, const TJpegLayout& l)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Value-initialised so every field not set below starts at zero before jpeg_set_defaults fills
    // it.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The library's standard error manager ends the process on a fatal error, so these helpers
    // have no recovery path.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = p.Width;
    c.image_height = p.Height;
    c.input_components = p.Channels;
    c.in_color_space = l.In;
    jpeg_set_defaults(&c);
    // Quality 85 with the baseline flag set, which keeps quantisation tables within baseline
    // limits.
    jpeg_set_quality(&c, 85, TRUE);
    if (l.Progressive)
        jpeg_simple_progression(&c);
    if (l.In == JCS_CMYK)
        c.write_Adobe_marker = l.AdobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_marker is valid only between jpeg_start_compress and the first scanline, which is
    // why it sits here.
    if (!l.App1.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, l.App1.data(), unsigned(l.App1.size()));
    for (uint32_t y = 0; y < p.Height; ++y) {
        auto row = Pack(p, y, 0, p.Channels, false);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// The JPEG library's own decode of a CMYK file, turned into RGB by the rule for the inks:
// Adobe's inverted samples multiply, plain ones are inverted first.
TPixels DecodeCmykJpeg(const fs::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // Asking for JCS_CMYK output makes libjpeg return the four stored samples unconverted, leaving
    // the ink rule to the loop below.
    c.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&c);
    // saw_Adobe_marker is set while the header is read. It chooses whether the samples already
    // read as 255 − ink.
    const bool inverted = c.saw_Adobe_marker;
    TPixels p{c.output_width, c.output_height, 3, 8, {}};
    // One row of four bytes per pixel, reused for every scanline.
    std::vector<uint8_t> row(size_t(c.output_width) * 4);
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&c, rows, 1);
        for (uint32_t x = 0; x < p.Width; ++x) {
            // Each of R, G and B is the colour sample times K over 255, rounded to nearest. With v
            // = 255 and k = 128: (32640 + 127) / 255 = 128.
            const uint32_t k = inverted ? row[4 * x + 3] : 255u - row[4 * x + 3];
            for (int i = 0; i < 3; ++i) {
                const uint32_t v = inverted ? row[4 * x + i] : 255u - row[4 * x + i];
                p.Samples.push_back(uint16_t((v * k + 127) / 255));
            }
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return p;
}

// The settings of a test PNG: colour type, Adam7 interlacing, and whether a tRNS chunk is written.
struct TPngLayout {
    int ColourType = PNG_COLOR_TYPE_RGB;
    bool Interlaced = false;
    bool Transparency = false;  // a tRNS chunk: some palette entries, or one grey or RGB value
};

// Writes `p` with libpng; a palette image takes `p` as indices.
void WritePng(const fs::path& path, const TPixels& p, const TPngLayout& l)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Null arguments leave libpng's default error handling in place.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The bit depth is the image's own, so 1-bit grey and palette images are stored at depth 1.
    png_set_IHDR(png, info, p.Width, p.Height, p.Bits, l.ColourType,
                 l.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // A palette image gets 1 << Bits entries. Each channel value wraps through png_byte, so larger
    // indices repeat values.
    if (l.ColourType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i < (1u << p.Bits); ++i)
            palette.push_back({png_byte(i * 53), png_byte(255 - i * 11), png_byte(i * 7 + 1)});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        // Alpha values exist for the first half of the palette only. A tRNS chunk shorter than the
        // palette leaves the remaining entries opaque. For a 1-bit palette that is one entry, with
        // alpha 0.
        for (uint32_t i = 0; i < palette.size() / 2; ++i)
            alphas.push_back(png_byte(i * 31));
        if (l.Transparency)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    } else if (l.Transparency) {
        png_color_16 value{};
        // The transparent colour is the first pixel's value. A grey image uses only the gray
        // field, and images with fewer than three channels reuse channel 0.
        value.gray = value.red = p.At(0, 0, 0);
        value.green = p.At(0, 0, p.Channels > 1 ? 1 : 0);
        value.blue = p.At(0, 0, p.Channels > 2 ? 2 : 0);
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    // The header and the optional chunks must be written before any image data.
    png_write_info(png, info);
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (uint32_t y = 0; y < p.Height; ++y)
        rows.push_back(Pack(p, y, 0, p.Channels, true));
    // Each row stays in `rows` until png_write_image has consumed it.
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// ---------------------------------------------------------------------------------------------
// libvips as the judge

std::string Run(const std::string& command)
{
    std::string out;
    // popen runs the command through the shell and returns its standard output. A failed popen
    // leaves the result empty.
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    // Trailing newlines and spaces are trimmed so a printed "0" compares equal to "0".
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// What libvips decodes from the file, widened as the engine widens grey: one band to RGB, two to
// RGBA. Empty (Width 0) when libvips is missing or fails.
TPixels VipsDecode(const fs::path& in, const fs::path& dir)
{
    // The path of the vips program comes from a build-time macro.
    const std::string vips = OMBRIX_VIPS_PATH;
    const fs::path raw = dir / "vips.bin";
    // The input path is single-quoted for the shell, so spaces in it pass through.
    const std::string q = "'" + in.string() + "'";
    // Standard error is folded into the output and the exit status is echoed last. The output is
    // exactly "0" only when rawsave succeeded silently.
    if (Run(vips + " rawsave " + q + " '" + raw.string() + "' 2>&1; echo $?") != "0")
        return {};
    const uint32_t w = uint32_t(std::stoul(Run(vips + "header -f width " + q)));
    const uint32_t h = uint32_t(std::stoul(Run(vips + "header -f height " + q)));
    const uint32_t bands = uint32_t(std::stoul(Run(vips + "header -f bands " + q)));
    const std::string format = Run(vips + "header -f format " + q);
    // Only USHORT is treated as 16-bit; any other format is read as bytes, and a size mismatch
    // below rejects the formats this does not fit.
    const uint8_t bits = format.find("USHORT") != std::string::npos ? 16 : 8;
    const auto bytes = ReadBytes(raw);
    // Grey is widened: one band becomes three channels and two bands become four. Three or four
    // bands are kept as they are.
    const uint8_t channels = uint8_t(bands <= 2 ? bands + 2 : bands);
    TPixels p{w, h, channels, bits, {}};
    const size_t n = size_t(w) * h * bands;
    // A file that is not exactly width × height × bands samples of the chosen size gives an empty
    // result, which the caller reports as a failure to decode.
    if (bytes.size() != n * (bits / 8))
        return {};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        auto sample = [&](size_t b) {
            const size_t k = i * bands + b;
            // 16-bit samples are read least significant byte first.
            return bits == 8 ? uint16_t(bytes[k]) : uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
        };
        for (uint32_t c = 0; c < channels; ++c)
            p.Samples.push_back(sample(bands <= 2 ? (c < 3 ? 0 : 1) : c));
    }
    return p;
}

// Converts the file to RAW, or to KRO when it has alpha, and reads the result back.
std::optional<TPixels> EngineDecode(const fs::path& in, bool alpha, const fs::path& outDir)
{
    fs::create_directories(outDir);
    // An alpha image goes to KRO4 and anything else to RAW. An empty output name means the convert
    // failed.
    const std::string out = Convert(in, alpha ? KRO4 : RAW, outDir);
    if (out.empty())
        return std::nullopt;
    return ReadImage(out);
}

// One parameterised case: how to make the file, and what the probe must report about it.
struct TReadCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    // The judge when it is not libvips's decode of the file: the JPEG library's own decode of
    // CMYK, which libvips passes through its colour management.
    std::function<TPixels(const fs::path&)> Reference = nullptr;
    // The layout text the probe must report in InInfo.Layout.
    const char* Stored = nullptr;  // what info shows as the layout
    // The channel count and bit depth as stored in the file, before any widening.
    uint8_t StoredChannels = 0, StoredBits = 0;
    // The page count the probe must report; 1 unless a case says otherwise.
    uint32_t Pages = 1;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

class Readers : public ::testing::TestWithParam<TReadCase> {};

// Every kind and layout converts to what libvips decodes, sample for sample; info says what the
// file holds.
TEST_P(Readers, ConvertEqualsVips)
{
    // Steps: make the file, probe it and check what info reports, decode it with the judge, then
    // convert it and compare every sample.
    const TReadCase& c = GetParam();
    TTempDir dir;
    TScriptedDialogs dialogs;
    const std::string name = c.Name;
    // The file name comes from the case name: the part before the first underscore, then the part
    // after the last one as the extension. "tiledrgb8_tif" becomes "tiledrgb8.tif".
    const fs::path in = dir / (name.substr(0, name.find('_')) + "." + name.substr(name.rfind('_') + 1));
    c.Make(in);
    TOmbrix om;
    om.Boxes = &dialogs;
    // On failure the first dialog message, if any, is shown as the reason.
    ASSERT_TRUE(Probe(om, in)) << (dialogs.Messages.empty() ? "" : dialogs.Messages[0]);
    EXPECT_EQ(om.InInfo.Layout, c.Stored);
    EXPECT_EQ(om.InInfo.StoredChannels, c.StoredChannels);
    EXPECT_EQ(om.InInfo.StoredBits, c.StoredBits);
    EXPECT_EQ(om.InInfo.Pages, c.Pages);

    // The judge runs before the convert, so a missing libvips stops the case before any engine
    // output is compared.
    const TPixels want = c.Reference ? c.Reference(in) : VipsDecode(in, dir.Path());
    ASSERT_GT(want.Width, 0u) << "libvips could not decode " << in;
    // Four channels in the judge's decode mean alpha, which selects KRO4 output.
    const auto got = EngineDecode(in, want.Channels == 4, dir / "out");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Width, want.Width);
    EXPECT_EQ(got->Height, want.Height);
    EXPECT_EQ(got->Bits, want.Bits);
    EXPECT_EQ(got->Channels, want.Channels);
    ASSERT_EQ(got->Samples.size(), want.Samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < want.Samples.size(); ++i)
        if (got->Samples[i] != want.Samples[i] && differing++ < 3)
            ADD_FAILURE() << "sample " << i << ": " << got->Samples[i] << " instead of " << want.Samples[i];
    EXPECT_EQ(differing, 0u);
}

// 37 x 29: no side is a whole number of tiles, strips, MCUs or bytes of bits.
constexpr uint32_t kW = 37, kH = 29;

// A tiled layout with the given tile size and compression; every other field keeps its default.
TTiffLayout Tiles(uint32_t w, uint32_t h, uint16_t compression = COMPRESSION_NONE)
{
    TTiffLayout l;
    l.TileWidth = w;
    l.TileHeight = h;
    l.Compression = compression;
    return l;
}

// The layout is taken by value, changed by f and returned. This lets constant layouts be derived
// in one expression.
TTiffLayout With(TTiffLayout l, std::function<void(TTiffLayout&)> f)
{
    f(l);
    return l;
}

// Premultiplied colour: never above its alpha, as premultiplying makes it.
TPixels Premultiplied(uint8_t channels, uint8_t bits)
{
    // Each colour sample is reduced modulo alpha + 1, so it never exceeds that pixel's alpha. With
    // alpha 10 and a sample of 200: 200 % 11 = 2.
    TPixels p = Stored(kW, kH, channels, bits);
    // Alpha is the last channel, so the colours are the ones before it.
    const uint32_t colours = channels - 1u;
    for (size_t i = 0; i < p.Samples.size(); i += channels)
        for (uint32_t c = 0; c < colours; ++c)
            p.Samples[i + c] = uint16_t(p.Samples[i + c] % (uint32_t(p.Samples[i + colours]) + 1));
    return p;
}

// The lambda captures the image and layout by value, so each case keeps its own copies after the
// arguments are gone. Jpeg and Png below do the same.
auto Tiff(TPixels p, TTiffLayout l)
{
    return [p, l](const fs::path& path) { WriteTiffLayout(path, p, l); };
}

auto Jpeg(TPixels p, TJpegLayout l)
{
    return [p, l](const fs::path& path) { WriteJpeg(path, p, l); };
}

auto Png(TPixels p, TPngLayout l)
{
    return [p, l](const fs::path& path) { WritePng(path, p, l); };
}

// Grey layouts: 0 is black here, and in kWhite below 0 is white. Both otherwise keep the strip
// defaults.
const TTiffLayout kGrey = With({}, [](auto& l) { l.Photometric = PHOTOMETRIC_MINISBLACK; });
const TTiffLayout kWhite = With({}, [](auto& l) { l.Photometric = PHOTOMETRIC_MINISWHITE; });

// The generator below names each test after its case name, which holds only letters, digits and
// underscores, as gtest requires of names.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Readers,
    ::testing::Values(
        // TIFF
        TReadCase{"tiledrgb8_tif", Tiff(Stored(kW, kH, 3, 8), Tiles(16, 16)), nullptr, "tiles of 16 x 16", 3, 8},
        TReadCase{"tiledrgba16lzw_tif", Tiff(Stored(kW, kH, 4, 16), With(Tiles(32, 16, COMPRESSION_LZW), [](auto& l) { l.Extra = EXTRASAMPLE_UNASSALPHA; })),
                  nullptr, "tiles of 32 x 16", 4, 16},
        TReadCase{"tiledgrey16_tif", Tiff(Stored(kW, kH, 1, 16), With(kGrey, [](auto& l) { l.TileWidth = l.TileHeight = 16; l.Compression = COMPRESSION_ADOBE_DEFLATE; })),
                  nullptr, "tiles of 16 x 16, grey", 1, 16},
        TReadCase{"planar8_tif", Tiff(Stored(kW, kH, 3, 8), With({}, [](auto& l) { l.Separate = true; l.RowsPerStrip = 5; l.Compression = COMPRESSION_LZW; })),
                  nullptr, "strips of 5 rows, separate planes", 3, 8},
        TReadCase{"planarrgba16_tif", Tiff(Stored(kW, kH, 4, 16), With({}, [](auto& l) { l.Separate = true; l.RowsPerStrip = kH; l.Extra = EXTRASAMPLE_UNASSALPHA; })),
                  nullptr, "strips of 29 rows, separate planes", 4, 16},
        // libvips refuses tiles in separate planes: it judges the same pixels in interleaved tiles
        TReadCase{"planartiled8_tif", Tiff(Stored(kW, kH, 3, 8), With(Tiles(16, 16, COMPRESSION_LZW), [](auto& l) { l.Separate = true; })),
                  [](const fs::path& p) {
                      // The twin is written next to the file under test with the same pixels in
                      // interleaved tiles, so libvips can decode it in place of the original.
                      const fs::path twin = p.parent_path() / "twin.tif";
                      WriteTiffLayout(twin, Stored(kW, kH, 3, 8), Tiles(16, 16));
                      return VipsDecode(twin, p.parent_path());
                  },
                  "tiles of 16 x 16, separate planes", 3, 8},
        TReadCase{"grey8_tif", Tiff(Stored(kW, kH, 1, 8), With(kGrey, [](auto& l) { l.RowsPerStrip = 4; l.Compression = COMPRESSION_LZW; })),
                  nullptr, "strips of 4 rows, grey", 1, 8},
        TReadCase{"white16_tif", Tiff(Stored(kW, kH, 1, 16), kWhite), nullptr, "strips of 1 row, grey (min-is-white)", 1, 16},
        TReadCase{"greyalpha8_tif", Tiff(Stored(kW, kH, 2, 8), With(kGrey, [](auto& l) { l.Extra = EXTRASAMPLE_UNASSALPHA; })),
                  nullptr, "strips of 1 row, grey", 2, 8},
        TReadCase{"greyalpha16_tif", Tiff(Stored(kW, kH, 2, 16), With(kGrey, [](auto& l) { l.Extra = EXTRASAMPLE_UNASSALPHA; l.TileWidth = l.TileHeight = 16; })),
                  nullptr, "tiles of 16 x 16, grey", 2, 16},
        TReadCase{"palette8_tif", Tiff(Stored(kW, kH, 1, 8), With({}, [](auto& l) { l.Photometric = PHOTOMETRIC_PALETTE; l.RowsPerStrip = 8; })),
                  nullptr, "strips of 8 rows, palette", 1, 8},
        TReadCase{"bilevel_tif", Tiff(Stored(kW, kH, 1, 1), With(kGrey, [](auto& l) { l.RowsPerStrip = 7; })), nullptr, "strips of 7 rows, grey", 1, 1},
        TReadCase{"bilevelg4_tif", Tiff(Stored(kW, kH, 1, 1), With(kWhite, [](auto& l) { l.RowsPerStrip = kH; l.Compression = COMPRESSION_CCITTFAX4; })),
                  nullptr, "strips of 29 rows, grey (min-is-white)", 1, 1},
        TReadCase{"ycbcrjpeg_tif", Tiff(Stored(kW, kH, 3, 8), With({}, [](auto& l) { l.Photometric = PHOTOMETRIC_YCBCR; l.Compression = COMPRESSION_JPEG; l.RowsPerStrip = 16; })),
                  nullptr, "strips of 16 rows, YCbCr", 3, 8},
        TReadCase{"ycbcrtiles_tif", Tiff(Stored(kW, kH, 3, 8), With(Tiles(16, 16, COMPRESSION_JPEG), [](auto& l) { l.Photometric = PHOTOMETRIC_YCBCR; })),
                  nullptr, "tiles of 16 x 16, YCbCr", 3, 8},
        TReadCase{"premultiplied8_tif", Tiff(Premultiplied(4, 8), With({}, [](auto& l) { l.Extra = EXTRASAMPLE_ASSOCALPHA; })),
                  nullptr, "strips of 1 row, premultiplied alpha", 4, 8},
        TReadCase{"premultiplied16_tif", Tiff(Premultiplied(4, 16), With(Tiles(16, 16), [](auto& l) { l.Extra = EXTRASAMPLE_ASSOCALPHA; })),
                  nullptr, "tiles of 16 x 16, premultiplied alpha", 4, 16},
        TReadCase{"rowsperstrip7_tif", Tiff(Stored(kW, kH, 3, 16), With({}, [](auto& l) { l.RowsPerStrip = 7; l.Compression = COMPRESSION_ADOBE_DEFLATE; })),
                  nullptr, "strips of 7 rows", 3, 16},
        TReadCase{"twopages_tif", Tiff(Stored(kW, kH, 3, 8), With({}, [](auto& l) { l.SecondPage = true; })), nullptr, "strips of 1 row", 3, 8, 2},
        // JPEG
        TReadCase{"grey_jpg", Jpeg(Stored(kW, kH, 1, 8), {JCS_GRAYSCALE}), nullptr, "baseline, grey", 1, 8},
        TReadCase{"rgb_jpg", Jpeg(Stored(kW, kH, 3, 8), {JCS_RGB}), nullptr, "baseline, YCbCr", 3, 8},
        TReadCase{"progressive_jpg", Jpeg(Stored(kW, kH, 3, 8), {JCS_RGB, true}), nullptr, "progressive, YCbCr", 3, 8},
        TReadCase{"adobecmyk_jpg", Jpeg(Stored(kW, kH, 4, 8), {JCS_CMYK}), DecodeCmykJpeg, "baseline, CMYK (Adobe, inverted)", 4, 8},
        TReadCase{"plaincmyk_jpg", Jpeg(Stored(kW, kH, 4, 8), {JCS_CMYK, false, false}), DecodeCmykJpeg, "baseline, CMYK", 4, 8},
        // PNG
        TReadCase{"grey1_png", Png(Stored(kW, kH, 1, 1), {PNG_COLOR_TYPE_GRAY}), nullptr, "grey", 1, 1},
        TReadCase{"grey8trns_png", Png(Stored(kW, kH, 1, 8), {PNG_COLOR_TYPE_GRAY, false, true}), nullptr, "grey, transparency", 1, 8},
        TReadCase{"grey16_png", Png(Stored(kW, kH, 1, 16), {PNG_COLOR_TYPE_GRAY}), nullptr, "grey", 1, 16},
        TReadCase{"greyalpha8_png", Png(Stored(kW, kH, 2, 8), {PNG_COLOR_TYPE_GRAY_ALPHA}), nullptr, "grey + alpha", 2, 8},
        TReadCase{"greyalpha16_png", Png(Stored(kW, kH, 2, 16), {PNG_COLOR_TYPE_GRAY_ALPHA}), nullptr, "grey + alpha", 2, 16},
        TReadCase{"rgb8_png", Png(Stored(kW, kH, 3, 8), {PNG_COLOR_TYPE_RGB}), nullptr, "RGB", 3, 8},
        TReadCase{"rgb16trns_png", Png(Stored(kW, kH, 3, 16), {PNG_COLOR_TYPE_RGB, false, true}), nullptr, "RGB, transparency", 3, 16},
        TReadCase{"rgba8_png", Png(Stored(kW, kH, 4, 8), {PNG_COLOR_TYPE_RGB_ALPHA}), nullptr, "RGBA", 4, 8},
        TReadCase{"rgba16interlaced_png", Png(Stored(kW, kH, 4, 16), {PNG_COLOR_TYPE_RGB_ALPHA, true}), nullptr, "RGBA, interlaced", 4, 16},
        TReadCase{"palette1_png", Png(Stored(kW, kH, 1, 1), {PNG_COLOR_TYPE_PALETTE}), nullptr, "palette", 1, 1},
        TReadCase{"palette8trns_png", Png(Stored(kW, kH, 1, 8), {PNG_COLOR_TYPE_PALETTE, false, true}), nullptr, "palette, transparency", 1, 8}),
    [](const ::testing::TestParamInfo<TReadCase>& param) { return std::string(param.param.Name); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Tiles and strips

// A crop and a split of a tiled image equal those of the same image in strips, for interleaved
// and separate planes.
TEST(Readers, TiledCropAndSplitEqualStrips)
{
    // A 100 × 70 image does not fill whole 32 × 16 tiles: four tile columns, the last 4 wide, and
    // five tile rows, the last 6 high.
    const TPixels src = Stored(100, 70, 4, 16);
    TTiffLayout strips;
    strips.Extra = EXTRASAMPLE_UNASSALPHA;
    TTiffLayout tiles = Tiles(32, 16, COMPRESSION_LZW);
    tiles.Extra = EXTRASAMPLE_UNASSALPHA;
    TTiffLayout planes = tiles;
    planes.Separate = true;
    TScriptedDialogs dialogs;
    // Each layout is checked against its own strip file, written fresh in a new temporary
    // directory.
    for (const TTiffLayout& layout : {tiles, planes}) {
        TTempDir dir;
        fs::create_directories(dir / "s");
        fs::create_directories(dir / "t");
        WriteTiffLayout(dir / "s/img.tif", src, strips);
        WriteTiffLayout(dir / "t/img.tif", src, layout);
        for (const char* sub : {"s", "t"}) {
            TOmbrix om;
            om.Boxes = &dialogs;
            ASSERT_TRUE(Probe(om, dir / sub / "img.tif"));
            // Only the tiled file ("t") must be reported as converted; the file in strips must
            // not.
            EXPECT_EQ(om.InInfo.Converted, std::string(sub) == "t");
            om.OutInfo.ImageType = KRO4;
            fs::create_directories(dir / sub / "crop");
            // The same crop of 50 × 30 at (13, 21) is taken from both files, written as KRO4.
            om.ConvertAndCrop(13, 21, 50, 30, (dir / sub / "crop").string() + "/", "");
            ASSERT_FALSE(om.Aborted) << sub;
            TTileGrid grid;
            om.OutInfo.ImageType = RAW;
            fs::create_directories(dir / sub / "split");
            // Both files are then split into RAW tiles, and each split must give a grid of 12
            // names.
            om.SplitIntoTiles(30, 25, grid, (dir / sub / "split").string() + "/", "");
            ASSERT_FALSE(om.Aborted) << sub;
            EXPECT_EQ(grid.Names.size(), 12u);
        }
        // The tiled file's crop must equal the crop taken in memory from the source, and be
        // byte-identical to the crop made from strips.
        EXPECT_EQ(ReadImage(dir / "t/crop/img.kro"), Crop(src, 13, 21, 50, 30));
        EXPECT_EQ(ReadBytes(dir / "t/crop/img.kro"), ReadBytes(dir / "s/crop/img.kro"));
        // Each tile split from the strip file must match the tile of the same name split from the
        // tiled file.
        for (const auto& e : fs::directory_iterator(dir / "s/split"))
            EXPECT_EQ(ReadBytes(dir / "t/split" / e.path().filename()), ReadBytes(e.path())) << e.path();
    }
}

// ---------------------------------------------------------------------------------------------
// Refusals

void Patch(const fs::path& path, size_t offset, std::vector<uint8_t> bytes)
{
    // Overwrites bytes at a given offset. An offset that would run past the end fails the test
    // before anything is written.
    auto b = ReadBytes(path);
    ASSERT_LE(offset + bytes.size(), b.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(offset));
    WriteBytes(path, b);
}

// Offset of the first JPEG marker `code` (its 0xFF).
size_t JpegMarker(const fs::path& path, uint8_t code)
{
    const auto b = ReadBytes(path);
    // The scan starts at 2, past the start-of-image marker. 0 is returned when the marker is
    // absent.
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code)
            return i;
    return 0;
}

// Rewrites a PNG's size in its header, with a matching checksum so only the size lies.
void PngSize(const fs::path& path, uint32_t w, uint32_t h)
{
    auto b = ReadBytes(path);
    for (int i = 0; i < 4; ++i) {
        // The IHDR data starts at byte 16, after the 8-byte signature and the chunk's length and
        // type. The width fills bytes 16 to 19 and the height bytes 20 to 23, most significant
        // byte first.
        b[16 + i] = uint8_t(w >> (24 - 8 * i));
        b[20 + i] = uint8_t(h >> (24 - 8 * i));
    }
    // The chunk CRC covers the 4 type bytes and the 13 data bytes, 17 bytes from offset 12. It is
    // stored at 29, right after the data.
    const uint32_t crc = uint32_t(::crc32(0, b.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        b[29 + i] = uint8_t(crc >> (24 - 8 * i));
    WriteBytes(path, b);
}

// Offset of the first byte of the first chunk of a type.
size_t PngChunk(const fs::path& path, const char* type)
{
    const auto b = ReadBytes(path);
    // Chunks are walked from the end of the signature. Each one takes 12 bytes (length, type and
    // CRC) plus its data. 0 is returned when no chunk of that type exists.
    for (size_t p = 8; p + 12 <= b.size();) {
        const uint32_t len = uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
        if (std::memcmp(&b[p + 4], type, 4) == 0)
            return p;
        p += 12 + len;
    }
    return 0;
}

// An EXIF block holding only an Orientation.
std::vector<uint8_t> ExifOrientationBlock(uint16_t orientation)
{
    // The orientation goes into the single entry's value field as two bytes, high byte first.
    return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,  // big-endian TIFF header
            0, 1,                                                     // one entry
            0x01, 0x12, 0, 3, 0, 0, 0, 1, uint8_t(orientation >> 8), uint8_t(orientation), 0, 0,
            0, 0, 0, 0};
}

struct TBadCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    // A case with an empty message must raise no dialog at all.
    std::string ProbeMessage;  // "" when the probe accepts the file
    const char* JobError;
};

// Damaged or refused files of each new kind: the probe or the job says why, and nothing is
// written; the input is left as it was.
TEST(Readers, BadInputGetsAMessageAndWritesNothing)
{
    const TPixels rgb = Stored(64, 48, 3, 8);
    const auto jpeg = [&](const fs::path& p) { WriteJpeg(p, rgb, {JCS_RGB}); };
    const auto png = [&](const fs::path& p) { WritePng(p, rgb, {PNG_COLOR_TYPE_RGB}); };
    const auto cut = [](const fs::path& p, double part) {
        fs::resize_file(p, uintmax_t(double(fs::file_size(p)) * part));
    };
    // A file whose probe accepts it must fail during the job with a read error. A file the probe
    // refuses must give FileNotFound from the job.
    const std::vector<TBadCase> cases = {
        {"truncated.jpg", [&](auto& p) { jpeg(p); cut(p, 0.6); }, "", msg::ReadError},
        {"lying.jpg", [&](auto& p) { jpeg(p); Patch(p, JpegMarker(p, 0xC0) + 5, {0x01, 0x00}); }, "", msg::ReadError},
        {"badmarker.jpg", [&](auto& p) { jpeg(p); Patch(p, JpegMarker(p, 0xDA) + 40, {0xFF, 0xD9, 0xFF, 0xC9}); }, "", msg::ReadError},
        {"nosof.jpg", [&](auto& p) { jpeg(p); Patch(p, JpegMarker(p, 0xC0), {0xFF, 0xEE}); }, msg::NotAJpeg, msg::FileNotFound},
        {"rotated.jpg", [&](auto& p) { WriteJpeg(p, rgb, {JCS_RGB, false, true, ExifOrientationBlock(6)}); },
         std::string(msg::JpegOrientation) + "6 (right-top)" + msg::OrientationTail, msg::FileNotFound},
        // a progressive JPEG whose header promises 60000 x 60000 pixels
        {"huge.jpg", [&](auto& p) { WriteJpeg(p, rgb, {JCS_RGB, true}); Patch(p, JpegMarker(p, 0xC2) + 5, {0xEA, 0x60, 0xEA, 0x60}); },
         std::string(msg::WholeProgressiveJpeg) + "10,300" + msg::WholeNeedTail + "1,024" + msg::WholeAllowedTail, msg::FileNotFound},
        {"truncated.png", [&](auto& p) { png(p); cut(p, 0.6); }, "", msg::ReadError},
        {"lying.png", [&](auto& p) { png(p); PngSize(p, 64, 4800); }, "", msg::ReadError},
        {"badcrc.png", [&](auto& p) { png(p); const size_t i = PngChunk(p, "IDAT"); Patch(p, i + 8, {0x00, 0x01, 0x02}); }, "", msg::ReadError},
        {"badheader.png", [&](auto& p) { png(p); Patch(p, 17, {0x7F}); }, msg::NotAPng, msg::FileNotFound},
        {"huge.png", [&](auto& p) { WritePng(p, rgb, {PNG_COLOR_TYPE_RGB, true}); PngSize(p, 30000, 30000); },
         std::string(msg::WholeInterlacedPng) + "2,575" + msg::WholeNeedTail + "1,024" + msg::WholeAllowedTail, msg::FileNotFound},
        {"truncated.tif", [&](auto& p) { WriteTiffLayout(p, rgb, Tiles(16, 16)); cut(p, 0.6); }, msg::NotATiff, msg::FileNotFound},
        {"garbled.tif", [&](auto& p) {
             // A 64 × 48 image in 16 × 16 tiles has 4 × 3 = 12 tiles, so tile 9 exists.
             WriteTiffLayout(p, rgb, Tiles(16, 16, COMPRESSION_LZW));
             TIFF* t = TIFFOpen(p.c_str(), "r");
             ASSERT_NE(t, nullptr);
             // The stored offset and byte count of tile 9 are read back, so exactly that tile's
             // compressed bytes can be overwritten.
             const uint64_t offset = TIFFGetStrileOffset(t, 9), count = TIFFGetStrileByteCount(t, 9);
             TIFFClose(t);
             // Filling the tile with 0xFF garbles its LZW data but leaves the header intact. The
             // probe then accepts the file, and the job fails when it decodes that tile.
             Patch(p, offset, std::vector<uint8_t>(count, 0xFF));
         }, "", msg::ReadError},
        {"rotated.tif", [&](auto& p) {
             WriteTiffLayout(p, rgb, {});
             // "r+" opens the file for update, so the orientation tag can be added and the
             // directory rewritten in place.
             TIFF* t = TIFFOpen(p.c_str(), "r+");
             TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_BOTLEFT));
             TIFFRewriteDirectory(t);
             TIFFClose(t);
         }, std::string(msg::TiffOrientation) + "4 (bottom-left)" + msg::OrientationTail, msg::FileNotFound},
        {"cmyk.tif", [&](auto& p) { WriteTiffLayout(p, Stored(8, 8, 4, 8), With({}, [](auto& l) { l.Photometric = PHOTOMETRIC_SEPARATED; })); },
         msg::TiffPhotometric, msg::FileNotFound},
    };
    for (const TBadCase& c : cases) {
        TTempDir dir;
        const fs::path in = dir / c.Name;
        c.Make(in);
        // A copy of the input is kept so the test can show the failed job left the file unchanged.
        const auto before = ReadBytes(in);
        fs::create_directories(dir / "out");
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        om.InInfo.FileName = in.string();
        // ProbeFile is called directly, so a refusal only records its message, and the job still
        // runs below.
        om.ProbeFile(false);
        EXPECT_EQ(dialogs.Messages, c.ProbeMessage.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.ProbeMessage})
            << c.Name;
        om.OutInfo.ImageType = TIF;
        // The crop size is at least 1 × 1, so a file the probe refused, with a size of 0, still
        // asks for a real crop.
        om.ConvertAndCrop(0, 0, int32_t(std::max(1u, om.InInfo.Width)), int32_t(std::max(1u, om.InInfo.Height)),
                          (dir / "out").string() + "/", "");
        EXPECT_TRUE(om.Aborted) << c.Name;
        // Exactly one job error, the expected one, must be recorded.
        EXPECT_EQ(rec.Errors, std::vector<std::string>{c.JobError}) << c.Name;
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.Name;
        EXPECT_EQ(ReadBytes(in), before) << c.Name;
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Memory

constexpr uint32_t kBigW = 20000, kBigH = 15000;

// A 20000 x 15000 RGB TIFF in LZW tiles of 256 x 256. One tile is compressed by the TIFF library
// and its bytes written for every tile, which keeps the making fast.
void WriteBigTiledTiff(const fs::path& path)
{
    // A side file holds a single compressed tile. Its bytes are copied and the side file removed.
    const fs::path one = path.string() + ".one.tif";
    TPixels tile{256, 256, 3, 8, {}};
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                tile.Samples.push_back(uint16_t((x + y * 2 + c * 50) & 255));
    WriteTiffLayout(one, tile, Tiles(256, 256, COMPRESSION_LZW));
    TIFF* src = TIFFOpen(one.c_str(), "r");
    ASSERT_NE(src, nullptr);
    // The compressed size of tile 0, so the buffer holds its raw, still-encoded bytes.
    std::vector<uint8_t> raw(size_t(TIFFGetStrileByteCount(src, 0)));
    ASSERT_EQ(TIFFReadRawTile(src, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
    TIFFClose(src);
    fs::remove(one);

    // The big file is then written with every tile holding the same compressed bytes.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kBigW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kBigH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 256u);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 256u);
    // Every tile is a full 256 × 256 in the file, so one compressed tile fits each slot. That
    // makes ceil(20000/256) × ceil(15000/256) = 79 × 59 = 4661 tiles.
    for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
        ASSERT_EQ(TIFFWriteRawTile(t, i, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
    TIFFClose(t);
}

// A 20000 x 15000 grey JPEG or PNG, written a row at a time.
void WriteBigGrey(const fs::path& path, bool png)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One row buffer is refilled and reused for each line of both writers.
    std::vector<uint8_t> row(kBigW);
    if (png) {
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_init_io(p, f);
        // Compression level 1 and no filtering keep writing 300 million pixels fast.
        png_set_compression_level(p, 1);
        png_set_filter(p, 0, PNG_FILTER_NONE);
        png_set_IHDR(p, info, kBigW, kBigH, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(p, info);
        for (uint32_t y = 0; y < kBigH; ++y) {
            for (uint32_t x = 0; x < kBigW; ++x)
                row[x] = uint8_t((x + y) >> 4);
            png_write_row(p, row.data());
        }
        png_write_end(p, info);
        png_destroy_write_struct(&p, &info);
    } else {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = kBigW;
        c.image_height = kBigH;
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 50, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (uint32_t y = 0; y < kBigH; ++y) {
            for (uint32_t x = 0; x < kBigW; ++x)
                row[x] = uint8_t((x + y) >> 4);
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&c, rows, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    std::fclose(f);
}

// Converting a 900 MB image of each kind takes a band of lines: one row of tiles for a tiled
// TIFF, a few lines for JPEG, PNG and a TIFF whose one strip holds the whole image.
TEST(Readers, MemoryIsABandWhateverTheKind)
{
    TTempDir dir;
    // 16 MiB for stream buffers and a handful of lines. Each limit below is measured against this.
    const uint64_t lines = 16ull << 20;                   // stream buffers and a few lines
    // One row of 256-line tiles at 3 bytes per pixel: 20000 × 3 × 256 = 15,360,000 bytes.
    const uint64_t tileRow = uint64_t(kBigW) * 3 * 256;  // 15 MB
    struct TBig {
        const char* Name;
        std::function<void(const fs::path&)> Make;
        uint64_t Limit;
    };
    const TBig cases[] = {
        {"tiled.tif", WriteBigTiledTiff, tileRow + lines},
        {"big.jpg", [](const fs::path& p) { WriteBigGrey(p, false); }, lines},
        {"big.png", [](const fs::path& p) { WriteBigGrey(p, true); }, lines},
        // grey noise in a single LZW strip of 48 MB, which must not be read whole
        {"strip.tif", [](const fs::path& p) {
             TIFF* t = TIFFOpen(p.c_str(), "w");
             ASSERT_NE(t, nullptr);
             TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8000u);
             TIFFSetField(t, TIFFTAG_IMAGELENGTH, 6000u);
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
             TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
             TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 6000u);
             std::vector<uint8_t> row(8000);
             // A linear congruential generator makes the noise, each sample taking the top byte of
             // the state. Noise barely compresses, so the one strip stays about 48 MB decoded and
             // large on disk.
             uint32_t state = 1;
             for (uint32_t y = 0; y < 6000; ++y) {
                 for (auto& v : row)
                     v = uint8_t((state = state * 1103515245u + 12345u) >> 24);
                 ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
             }
             TIFFClose(t);
         }, lines},
    };
    for (const TBig& c : cases) {
        const fs::path in = dir / c.Name;
        c.Make(in);
        const fs::path out = dir / "out";
        fs::create_directories(out);
        // A negative result means the measurement failed. The growth is in KiB and is compared in
        // bytes against the case's limit.
        const long kib = ChildPeakGrowthKiB(in, RAW, out);
        ASSERT_GE(kib, 0) << c.Name;
        EXPECT_LT(uint64_t(kib) * 1024, c.Limit) << c.Name;
        // every line was converted: the RAW file is whole
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        ASSERT_TRUE(Probe(om, in));
        // The RAW output is named after the input's base name and its size, as in
        // big_20000X15000.raw.
        const std::string raw = (out / (BaseNameOf(in.string()) + "_" + std::to_string(om.InInfo.Width) + "X" +
                                        std::to_string(om.InInfo.Height) + ".raw")).string();
        // A whole file holds 3 bytes per pixel. That means grey input too comes out as 8-bit RGB,
        // and no line was dropped.
        EXPECT_EQ(fs::file_size(raw), uint64_t(om.InInfo.Width) * om.InInfo.Height * 3) << c.Name;
        fs::remove_all(out);
        fs::remove(in);
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Merge

// Tiles of any readable kind merge into the image they were cut from.
TEST(Readers, MergeTakesTilesOfEveryKind)
{
    const TPixels src = Stored(50, 30, 3, 16);
    const TPixels grey = Stored(50, 30, 1, 8);
    struct TKind {
        const char* Ext;
        // A reference to the test's own image, which outlives the array.
        const TPixels& Image;
        std::function<void(const fs::path&, const TPixels&)> Write;
    };
    const TKind kinds[] = {
        {"png", src, [](const fs::path& p, const TPixels& t) { WritePng(p, t, {PNG_COLOR_TYPE_RGB}); }},
        {"tif", grey, [](const fs::path& p, const TPixels& t) { WriteTiffLayout(p, t, With(kGrey, [](auto& l) { l.TileWidth = l.TileHeight = 16; })); }},
    };
    TScriptedDialogs dialogs;
    for (const TKind& k : kinds) {
        TTempDir dir;
        std::vector<std::string> list;
        for (uint32_t r = 1; r <= 2; ++r)
            for (uint32_t c = 1; c <= 3; ++c) {
                // Columns 1 and 2 are 20 pixels wide and column 3 is 10, making 50. Two rows of 15
                // make 30. Every name still says 20X15.
                const uint32_t w = c < 3 ? 20 : 10, h = 15;
                const std::string name = "img_20X15_x" + std::to_string(c) + "y" + std::to_string(r) + "." + k.Ext;
                k.Write(dir / name, Crop(k.Image, (c - 1) * 20, (r - 1) * 15, w, h));
                list.push_back((dir / name).string());
            }
        fs::create_directories(dir / "out");
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        om.OutInfo.ImageType = TIF;
        // Three columns by two rows, merged into one TIF.
        om.MergeTiles(3, 2, list, (dir / "out").string() + "/", "");
        ASSERT_FALSE(om.Aborted) << k.Ext << (rec.Errors.empty() ? "" : rec.Errors[0]);
        TPixels want = k.Image;
        // The expected grey image is widened to RGB by repeating each sample three times, at 8
        // bits.
        if (want.Channels == 1) {  // grey comes out as RGB
            want = TPixels{grey.Width, grey.Height, 3, 8, {}};
            for (uint16_t v : grey.Samples)
                want.Samples.insert(want.Samples.end(), {v, v, v});
        }
        EXPECT_EQ(ReadImage(dir / "out/img.tif"), want) << k.Ext;
    }
}

}  // namespace
