// JPEG input through the JPEG library's scan-line interface: greyscale, YCbCr or RGB come out as
// 8-bit RGB from the library; CMYK and YCCK come out as CMYK and are turned into RGB here, with
// the inverted samples Adobe's writers store. A baseline image is decoded a band of lines at a
// time, on a second thread when there is a core for it; a progressive one needs the library's
// whole coefficient buffer and is accepted up to kWholeImageBytes.
//
// The library reports errors by longjmp. Every call that can fail sits in a small function that
// sets the jump target and returns false when it was taken; no object with a destructor lives in
// such a frame.
#include "engine/BandPipe.h"
#include "engine/ImageReader.h"
#include "engine/Messages.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include <jpeglib.h>

namespace ombrix {

namespace {

struct TJpegError {
    jpeg_error_mgr Mgr;  // first: the library hands back a pointer to it
    std::jmp_buf Jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1); }

// Nothing goes to stderr. Warnings are counted: a truncated or corrupt stream only warns, padding
// the picture with grey, and such a stream is refused.
void Quiet(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

TJpegError& Err(j_decompress_ptr cinfo) { return *reinterpret_cast<TJpegError*>(cinfo->err); }

[[nodiscard]] bool Create(j_decompress_ptr cinfo) noexcept
{
    if (setjmp(Err(cinfo).Jump))
        return false;
    jpeg_create_decompress(cinfo);
    return true;
}

[[nodiscard]] bool ReadHeader(j_decompress_ptr cinfo, std::FILE* file) noexcept
{
    if (setjmp(Err(cinfo).Jump))
        return false;
    jpeg_stdio_src(cinfo, file);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF
    return jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
}

[[nodiscard]] bool Start(j_decompress_ptr cinfo) noexcept
{
    if (setjmp(Err(cinfo).Jump))
        return false;
    return jpeg_start_decompress(cinfo) == TRUE;
}

// Decodes up to `count` lines; how many came is in `got`.
[[nodiscard]] bool ReadRows(j_decompress_ptr cinfo, JSAMPARRAY rows, uint32_t count, uint32_t* got) noexcept
{
    if (setjmp(Err(cinfo).Jump))
        return false;
    *got = jpeg_read_scanlines(cinfo, rows, count);
    return *got > 0;
}

void Destroy(j_decompress_ptr cinfo) noexcept
{
    if (setjmp(Err(cinfo).Jump))
        return;
    jpeg_destroy_decompress(cinfo);
}

// An open decompressor on a file, past its header.
class TJpegFile {
public:
    ~TJpegFile()
    {
        if (created_)
            Destroy(&cinfo_);
        if (file_)
            std::fclose(file_);
    }

    bool Open(const std::string& name)
    {
        file_ = std::fopen(name.c_str(), "rb");
        if (!file_)
            return false;
        jpeg_std_error(&err_.Mgr);
        err_.Mgr.error_exit = ErrorExit;
        err_.Mgr.emit_message = Quiet;
        cinfo_.err = &err_.Mgr;
        created_ = Create(&cinfo_);
        return created_ && ReadHeader(&cinfo_, file_) && cinfo_.err->num_warnings == 0;
    }

    jpeg_decompress_struct* Info() { return &cinfo_; }

private:
    std::FILE* file_ = nullptr;
    TJpegError err_{};
    jpeg_decompress_struct cinfo_{};
    bool created_ = false;
};

uint16_t Get16(const uint8_t* p, bool motorola) { return motorola ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }

uint32_t Get32(const uint8_t* p, bool motorola)
{
    return motorola ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The Orientation of the first EXIF block's first image directory; 1 when there is none.
uint16_t ExifOrientation(j_decompress_ptr cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const uint8_t* t = m->data + 6;  // the EXIF block is a little TIFF file
        const size_t n = m->data_length - 6;
        const bool motorola = t[0] == 'M' && t[1] == 'M';
        if (!motorola && !(t[0] == 'I' && t[1] == 'I'))
            return 1;
        const uint32_t ifd = Get32(t + 4, motorola);
        if (ifd > n || n - ifd < 2)
            return 1;
        const uint32_t entries = Get16(t + ifd, motorola);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t e = uint64_t(ifd) + 2 + uint64_t(i) * 12;
            if (e + 12 > n)
                return 1;
            if (Get16(t + e, motorola) == 0x0112 && Get16(t + e + 2, motorola) == 3)  // Orientation, SHORT
                return Get16(t + e + 8, motorola);
        }
        return 1;
    }
    return 1;
}

// The library's whole-image coefficient buffer: every block of every component, rounded up to
// whole MCUs, at 64 two-byte coefficients a block.
uint64_t CoefficientBytes(j_decompress_ptr cinfo)
{
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        const uint64_t h = uint64_t(comp.h_samp_factor), v = uint64_t(comp.v_samp_factor);
        const uint64_t wide = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
        const uint64_t high = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
        bytes += wide * high * sizeof(JBLOCK);
    }
    return bytes;
}

bool IsCmyk(J_COLOR_SPACE s) { return s == JCS_CMYK || s == JCS_YCCK; }

// Lines are decoded in bands of kBandLines (a row of blocks or two). With a second thread the
// bands are decoded ahead of the engine, a few at most, while it converts and writes the lines
// before them; without, each band is decoded when its first line is asked.
constexpr uint32_t kBandLines = 16;
constexpr unsigned kPipeBands = 4;

class TJpegReader final : public TLineReader {
public:
    explicit TJpegReader(const TFileInfo& info) : info_(info), lineBytes_(size_t(info.Width) * 3) {}

    ~TJpegReader() override
    {
        pipe_.Stop();
        worker_.Join();
    }

    bool Open()
    {
        if (!jpeg_.Open(info_.FileName))
            return false;
        jpeg_decompress_struct* c = jpeg_.Info();
        if (c->image_width != info_.Width || c->image_height != info_.Height ||
            (jpeg_has_multiple_scans(c) && CoefficientBytes(c) > kWholeImageBytes))
            return false;
        cmyk_ = IsCmyk(c->jpeg_color_space);
        inverted_ = c->saw_Adobe_marker;
        c->out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
        if (!Start(c) || c->output_components != (cmyk_ ? 4 : 3))
            return false;
        if (cmyk_) {
            cmykBand_.reset(new (std::nothrow) uint8_t[size_t(info_.Width) * 4 * kBandLines]);
            if (!cmykBand_)
                return false;
        }
        const bool threaded = worker_.Claim();
        if (!pipe_.Init(lineBytes_ * kBandLines, threaded ? kPipeBands : 1))
            return false;
        if (threaded)
            worker_.Start([this] { Produce(); });
        return true;
    }

    bool ReadLine(uint32_t row, uint8_t* line) override
    {
        if (row >= info_.Height || row < next_)
            return false;
        while (!band_ || row >= bandTop_ + bandLines_) {
            if (band_) {
                pipe_.Release();
                bandTop_ += bandLines_;
                band_ = nullptr;
            }
            if (!worker_.Running() && !ProduceOne())
                return false;
            band_ = pipe_.Full(bandLines_);
            if (!band_)
                return false;
        }
        std::memcpy(line, band_ + size_t(row - bandTop_) * lineBytes_, lineBytes_);
        next_ = row + 1;
        return true;
    }

private:
    // The second thread: every band of the image, until the end, a failure or a stop.
    void Produce()
    {
        while (ProduceOne()) {
        }
    }

    // Decodes the next band into the pipe; false at the end of the image, on a failure (the pipe
    // is then ended early: the lines after the last whole band are never given) or when stopped.
    bool ProduceOne()
    {
        jpeg_decompress_struct* c = jpeg_.Info();
        if (ended_ || c->output_scanline >= c->output_height) {
            ended_ = true;
            pipe_.End();
            return false;
        }
        uint8_t* band = pipe_.Empty();
        if (!band)
            return false;
        const uint32_t lines = std::min(kBandLines, c->output_height - c->output_scanline);
        uint8_t* target = cmyk_ ? cmykBand_.get() : band;
        const size_t targetBytes = size_t(info_.Width) * (cmyk_ ? 4 : 3);
        JSAMPROW rows[kBandLines];
        for (uint32_t i = 0; i < lines; ++i)
            rows[i] = target + i * targetBytes;
        // A stream that ends early or is corrupt only warns, padding the picture with grey.
        for (uint32_t done = 0, got = 0; done < lines; done += got)
            if (!ReadRows(c, rows + done, lines - done, &got) || c->err->num_warnings != 0) {
                // The library's state is undefined after an error: it is never called again.
                ended_ = true;
                pipe_.End();
                return false;
            }
        if (cmyk_)
            for (uint32_t i = 0; i < lines; ++i)
                CmykToRgb(cmykBand_.get() + i * targetBytes, band + i * lineBytes_);
        pipe_.Put(lines);
        return true;
    }

    // Adobe's writers store the inks inverted (0 is full ink), which makes each colour the
    // product of its sample and black's; others store them as they are.
    void CmykToRgb(const uint8_t* s, uint8_t* line) const
    {
        for (uint32_t x = 0; x < info_.Width; ++x, s += 4, line += 3) {
            const uint32_t k = inverted_ ? s[3] : 255u - s[3];
            for (int i = 0; i < 3; ++i) {
                const uint32_t c = inverted_ ? s[i] : 255u - s[i];
                line[i] = uint8_t((c * k + 127) / 255);
            }
        }
    }

    TFileInfo info_;
    size_t lineBytes_;
    TJpegFile jpeg_;
    bool cmyk_ = false;
    bool inverted_ = false;
    std::unique_ptr<uint8_t[]> cmykBand_;
    TBandPipe pipe_;
    TCodecWorker worker_;            // decodes ahead, when there is a core for it
    const uint8_t* band_ = nullptr;  // the band being read, from line bandTop_
    uint32_t bandTop_ = 0;
    uint32_t bandLines_ = 0;
    uint32_t next_ = 0;  // lines before it were given or passed
    bool ended_ = false;  // by the thread that decodes: the last band was decoded, or decoding failed
};

}  // namespace

std::string ProbeJpegFile(TFileInfo& info)
{
    TJpegFile jpeg;
    if (!jpeg.Open(info.FileName))
        return msg::NotAJpeg;
    jpeg_decompress_struct* c = jpeg.Info();
    info.Width = c->image_width;
    info.Height = c->image_height;
    if (info.Width == 0 || info.Height == 0)
        return msg::HeightOrWidth0;
    if (c->data_precision != 8)
        return msg::Bits8or16;
    const J_COLOR_SPACE space = c->jpeg_color_space;
    const char* colour = space == JCS_GRAYSCALE ? "grey"
                         : space == JCS_YCbCr   ? "YCbCr"
                         : space == JCS_RGB     ? "RGB"
                         : space == JCS_CMYK    ? "CMYK"
                         : space == JCS_YCCK    ? "YCCK"
                                                : nullptr;
    const int components = space == JCS_GRAYSCALE ? 1 : IsCmyk(space) ? 4 : 3;
    if (!colour || c->num_components != components)
        return msg::JpegColour;
    const uint16_t orientation = ExifOrientation(c);
    if (orientation != 1)
        return msg::JpegOrientation + std::to_string(orientation) + " (" + OrientationName(orientation) + ")" +
               msg::OrientationTail;
    const bool whole = jpeg_has_multiple_scans(c);
    if (whole && CoefficientBytes(c) > kWholeImageBytes)
        return msg::WholeProgressiveJpeg + MegabytesText(CoefficientBytes(c)) + msg::WholeNeedTail +
               MegabytesText(kWholeImageBytes) + msg::WholeAllowedTail;

    info.Bits = 8;
    info.Channels = 3;
    info.BytesPerPixel = 3;
    info.IsLsb = true;
    info.StoredBits = 8;
    info.StoredChannels = static_cast<uint8_t>(components);
    info.Compression = "JPEG";
    info.Layout = std::string(c->progressive_mode ? "progressive" : whole ? "multi-scan" : "baseline") + ", " + colour;
    if (IsCmyk(space) && c->saw_Adobe_marker)
        info.Layout += " (Adobe, inverted)";
    info.Pages = 1;
    info.Converted = true;
    return {};
}

std::unique_ptr<TLineReader> OpenJpegReader(const TFileInfo& info)
{
    auto reader = std::make_unique<TJpegReader>(info);
    if (!reader->Open())
        return nullptr;
    return reader;
}

}  // namespace ombrix
