// PNG input through the PNG library's row interface. The library expands palettes, transparency
// chunks and grey of fewer than 8 bits, and widens grey to RGB; 16-bit images stay 16-bit, in
// the file's own byte order (most significant byte first). A plain image is read a row at a
// time; an interlaced one needs the whole image and is accepted up to kWholeImageBytes.
//
// The library reports errors by longjmp. Every call that can fail sits in a small function that
// sets the jump target and returns false when it was taken; no object with a destructor lives in
// such a frame.
#include "engine/ImageReader.h"
#include "engine/Messages.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace ombrix {

namespace {

void Quiet(png_structp, png_const_charp) {}

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What the header says, and the line layout the engine gets.
struct TPngHeader {
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, ColourType = 0, Interlace = 0;
    bool Transparency = false;
    uint8_t Bits = 8, Channels = 3;
    uint64_t RowBytes = 0;  // after the expansions
};

[[nodiscard]] bool ReadHeader(png_structp png, png_infop info, std::FILE* file, TPngHeader& h) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // The library's own cap is a million pixels a side; the engine takes up to kMaxSide.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.Width, &h.Height, &h.Depth, &h.ColourType, &h.Interlace, nullptr, nullptr);
    h.Transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, tRNS to alpha, grey below 8 bits to 8
    png_set_gray_to_rgb(png);
    if (h.Interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h.Bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    h.Channels = png_get_channels(png, info) == 4 ? 4 : 3;
    h.RowBytes = png_get_rowbytes(png, info);
    return png_get_channels(png, info) == h.Channels;
}

[[nodiscard]] bool ReadRow(png_structp png, uint8_t* row) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

[[nodiscard]] bool ReadImage(png_structp png, uint8_t** rows) noexcept
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

void Destroy(png_structp* png, png_infop* info) noexcept { png_destroy_read_struct(png, info, nullptr); }

// An open reader on a file, past its header.
class TPngFile {
public:
    ~TPngFile()
    {
        if (png_)
            Destroy(&png_, &info_);
        if (file_)
            std::fclose(file_);
    }

    bool Open(const std::string& name, TPngHeader& h)
    {
        file_ = std::fopen(name.c_str(), "rb");
        if (!file_)
            return false;
        uint8_t sig[8] = {};
        if (std::fread(sig, 1, 8, file_) != 8 || png_sig_cmp(sig, 0, 8) != 0)
            return false;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
        if (!png_)
            return false;
        info_ = png_create_info_struct(png_);
        if (!info_)
            return false;
        png_set_sig_bytes(png_, 8);
        return ReadHeader(png_, info_, file_, h);
    }

    png_structp Png() const { return png_; }

private:
    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

const char* ColourName(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "grey + alpha";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    default: return "unknown";
    }
}

int StoredChannels(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

class TPngReader final : public TLineReader {
public:
    explicit TPngReader(const TFileInfo& info) : info_(info) {}

    bool Open()
    {
        TPngHeader h;
        if (!png_.Open(info_.FileName, h) || h.Width != info_.Width || h.Height != info_.Height ||
            h.Bits != info_.Bits || h.Channels != info_.Channels || h.RowBytes != info_.ScanLineSize)
            return false;
        if (h.Interlace == PNG_INTERLACE_NONE)
            return true;
        // Adam7 spreads every row over seven passes: the whole image is decoded at once.
        if (h.RowBytes * h.Height > kWholeImageBytes)
            return false;
        try {
            whole_.resize(size_t(h.RowBytes * h.Height));
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::vector<uint8_t*> rows(h.Height);
        for (png_uint_32 y = 0; y < h.Height; ++y)
            rows[y] = whole_.data() + uint64_t(y) * h.RowBytes;
        return ReadImage(png_.Png(), rows.data());
    }

    bool ReadLine(uint32_t row, uint8_t* line) override
    {
        if (row >= info_.Height || row < next_)
            return false;
        if (!whole_.empty()) {
            std::memcpy(line, whole_.data() + uint64_t(row) * info_.ScanLineSize, info_.ScanLineSize);
            next_ = row + 1;
            return true;
        }
        for (; next_ <= row; ++next_)
            if (!ReadRow(png_.Png(), line))
                return false;
        return true;
    }

private:
    TFileInfo info_;
    TPngFile png_;
    std::vector<uint8_t> whole_;  // an interlaced image
    uint32_t next_ = 0;
};

}  // namespace

std::string ProbePngFile(TFileInfo& info)
{
    TPngFile png;
    TPngHeader h;
    if (!png.Open(info.FileName, h))
        return msg::NotAPng;
    info.Width = h.Width;
    info.Height = h.Height;
    if (h.Width == 0 || h.Height == 0)
        return msg::HeightOrWidth0;
    if (h.Width > kMaxSide || h.Height > kMaxSide)
        return msg::TooLarge;
    if (h.Interlace != PNG_INTERLACE_NONE && h.RowBytes * h.Height > kWholeImageBytes)
        return msg::WholeInterlacedPng + MegabytesText(h.RowBytes * h.Height) + msg::WholeNeedTail +
               MegabytesText(kWholeImageBytes) + msg::WholeAllowedTail;
    info.Bits = h.Bits;
    info.Channels = h.Channels;
    info.BytesPerPixel = static_cast<uint8_t>(h.Channels * h.Bits / 8);
    info.IsLsb = false;  // PNG stores 16-bit samples most significant byte first
    info.StoredBits = static_cast<uint8_t>(h.Depth);
    info.StoredChannels = static_cast<uint8_t>(StoredChannels(h.ColourType));
    info.Compression = "Deflate";
    info.Layout = ColourName(h.ColourType);
    if (h.Transparency)
        info.Layout += ", transparency";
    if (h.Interlace != PNG_INTERLACE_NONE)
        info.Layout += ", interlaced";
    info.Pages = 1;
    info.Converted = true;
    return {};
}

std::unique_ptr<TLineReader> OpenPngReader(const TFileInfo& info)
{
    auto reader = std::make_unique<TPngReader>(info);
    if (!reader->Open())
        return nullptr;
    return reader;
}

}  // namespace ombrix
