// JPEG (libjpeg) and PNG (libpng) outputs written line by line.
//
// Both libraries report errors by longjmp. Every call that can fail sits in a small function
// that sets the jump target and returns false when it was taken; no object with a destructor
// lives in such a frame.
#include "engine/WriteJpegPng.h"

#include "engine/BandPipe.h"
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "image/PngRows.h"

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace ombrix {

namespace {

static_assert(kMaxSide <= PNG_UINT_31_MAX, "a PNG side is at most 2^31 - 1");

// The system's words for a write that failed inside a library, when it set errno.
std::string SystemReason(int err, const char* otherwise)
{
    return err != 0 ? std::string(std::strerror(err)) : std::string(otherwise);
}

// A resolution value in pixels per unit, rounded, within [1, max].
uint32_t Density(double value, double max)
{
    const double r = std::round(value);
    return r < 1 ? 1u : r > max ? uint32_t(max) : uint32_t(r);
}

// ---- JPEG ----------------------------------------------------------------------------------

// libjpeg's ICC markers carry at most 65,519 bytes each, numbered in one byte.
constexpr size_t kMaxJpegIccBytes = size_t(255) * 65'519;

struct TJpegError {
    jpeg_error_mgr Mgr;  // first: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
    char Text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    cinfo->err->format_message(cinfo, err->Text);
    std::longjmp(err->Jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

TJpegError& JpegErr(jpeg_compress_struct* cinfo) { return *reinterpret_cast<TJpegError*>(cinfo->err); }

[[nodiscard]] bool JpegCreate(jpeg_compress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(cinfo).Jump))
        return false;
    jpeg_create_compress(cinfo);
    return true;
}

[[nodiscard]] bool JpegStart(jpeg_compress_struct* cinfo, std::FILE* file, const TEncodedLayout& layout,
                             const TImageMeta* meta) noexcept
{
    if (setjmp(JpegErr(cinfo).Jump))
        return false;
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = layout.Width;
    cinfo->image_height = layout.Height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, layout.JpegQuality, TRUE);
    // The JFIF header's density: dots per inch, per centimetre, or only the pixels' aspect.
    const bool has = meta->HasResolution;
    const double x = has ? meta->XResolution : kDefaultOutputDpi;
    const double y = has ? meta->YResolution : kDefaultOutputDpi;
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = !has || meta->ResolutionUnit == 2 ? 1 : meta->ResolutionUnit == 3 ? 2 : 0;
    cinfo->X_density = static_cast<UINT16>(Density(x, 65535));
    cinfo->Y_density = static_cast<UINT16>(Density(y, 65535));
    jpeg_start_compress(cinfo, TRUE);
    // The profile goes into APP2 markers, split as the ICC's own convention says.
    if (!meta->IccProfile.empty() && meta->IccProfile.size() <= kMaxJpegIccBytes)
        jpeg_write_icc_profile(cinfo, meta->IccProfile.data(), static_cast<unsigned int>(meta->IccProfile.size()));
    return true;
}

[[nodiscard]] bool JpegWriteRows(jpeg_compress_struct* cinfo, JSAMPARRAY rows, uint32_t count) noexcept
{
    if (setjmp(JpegErr(cinfo).Jump))
        return false;
    return jpeg_write_scanlines(cinfo, rows, count) == count;
}

[[nodiscard]] bool JpegFinish(jpeg_compress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(cinfo).Jump))
        return false;
    jpeg_finish_compress(cinfo);
    return true;
}

void JpegDestroy(jpeg_compress_struct* cinfo) noexcept
{
    if (setjmp(JpegErr(cinfo).Jump))
        return;
    jpeg_destroy_compress(cinfo);
}

// Lines are compressed in bands of kJpegBandLines, a row of 16x16 blocks. With a second thread
// the engine fills the next bands, a few at most, while that thread compresses and writes the
// ones before; without, each band is compressed once it is full.
constexpr uint32_t kJpegBandLines = 16;
constexpr unsigned kJpegPipeBands = 4;

class TJpegLineWriter final : public TEncodedLineWriter {
public:
    TJpegLineWriter(std::FILE* file, const TEncodedLayout& layout)
        : file_(file), bits_(layout.Bits)
    {
        height_ = layout.Height;
        std::memset(&info_, 0, sizeof info_);
        jpeg_std_error(&err_.Mgr);
        err_.Mgr.error_exit = JpegErrorExit;
        err_.Mgr.emit_message = JpegQuiet;
        info_.err = &err_.Mgr;
        created_ = JpegCreate(&info_);
    }
    ~TJpegLineWriter() override
    {
        // A stopped job leaves the bands in flight: the second thread ends before the library's
        // state goes.
        pipe_.Stop();
        worker_.Join();
        if (created_)
            JpegDestroy(&info_);
    }
    TJpegLineWriter(const TJpegLineWriter&) = delete;
    TJpegLineWriter& operator=(const TJpegLineWriter&) = delete;

    bool Start(const TEncodedLayout& layout, const TImageMeta& meta)
    {
        if (!created_) {
            reason_ = "The JPEG library could not start";
            return false;
        }
        lineBytes_ = size_t(layout.Width) * 3;
        const bool threaded = worker_.Claim();
        if (!pipe_.Init(lineBytes_ * kJpegBandLines, threaded ? kJpegPipeBands : 1)) {
            reason_ = std::strerror(ENOMEM);
            return false;
        }
        errno = 0;
        if (!JpegStart(&info_, file_, layout, &meta))
            return Failed(errno);
        if (threaded)
            worker_.Start([this] { Consume(); });
        return true;
    }

    bool WriteLine(const uint8_t* line) override
    {
        if (rows_ >= height_)
            return false;
        if (!band_ && !(band_ = pipe_.Empty()))
            return WorkerFailed();
        uint8_t* target = band_ + size_t(bandLines_) * lineBytes_;
        if (bits_ == 16) {
            // The high byte of each sample, which follows its low byte in the line.
            for (size_t i = 0; i < lineBytes_; ++i)
                target[i] = line[2 * i + 1];
        } else {
            std::memcpy(target, line, lineBytes_);
        }
        ++rows_;
        if (++bandLines_ == kJpegBandLines || rows_ == height_)
            return PutBand();
        return true;
    }

    bool Finish() override
    {
        if (!Complete())
            return false;
        if (worker_.Running()) {
            pipe_.End();
            worker_.Join();
        }
        // The library's state is undefined after an error: it is never called again.
        if (failed_)
            return WorkerFailed();
        errno = 0;
        return JpegFinish(&info_) || Failed(errno);
    }

private:
    bool PutBand()
    {
        pipe_.Put(bandLines_);
        band_ = nullptr;
        bandLines_ = 0;
        return worker_.Running() || CompressOne();
    }

    // Compresses the next full band; false when there is none or the library failed.
    bool CompressOne()
    {
        uint32_t lines = 0;
        const uint8_t* band = pipe_.Full(lines);
        if (!band)
            return false;
        JSAMPROW rows[kJpegBandLines];
        for (uint32_t i = 0; i < lines; ++i)
            rows[i] = const_cast<uint8_t*>(band) + i * lineBytes_;
        errno = 0;
        if (!JpegWriteRows(&info_, rows, lines)) {
            Failed(errno);
            failed_ = true;
            pipe_.Stop();
            return false;
        }
        pipe_.Release();
        return true;
    }

    // The second thread: every band until the last, a failure or a stop.
    void Consume()
    {
        while (CompressOne()) {
        }
    }

    // The reason the second thread stopped with; it is read only once the thread stopped.
    bool WorkerFailed()
    {
        if (worker_.Running()) {
            pipe_.Stop();
            worker_.Join();
        }
        if (reason_.empty())
            reason_ = "The JPEG library failed";
        return false;
    }

    bool Failed(int err)
    {
        reason_ = SystemReason(err, err_.Text[0] ? err_.Text : "The JPEG library failed");
        return false;
    }

    std::FILE* file_;
    uint8_t bits_;
    size_t lineBytes_ = 0;
    TJpegError err_;
    jpeg_compress_struct info_;
    bool created_ = false;
    TBandPipe pipe_;
    TCodecWorker worker_;      // compresses and writes, when there is a core for it
    bool failed_ = false;      // the library failed; set before the pipe is stopped
    uint8_t* band_ = nullptr;  // the band being filled, with bandLines_ lines so far
    uint32_t bandLines_ = 0;
};

// ---- PNG -----------------------------------------------------------------------------------

struct TPngErrorText {
    char Text[128] = {};
};

[[noreturn]] void PngError(png_structp png, png_const_charp text)
{
    if (auto* e = static_cast<TPngErrorText*>(png_get_error_ptr(png)); e && text)
        std::snprintf(e->Text, sizeof e->Text, "%s", text);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

[[nodiscard]] bool PngStart(png_structp png, png_infop info, std::FILE* file, const TEncodedLayout& layout,
                            const TImageMeta* meta) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // libpng refuses to write sides above a million pixels unless told otherwise.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // A profile libpng finds unfit for an RGB image is left out instead of failing the file.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, layout.Width, layout.Height, layout.Bits, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, layout.PngCompression);
    // One filter for every row: libpng's adaptive choice tries all five on each row, and on a
    // 12-megapixel photograph took 40 % more time for a file 5 % smaller.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // pHYs: pixels per metre, or only the pixels' aspect when the input gave no unit.
    const bool has = meta->HasResolution;
    const double x = has ? meta->XResolution : kDefaultOutputDpi;
    const double y = has ? meta->YResolution : kDefaultOutputDpi;
    const double perMetre = !has || meta->ResolutionUnit == 2 ? 1 / 0.0254 : meta->ResolutionUnit == 3 ? 100 : 1;
    png_set_pHYs(png, info, Density(x * perMetre, PNG_UINT_31_MAX), Density(y * perMetre, PNG_UINT_31_MAX),
                 !has || meta->ResolutionUnit != 1 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    if (!meta->IccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, meta->IccProfile.data(),
                     static_cast<png_uint_32>(meta->IccProfile.size()));
    png_write_info(png, info);
    // The engine's 16-bit lines are least significant byte first; PNG stores the other order.
    if (layout.Bits == 16)
        png_set_swap(png);
    return true;
}

class TPngLineWriter final : public TEncodedLineWriter {
public:
    explicit TPngLineWriter(std::FILE* file) : file_(file)
    {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err_, PngError, PngWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~TPngLineWriter() override
    {
        if (png_)
            png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    TPngLineWriter(const TPngLineWriter&) = delete;
    TPngLineWriter& operator=(const TPngLineWriter&) = delete;

    bool Start(const TEncodedLayout& layout, const TImageMeta& meta)
    {
        if (!info_) {
            reason_ = "The PNG library could not start";
            return false;
        }
        height_ = layout.Height;
        errno = 0;
        return PngStart(png_, info_, file_, layout, &meta) || Failed();
    }

    bool WriteLine(const uint8_t* line) override
    {
        if (rows_ >= height_)
            return false;
        errno = 0;
        if (!PngWriteRow(png_, line))
            return Failed();
        ++rows_;
        return true;
    }

    bool Finish() override
    {
        errno = 0;
        return Complete() && (PngWriteEnd(png_, info_) || Failed());
    }

private:
    bool Failed()
    {
        reason_ = SystemReason(errno, err_.Text[0] ? err_.Text : "The PNG library failed");
        return false;
    }

    std::FILE* file_;
    TPngErrorText err_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

namespace {

// A writer made and started, or none with the reason.
template <typename TWriter>
std::unique_ptr<TEncodedLineWriter> Started(TWriter* w, const TEncodedLayout& layout, const TImageMeta& meta,
                                            std::string& reason)
{
    std::unique_ptr<TWriter> writer(w);
    if (!writer) {
        reason = std::strerror(ENOMEM);
        return nullptr;
    }
    if (!writer->Start(layout, meta)) {
        reason = writer->Reason();
        return nullptr;
    }
    return writer;
}

}  // namespace

std::unique_ptr<TEncodedLineWriter> StartJpegOutput(std::FILE* file, const TEncodedLayout& layout,
                                                    const TImageMeta& meta, std::string& reason)
{
    return Started(new (std::nothrow) TJpegLineWriter(file, layout), layout, meta, reason);
}

std::unique_ptr<TEncodedLineWriter> StartPngOutput(std::FILE* file, const TEncodedLayout& layout,
                                                   const TImageMeta& meta, std::string& reason)
{
    return Started(new (std::nothrow) TPngLineWriter(file), layout, meta, reason);
}

std::string EncodedSizeRefusal(FileType kind, uint64_t width, uint64_t height)
{
    if (kind == JPG && (width > kMaxJpegSide || height > kMaxJpegSide))
        return std::string(msg::JpegTooLarge) + FormatThousands(int64_t(width)) + " x " +
               FormatThousands(int64_t(height));
    return {};
}

}  // namespace ombrix
