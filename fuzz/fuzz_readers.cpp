// The readers of JPEG, PNG and the converted TIFF layouts on arbitrary bytes: the file is named
// after its signature (JPEG, PNG, else TIFF), probed, and converted when accepted. Whatever the
// headers claim, the probe refuses or describes, and a convert reads every line inside its
// buffers and ends, with or without a read error.
#include "fuzz/FuzzSupport.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>

using namespace ombrix;
using namespace ombrix::fuzz;

namespace {

// Every seed is 19 by 13 pixels, so 16 by 16 tiles cover it with 2 tiles across and 1 down, and
// 4-row strips cover it with 4 strips, the last holding 1 row.
constexpr uint32_t kW = 19, kH = 13;

// A fixed pattern that wraps modulo 256 through the uint8_t cast; for example x=1, y=1, c=0 gives
// 13+29 = 42.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * 13 + y * 29 + c * 71); }

// Encodes a kW by kH picture one scanline at a time into a scratch file, then returns that file's
// bytes; components must match the channel count of space.
TBytes MakeJpeg(J_COLOR_SPACE space, int components, bool progressive)
{
    const std::string path = Scratch() + "seed.jpg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Samples are interleaved per pixel, so an RGB row holds 19*3 = 57 bytes.
    std::vector<uint8_t> row(size_t(kW) * components);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x)
            for (int k = 0; k < components; ++k)
                row[size_t(x) * components + k] = Sample(x, y, uint32_t(k));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return ReadFile(path);
}

TBytes MakePng(int colourType, int depth, bool interlaced, bool transparency)
{
    const std::string path = Scratch() + "seed.png";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // Adam7 interlacing is chosen here; png_write_image below handles the passes on its own.
    png_set_IHDR(png, info, kW, kH, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Four palette entries; with tRNS only the first two get alpha (0 and 128), and the others
    // stay opaque.
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_byte alphas[2] = {0, 128};
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
        if (transparency)
            png_set_tRNS(png, info, alphas, 2, nullptr);
    } else if (transparency) {
        // For grey and RGB images, tRNS names a single colour as transparent; the zeroed value
        // makes it black or grey 0.
        png_color_16 value{};
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    // rowBytes is read after png_write_info, so it reflects depth and channels; for example 1-bit
    // grey gives 3 bytes for 19 pixels, and 16-bit RGBA gives 19*8 = 152.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<uint8_t>> rows(kH, std::vector<uint8_t>(rowBytes));
    std::vector<png_bytep> pointers;
    for (uint32_t y = 0; y < kH; ++y) {
        for (size_t i = 0; i < rowBytes; ++i)
            rows[y][i] = colourType == PNG_COLOR_TYPE_PALETTE && depth == 8 ? uint8_t(i % 4)
                                                                              : Sample(uint32_t(i), y, uint32_t(channels));
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());  // all seven passes of an interlaced image
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ReadFile(path);
}

// TIFF layouts the TIFF seeds of fuzz_tiff do not cover.
TBytes MakeOddTiff(uint16_t photometric, uint16_t bits, uint16_t spp, uint16_t compression, uint16_t extra,
                   bool tiled, bool separate)
{
    const std::string path = Scratch() + "seed.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (extra)
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // A colour map has 2^bits entries per channel (256 at 8 bits); i*4099 wraps in uint16_t, and
    // the same table serves red, green and blue.
    std::vector<uint16_t> map(size_t(1) << bits);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint16_t(i * 4099);
    if (photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // A separate layout writes each sample plane in its own pass over all rows; a contiguous
    // layout writes one pass.
    const uint32_t planes = separate ? spp : 1;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        // One tile pattern is written to every tile; TIFFNumberOfTiles counts the tiles of all
        // planes, so the 4-sample planar seed writes 2*4 = 8 tiles.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
        for (size_t i = 0; i < tile.size(); ++i)
            tile[i] = Sample(uint32_t(i), 0, 0);
        for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            TIFFWriteEncodedTile(t, i, tile.data(), tmsize_t(tile.size()));
    } else {
        // 16 rows per strip put all 13 YCbCr rows in one JPEG strip; the other layouts get 4-row
        // strips.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, photometric == PHOTOMETRIC_YCBCR ? 16u : 4u);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)) + 16);
        for (uint32_t s = 0; s < planes; ++s)
            for (uint32_t y = 0; y < kH; ++y) {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = Sample(uint32_t(i), y, s);
                // s is the sample plane, which is always 0 for contiguous layouts.
                TIFFWriteScanline(t, row.data(), y, uint16_t(s));
            }
    }
    TIFFClose(t);
    return ReadFile(path);
}

}  // namespace

void OmbrixFuzzSeeds()
{
    int n = 0;
    // The counter is shared across kinds, so the names run jpeg0 to jpeg3, png4 to png12 and
    // tiff13 to tiff19, and none repeats.
    auto seed = [&n](const char* kind, const TBytes& b) { EmitSeed(kind + std::to_string(n++), b); };
    seed("jpeg", MakeJpeg(JCS_GRAYSCALE, 1, false));
    seed("jpeg", MakeJpeg(JCS_RGB, 3, false));
    seed("jpeg", MakeJpeg(JCS_RGB, 3, true));
    seed("jpeg", MakeJpeg(JCS_CMYK, 4, false));
    for (int depth : {1, 4, 8, 16})
        seed("png", MakePng(PNG_COLOR_TYPE_GRAY, depth, false, depth == 8));
    seed("png", MakePng(PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false));
    seed("png", MakePng(PNG_COLOR_TYPE_RGB, 8, true, true));
    seed("png", MakePng(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false));
    seed("png", MakePng(PNG_COLOR_TYPE_PALETTE, 8, false, true));
    seed("png", MakePng(PNG_COLOR_TYPE_PALETTE, 2, true, false));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_LZW, 0, false, false));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, 0, false, false));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_MINISBLACK, 16, 2, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, true, false));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_RGB, 8, 4, COMPRESSION_ADOBE_DEFLATE, EXTRASAMPLE_ASSOCALPHA, false, false));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_RGB, 16, 4, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, true, true));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_RGB, 8, 3, COMPRESSION_PACKBITS, 0, false, true));
    seed("tiff", MakeOddTiff(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG, 0, false, false));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The extension follows the leading bytes: FF D8 for JPEG, 0x89 "PNG" for PNG, and anything
    // else, including inputs too short to test, is named a TIFF.
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    const bool png = size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    // Every run reuses the same scratch names, and each run's WriteFile replaces the previous
    // input.
    const std::string path = Scratch() + (jpeg ? "in.jpg" : png ? "in.png" : "in.tif");
    WriteFile(path, data, size);
    TOmbrix om;
    om.Boxes = &Silent();
    om.Init();
    om.InInfo = TFileInfo{};
    om.InInfo.FileName = path;
    om.ProbeFile(false);
    // The kind and crop come from the file's size, so that its bytes stay as they are.
    const size_t pick = size / 3;
    // For example, size 21 gives pick 7: 7%3 = 1 selects RAW, and since 7 is odd the crop argument
    // is 7. Size 30 gives pick 10, which selects RAW with crop 0.
    ConvertProbed(om, pick % 3 == 0 ? KRO4 : pick % 3 == 1 ? RAW : TIF, false, uint32_t(pick % 2 ? pick : 0));
    return 0;
}
