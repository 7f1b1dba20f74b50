// JPEG (libjpeg) and PNG (libpng) loading and saving of image buffers.
//
// Both libraries report errors by longjmp. Every call that can fail sits in a small function
// that sets the jump target and returns false when it was taken; no object with a destructor
// lives in such a frame.
#include "image/ImageCodecs.h"

#include "engine/Handles.h"
#include "engine/OmbrixUtils.h"
#include "image/PngRows.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace ombrix {

namespace {

// Removes a file being written unless Commit() ran.
class TPartialFile {
public:
    explicit TPartialFile(std::string name) : name_(std::move(name)) {}
    ~TPartialFile()
    {
        if (!committed_)
            std::remove(name_.c_str());
    }
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;
    void Commit() noexcept { committed_ = true; }

private:
    std::string name_;
    bool committed_ = false;
};

// TImageData's sides are signed 32-bit.
constexpr uint32_t kMaxImageSide = 0x7FFFFFFFu;

bool HasJpegExtension(const std::string& ext)
{
    return ext == ".JPG" || ext == ".JPEG" || ext == ".JFIF" || ext == ".JPE" || ext == ".JIF";
}

bool JpegSignature(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool PngSignature(const uint8_t* b, size_t n) { return n >= 8 && png_sig_cmp(b, 0, 8) == 0; }

// One row in 8-bit RGB: the row itself for format 87, each 16-bit sample rounded for format 90.
const uint8_t* RowAs8Bit(const TImageData& image, int32_t y, std::vector<uint8_t>& scratch)
{
    const size_t samples = size_t(image.Width) * 3;
    if (image.Format == ifR8G8B8)
        return image.Bits + size_t(y) * samples;
    const uint8_t* row = image.Bits + size_t(y) * samples * 2;
    scratch.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        scratch[i] = uint8_t(((uint32_t(row[2 * i]) | (uint32_t(row[2 * i + 1]) << 8)) + 128) / 257);
    return scratch.data();
}

// ---- JPEG ----------------------------------------------------------------------------------

struct TJpegError {
    jpeg_error_mgr Mgr;  // first: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

// Nothing goes to stderr. Warnings (level -1) are counted: a truncated or corrupt stream only
// warns, padding the picture with grey, and is refused by the loader.
void JpegQuiet(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void JpegInitError(TJpegError& err)
{
    jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegErrorExit;
    err.Mgr.emit_message = JpegQuiet;
}

TJpegError& JpegErr(j_common_ptr cinfo) { return *reinterpret_cast<TJpegError*>(cinfo->err); }

[[nodiscard]] bool JpegCreateDecompress(jpeg_decompress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    jpeg_create_decompress(cinfo);
    return true;
}

[[nodiscard]] bool JpegReadHeader(jpeg_decompress_struct* cinfo, std::FILE* file) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    jpeg_stdio_src(cinfo, file);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // Grey and colour images come out as RGB; CMYK has no conversion here and fails below.
    cinfo->out_color_space = JCS_RGB;
    return true;
}

[[nodiscard]] bool JpegStartDecompress(jpeg_decompress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    return jpeg_start_decompress(cinfo) == TRUE;
}

[[nodiscard]] bool JpegReadRow(jpeg_decompress_struct* cinfo, uint8_t* row) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(cinfo, rows, 1) == 1;
}

void JpegDestroy(j_common_ptr cinfo) noexcept
{
    // jpeg_destroy reports no errors, but keep a jump target in case a build of the library does.
    if (setjmp(JpegErr(cinfo).Jump))
        return;
    jpeg_destroy(cinfo);
}

[[nodiscard]] bool JpegCreateCompress(jpeg_compress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    jpeg_create_compress(cinfo);
    return true;
}

// Owns a compressor or decompressor from its creation; the error manager must outlive it.
template <class TInfo, bool (*Create)(TInfo*) noexcept>
struct TJpegOwner {
    TJpegError Err;
    TInfo Info;
    bool Created = false;
    TJpegOwner()
    {
        std::memset(&Info, 0, sizeof Info);
        JpegInitError(Err);
        Info.err = &Err.Mgr;
        Created = Create(&Info);
    }
    ~TJpegOwner()
    {
        if (Created)
            JpegDestroy(reinterpret_cast<j_common_ptr>(&Info));
    }
    TJpegOwner(const TJpegOwner&) = delete;
    TJpegOwner& operator=(const TJpegOwner&) = delete;
};
using TJpegReader = TJpegOwner<jpeg_decompress_struct, JpegCreateDecompress>;
using TJpegWriter = TJpegOwner<jpeg_compress_struct, JpegCreateCompress>;

bool LoadJpeg(std::FILE* file, TImageData& image)
{
    TJpegReader r;
    if (!r.Created || !JpegReadHeader(&r.Info, file) || !JpegStartDecompress(&r.Info))
        return false;
    if (r.Info.output_components != 3 || r.Info.output_width > kMaxImageSide || r.Info.output_height > kMaxImageSide)
        return false;
    if (!AllocImageData(int32_t(r.Info.output_width), int32_t(r.Info.output_height), ifR8G8B8, image))
        return false;
    const size_t rowBytes = size_t(image.Width) * 3;
    for (int32_t y = 0; y < image.Height; ++y)
        if (!JpegReadRow(&r.Info, image.Bits + size_t(y) * rowBytes)) {
            ReleaseImageData(image);
            return false;
        }
    if (r.Err.Mgr.num_warnings > 0) {
        ReleaseImageData(image);
        return false;
    }
    // The rest of the stream (trailing markers) is not needed.
    return true;
}

[[nodiscard]] bool JpegStartCompress(jpeg_compress_struct* cinfo, std::FILE* file, uint32_t width,
                                     uint32_t height, int quality) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);  // baseline: no progressive script is set
    jpeg_start_compress(cinfo, TRUE);
    return true;
}

[[nodiscard]] bool JpegWriteRow(jpeg_compress_struct* cinfo, const uint8_t* row) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    JSAMPROW rows[1] = {const_cast<uint8_t*>(row)};
    return jpeg_write_scanlines(cinfo, rows, 1) == 1;
}

[[nodiscard]] bool JpegFinishCompress(jpeg_compress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(reinterpret_cast<j_common_ptr>(cinfo)).Jump))
        return false;
    jpeg_finish_compress(cinfo);
    return true;
}

bool SaveJpeg(std::FILE* file, const TImageData& image, int quality)
{
    TJpegWriter w;
    if (!w.Created || !JpegStartCompress(&w.Info, file, uint32_t(image.Width), uint32_t(image.Height), quality))
        return false;
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < image.Height; ++y)
        if (!JpegWriteRow(&w.Info, RowAs8Bit(image, y, scratch)))
            return false;
    return JpegFinishCompress(&w.Info);
}

// ---- PNG -----------------------------------------------------------------------------------

[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);  // quietly: the caller sees false
}

void PngWarning(png_structp, png_const_charp) {}

void DestroyPngRead(png_structpp png, png_infopp info) { png_destroy_read_struct(png, info, nullptr); }
void DestroyPngWrite(png_structpp png, png_infopp info) { png_destroy_write_struct(png, info); }

// Owns a read or write struct and its info struct from their creation.
template <auto Create, auto Destroy>
struct TPngOwner {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPngOwner()
    {
        Png = Create(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (Png)
            Info = png_create_info_struct(Png);
    }
    ~TPngOwner()
    {
        if (Png)
            Destroy(&Png, Info ? &Info : nullptr);
    }
    TPngOwner(const TPngOwner&) = delete;
    TPngOwner& operator=(const TPngOwner&) = delete;
};
using TPngReader = TPngOwner<png_create_read_struct, DestroyPngRead>;
using TPngWriter = TPngOwner<png_create_write_struct, DestroyPngWrite>;

// Reads the header and sets up the conversions to 8-bit RGB.
[[nodiscard]] bool PngReadHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32& width,
                                 png_uint_32& height) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);      // palette and low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return png_get_channels(png, info) == 3 && png_get_bit_depth(png, info) == 8;
}

[[nodiscard]] bool PngReadImage(png_structp png, png_bytepp rows) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

bool LoadPng(std::FILE* file, TImageData& image)
{
    TPngReader r;
    if (!r.Info)
        return false;
    png_uint_32 width = 0, height = 0;
    if (!PngReadHeader(r.Png, r.Info, file, width, height) || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    if (!AllocImageData(int32_t(width), int32_t(height), ifR8G8B8, image))
        return false;
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.Bits + size_t(y) * size_t(width) * 3;
    if (!PngReadImage(r.Png, rows.data())) {
        ReleaseImageData(image);
        return false;
    }
    return true;
}

[[nodiscard]] bool PngWriteHeader(png_structp png, png_infop info, std::FILE* file, const TImageData& image,
                                  const TEncodeOptions& options) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // Format 90 keeps its 16 bits; PNG stores them most significant byte first.
    const int depth = image.Format == ifR16G16B16 ? 16 : 8;
    png_set_IHDR(png, info, png_uint_32(image.Width), png_uint_32(image.Height), depth, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, options.PngFilter == TPngFilter::Sub ? PNG_FILTER_SUB : PNG_FILTER_PAETH);
    png_set_compression_level(png, options.PngLevel < 0 ? 0 : options.PngLevel > 9 ? 9 : options.PngLevel);
    if (options.PngStrategy == TPngStrategy::Filtered)
        png_set_compression_strategy(png, Z_FILTERED);
    png_write_info(png, info);
    if (depth == 16)
        png_set_swap(png);
    return true;
}

bool SavePng(std::FILE* file, const TImageData& image, const TEncodeOptions& options)
{
    TPngWriter w;
    if (!w.Info || !PngWriteHeader(w.Png, w.Info, file, image, options))
        return false;
    const size_t rowBytes = size_t(image.Width) * size_t(FormatBytes(image.Format));
    for (int32_t y = 0; y < image.Height; ++y)
        if (!PngWriteRow(w.Png, image.Bits + size_t(y) * rowBytes))
            return false;
    return PngWriteEnd(w.Png, w.Info);
}

}  // namespace

bool LoadEncodedImage(const std::string& fileName, TImageData& image)
{
    TFilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        return false;
    uint8_t head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, file.get());
    const bool jpeg = JpegSignature(head, n), png = PngSignature(head, n);
    // A codec that claims the extension and accepts the signature first, then any that accepts it.
    const std::string ext = UpperExtension(fileName);
    bool asJpeg = false;
    if (HasJpegExtension(ext) && jpeg)
        asJpeg = true;
    else if (ext == ".PNG" && png)
        asJpeg = false;
    else if (jpeg || png)
        asJpeg = jpeg;
    else
        return false;  // the record stays as it was

    ReleaseImageData(image);
    std::rewind(file.get());
    return asJpeg ? LoadJpeg(file.get(), image) : LoadPng(file.get(), image);
}

bool SaveEncodedImage(const std::string& fileName, const TImageData& image, TCodec codec,
                      const TEncodeOptions& options)
{
    if (!IsValidImage(image))
        return false;
    TFilePtr file(std::fopen(fileName.c_str(), "wb"));
    if (!file)
        return false;  // nothing of ours to remove: an existing file there stays
    TPartialFile guard(fileName);
    bool ok = codec == TCodec::Jpeg ? SaveJpeg(file.get(), image, options.JpegQuality)
                                    : SavePng(file.get(), image, options);
    ok = ok && !std::ferror(file.get());
    // Closed here, before the guard may remove it; the last buffered bytes are written now.
    if (std::fclose(file.release()) != 0)
        ok = false;
    if (!ok)
        return false;
    guard.Commit();
    return true;
}

bool SaveEncodedImage(const std::string& fileName, const TImageData& image)
{
    const std::string ext = UpperExtension(fileName);
    if (HasJpegExtension(ext))
        return SaveEncodedImage(fileName, image, TCodec::Jpeg, TEncodeOptions{});
    if (ext == ".PNG")
        return SaveEncodedImage(fileName, image, TCodec::Png, TEncodeOptions{});
    return false;
}

}  // namespace ombrix
