// The base layer: raw tiles written by split are read back, reduced to 8 bits and encoded as the
// viewer's JPEG or PNG tiles, then deleted.
#include "viewer/webViewer.h"

#include "engine/OmbrixUtils.h"
#include "viewer/ViewerMessages.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ombrix {

namespace {

namespace fs = std::filesystem;

struct TJpegError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

void JpegSilence(j_common_ptr) {}

// Baseline JPEG of an RGB image at the given quality; the encoder's other defaults.
// No object with a destructor may live in this frame: libjpeg leaves by longjmp.
[[nodiscard]] bool EncodeJpeg(std::FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height,
                              int quality) noexcept
{
    jpeg_compress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegErrorExit;
    err.Mgr.output_message = JpegSilence;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngSilence(png_structp, png_const_charp) {}

// 8-bit RGB PNG, not interlaced, the Sub filter on every row, zlib at the given level.
// No object with a destructor may live in this frame: libpng leaves by longjmp.
[[nodiscard]] bool EncodePng(std::FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height,
                             int level) noexcept
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngSilence);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    const size_t rowBytes = size_t(width) * 3;
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the encoded tile; a tile that fails half-way is removed so no broken file is served.
[[nodiscard]] bool WriteTileFile(const std::string& dest, bool asPng, const std::vector<uint8_t>& rgb,
                                 uint32_t width, uint32_t height, uint8_t jpgQuality, uint8_t pngCompression)
{
    bool ok = false;
    {
        TFilePtr out(std::fopen(dest.c_str(), "wb"));
        if (!out)
            return false;
        ok = asPng ? EncodePng(out.get(), rgb.data(), width, height, pngCompression > 9 ? 9 : pngCompression)
                   : EncodeJpeg(out.get(), rgb.data(), width, height, jpgQuality);
        ok = ok && std::fflush(out.get()) == 0 && !std::ferror(out.get());
        // fclose reports the last buffered bytes that could not be written.
        ok = std::fclose(out.release()) == 0 && ok;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(dest, ec);
    }
    return ok;
}

}  // namespace

bool ConvertRawTile(const std::string& source, bool asPng, const std::string& dest, uint16_t width,
                    uint16_t height, uint8_t jpgQuality, uint8_t pngCompression, bool is16Bit)
{
    if (width == 0 || height == 0)
        return false;
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> rgb(rowBytes * height);
    {
        TFilePtr in(std::fopen(source.c_str(), "rb"));
        if (!in)
            throw std::runtime_error(msg::CannotOpenFile + source);
        // 8-bit rows follow one another with nothing between them: one read takes the whole tile.
        // A short raw tile is kept for the user to look at.
        if (!is16Bit) {
            if (std::fread(rgb.data(), 1, rgb.size(), in.get()) != rgb.size())
                return false;
        } else {
            // A 16-bit row is width x 6 bytes, least significant byte first: the high byte is the odd one.
            std::vector<uint8_t> row(rowBytes * 2);
            for (uint32_t y = 0; y < height; ++y) {
                if (std::fread(row.data(), 1, row.size(), in.get()) != row.size())
                    return false;
                uint8_t* target = rgb.data() + y * rowBytes;
                for (size_t i = 0; i < rowBytes; ++i)
                    target[i] = row[2 * i + 1];
            }
        }
    }
    if (!WriteTileFile(dest, asPng, rgb, width, height, jpgQuality, pngCompression))
        return false;
    std::error_code ec;
    fs::remove(source, ec);
    return true;
}

void ConvertBaseTiles(TOmbrix& om, const TTileGrid& grid, const std::string& folder, bool panoJs,
                      const std::string& ext, const TViewerParams& p)
{
    const bool asPng = !panoJs && p.Png;
    const bool is16Bit = om.InInfo.Bits == 16;
    om.DoShowStatus(msg::TilesConversion);
    om.DoShowProgress(static_cast<int32_t>(grid.Names.size()),
                      msg::ConvertingTilesInto + UpperCase(panoJs ? "jpg" : ext));
    for (size_t i = 0; i < grid.Names.size(); ++i) {
        // Names run row by row; columns and rows of the viewer count from 0.
        const auto col = static_cast<int32_t>(i % grid.Cols);
        const auto row = static_cast<int32_t>(i / grid.Cols);
        const uint32_t width = grid.WidthOf(uint32_t(col) + 1);
        const uint32_t height = grid.HeightOf(uint32_t(row) + 1);
        std::string dest = folder;
        if (panoJs)
            dest.append("00000_").append(ZeroPad(col, 5)).append("_").append(ZeroPad(row, 5)).append(".jpg");
        else
            dest.append(std::to_string(col)).append("_").append(std::to_string(row)).append(".").append(ext);
        if (!ConvertRawTile(grid.Names[i], asPng, dest, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                            p.JpgQuality, panoJs ? 0 : p.PngCompression, is16Bit)) {
            om.DoShowError(msg::CannotWriteTile + dest);
            om.Aborted = true;
        }
        om.DoUpdateProgress(static_cast<int32_t>(i + 1));
        if (om.Aborted)
            break;
    }
}

}  // namespace ombrix
