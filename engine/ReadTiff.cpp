// TIFF layouts that the engine's strip reader cannot take as stored: tiles (read one row of tiles
// at a time), separate planes (one handle per plane, each read in sequence), greyscale and grey
// + alpha (min-is-black or min-is-white), palette, 1-bit bilevel, YCbCr with JPEG compression
// (the TIFF library turns it into RGB) and premultiplied alpha (divided out). Every line comes
// out as RGB or RGBA at 8 or 16 bits in the machine's byte order.
#include "engine/ImageReader.h"
#include "engine/LibTiff4.h"
#include "engine/MappedInput.h"
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace ombrix {

namespace {

std::string CompressionName(uint16_t c)
{
    switch (c) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_CCITTRLE: return "CCITT modified Huffman";
    case COMPRESSION_CCITTFAX3: return "CCITT Group 3";
    case COMPRESSION_CCITTFAX4: return "CCITT Group 4";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_OJPEG: return "JPEG (old style)";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_LZMA: return "LZMA";
    case COMPRESSION_ZSTD: return "Zstandard";
    case COMPRESSION_WEBP: return "WebP";
    default: return "code " + std::to_string(c);
    }
}

// How a TIFF's samples are to be turned into engine lines.
struct TTiffForm {
    enum TKind { Rgb, Grey, Palette } Kind = Rgb;
    bool MinIsWhite = false;
    bool Premultiplied = false;
    bool Separate = false;
    bool Tiled = false;
    bool YCbCrJpeg = false;
    uint16_t Bits = 8;     // stored bits per sample: 1, 8 or 16
    uint16_t Samples = 3;  // stored samples per pixel
    uint32_t TileWidth = 0, TileHeight = 0;
};

// Reads the form of the current directory; false when the tags contradict each other.
TTiffForm FormOf(TIFF* tif)
{
    TTiffForm f;
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.Bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.Samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (!hasPhotometric)
        photometric = f.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    f.Kind = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ? TTiffForm::Grey
             : photometric == PHOTOMETRIC_PALETTE                                            ? TTiffForm::Palette
                                                                                             : TTiffForm::Rgb;
    f.MinIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    f.YCbCrJpeg = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
    f.Separate = planar == PLANARCONFIG_SEPARATE && f.Samples > 1;
    f.Tiled = TIFFIsTiled(tif) != 0;
    if (f.Tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &f.TileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &f.TileHeight);
    }
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
        f.Premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    return f;
}

}  // namespace

std::string ProbeTiffLayout(TIFF* tif, TFileInfo& info)
{
    if (info.Width > kMaxSide || info.Height > kMaxSide)
        return msg::TooLarge;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    const TTiffForm f = FormOf(tif);

    if (sampleFormat != SAMPLEFORMAT_UINT)
        return msg::TiffSampleFormat;
    if (hasPhotometric && photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK &&
        photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_PALETTE && !f.YCbCrJpeg)
        return msg::TiffPhotometric;
    if (!TIFFIsCODECConfigured(compression))
        return msg::TiffCompression;
    if (orientation != ORIENTATION_TOPLEFT)
        return msg::TiffOrientation + std::to_string(orientation) + " (" + OrientationName(orientation) + ")" +
               msg::OrientationTail;
    if (f.Bits == 1 && f.Samples != 1)
        return msg::Bits8or16;
    if (f.Tiled && (f.TileWidth == 0 || f.TileHeight == 0 || f.TileWidth % 16 != 0 || f.TileHeight % 16 != 0))
        return msg::NotATiff;
    // A JPEG-compressed YCbCr image is handed over as 8-bit RGB by the library.
    if (f.YCbCrJpeg && (f.Bits != 8 || f.Samples != 3 || f.Separate))
        return msg::TiffPhotometric;

    if (f.Tiled)
        info.Layout = "tiles of " + FormatThousands(f.TileWidth) + " x " + FormatThousands(f.TileHeight);
    else {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min(rowsPerStrip, info.Height);
        info.Layout = "strips of " + FormatThousands(rowsPerStrip) + (rowsPerStrip == 1 ? " row" : " rows");
    }
    if (f.Separate)
        info.Layout += ", separate planes";
    if (f.Kind == TTiffForm::Palette)
        info.Layout += ", palette";
    else if (f.Kind == TTiffForm::Grey)
        info.Layout += f.MinIsWhite ? ", grey (min-is-white)" : ", grey";
    else if (f.YCbCrJpeg)
        info.Layout += ", YCbCr";
    if (f.Premultiplied)
        info.Layout += ", premultiplied alpha";
    info.Compression = CompressionName(compression);
    info.Pages = TIFFNumberOfDirectories(tif);
    // The engine's strip reader takes interleaved RGB(A) lines as they are.
    info.Converted = f.Tiled || f.Separate || f.Kind != TTiffForm::Rgb || f.YCbCrJpeg || f.Premultiplied;
    return {};
}

namespace {

// A TIFF read through a memory map of its file, as the engine's own strip reader reads: the
// library decodes a strip or tile straight from the map instead of reading it into a buffer
// first, and the pages used are handed back every few lines, so that a huge compressed strip
// never sits in memory whole. Pages dropped too early fault back in from the page cache.
class TMappedTiff {
public:
    TMappedTiff() = default;
    TMappedTiff(const TMappedTiff&) = delete;
    TMappedTiff& operator=(const TMappedTiff&) = delete;
    ~TMappedTiff()
    {
        tif_.reset();  // unmaps through Unmap below
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Open(const std::string& name)
    {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        tif_.reset(TIFFClientOpen(name.c_str(), "r", this, Read, Write, Seek, Close, Size, Map, Unmap));
        return tif_ != nullptr;
    }

    TIFF* Get() const { return tif_.get(); }

    // False when the mapped file has shrunk since it was mapped, or a page of it was found
    // missing while the last strip or tile was decoded (the map is guarded: see MappedInput.h).
    bool StillWhole() const { return mapped_.StillWhole(fd_); }

    // Hands the pages read back every kDropEvery lines (or at once for a row of tiles).
    void Used(uint32_t lines)
    {
        linesSinceDrop_ += lines;
        if (linesSinceDrop_ >= kDropEvery) {
            mapped_.DropPages();
            linesSinceDrop_ = 0;
        }
    }

private:
    static constexpr uint32_t kDropEvery = 32;

    static TMappedTiff& Self(thandle_t h) { return *static_cast<TMappedTiff*>(h); }
    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) { return ReadTiffFd(Self(h).fd_, buf, n); }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t Seek(thandle_t h, toff_t off, int whence) { return SeekTiffFd(Self(h).fd_, off, whence); }
    static int Close(thandle_t) { return 0; }  // the descriptor is closed by the destructor
    static toff_t Size(thandle_t h)
    {
        struct stat st {};
        return ::fstat(Self(h).fd_, &st) == 0 ? toff_t(st.st_size) : 0;
    }
    static int Map(thandle_t h, void** base, toff_t* size)
    {
        TMappedTiff& s = Self(h);
        if (!s.mapped_.Map(s.fd_, Size(h)))
            return 0;
        *base = s.mapped_.Base();
        *size = toff_t(s.mapped_.Size());
        return 1;
    }
    static void Unmap(thandle_t h, void* base, toff_t size)
    {
        if (base == Self(h).mapped_.Base())
            Self(h).mapped_.Unmap();
        else
            ::munmap(base, size_t(size));
    }

    int fd_ = -1;
    TMappedInput mapped_;
    uint32_t linesSinceDrop_ = 0;
    TTiffPtr tif_;
};

class TTiffReader final : public TLineReader {
public:
    explicit TTiffReader(const TFileInfo& info) : info_(info) {}

    bool Open()
    {
        InstallTiffHandlers();
        auto mapped = std::make_unique<TMappedTiff>();
        if (!mapped->Open(info_.FileName))
            return false;
        TIFF* first = mapped->Get();
        form_ = FormOf(first);
        uint32_t w = 0, h = 0;
        TIFFGetField(first, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(first, TIFFTAG_IMAGELENGTH, &h);
        // The file may have changed since it was probed.
        TFileInfo again = info_;
        again.Width = w;
        again.Height = h;
        if (w != info_.Width || h != info_.Height || !ProbeTiffLayout(first, again).empty() ||
            form_.Bits != info_.StoredBits || form_.Samples != info_.StoredChannels)
            return false;
        if (form_.YCbCrJpeg)
            TIFFSetField(first, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (form_.Kind == TTiffForm::Palette && !ReadColourMap(first))
            return false;

        planes_ = form_.Separate ? form_.Samples : 1;
        pixelSamples_ = form_.Separate ? 1 : form_.Samples;
        maxValue_ = form_.Bits == 16 ? 65535 : form_.Bits == 8 ? 255 : 1;
        handles_.push_back(std::move(mapped));
        if (form_.Tiled)
            return OpenTiles();
        // Separate planes in strips: one handle per plane, each read in sequence, so that no
        // strip is decoded twice and none needs to be held whole.
        for (uint32_t p = 1; p < planes_; ++p) {
            handles_.push_back(std::make_unique<TMappedTiff>());
            if (!handles_.back()->Open(info_.FileName))
                return false;
        }
        const uint64_t rowBytes = (uint64_t(info_.Width) * pixelSamples_ * form_.Bits + 7) / 8;
        if (uint64_t(TIFFScanlineSize64(handles_[0]->Get())) != rowBytes)
            return false;
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(handles_[0]->Get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip_ = std::max<uint32_t>(1, std::min(rowsPerStrip, info_.Height));
        rows_.resize(planes_);
        nextRow_.assign(planes_, 0);
        for (auto& r : rows_)
            if (!Alloc(r, rowBytes))
                return false;
        return true;
    }

    bool ReadLine(uint32_t row, uint8_t* line) override
    {
        if (row >= info_.Height)
            return false;
        const uint8_t* planes[4] = {};
        if (form_.Tiled) {
            const uint32_t top = row - row % form_.TileHeight;
            if (top != bandTop_ && !ReadBand(top))
                return false;
            for (uint32_t p = 0; p < planes_ && p < 4; ++p)
                planes[p] = bands_[p].data() + uint64_t(row - top) * bandRowBytes_;
        } else {
            for (uint32_t p = 0; p < planes_; ++p) {
                if (!ReadStripRow(p, row))
                    return false;
                if (p < 4)
                    planes[p] = rows_[p].data();
            }
        }
        Convert(planes, line);
        return true;
    }

private:
    static bool Alloc(std::vector<uint8_t>& v, uint64_t bytes)
    {
        try {
            v.assign(size_t(bytes), 0);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool ReadColourMap(TIFF* tif)
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return false;
        const size_t n = size_t(1) << form_.Bits;
        // Some writers store 8-bit values in the 16-bit map: a map without any value above 255
        // is taken as such, as the TIFF library's own RGBA reader does.
        bool eightBit = true;
        for (size_t i = 0; i < n; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                eightBit = false;
        map_.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            map_[3 * i] = uint8_t(eightBit ? r[i] : r[i] >> 8);
            map_[3 * i + 1] = uint8_t(eightBit ? g[i] : g[i] >> 8);
            map_[3 * i + 2] = uint8_t(eightBit ? b[i] : b[i] >> 8);
        }
        return true;
    }

    bool OpenTiles()
    {
        TIFF* tif = handles_[0]->Get();
        tileRowBytes_ = (uint64_t(form_.TileWidth) * pixelSamples_ * form_.Bits + 7) / 8;
        const uint64_t tileBytes = tileRowBytes_ * form_.TileHeight;
        if (uint64_t(TIFFTileSize64(tif)) != tileBytes)
            return false;
        tilesAcross_ = (info_.Width + form_.TileWidth - 1) / form_.TileWidth;
        bandRowBytes_ = tileRowBytes_ * tilesAcross_;
        bands_.resize(planes_);
        for (auto& b : bands_)
            if (!Alloc(b, bandRowBytes_ * form_.TileHeight))
                return false;
        return Alloc(tile_, tileBytes);
    }

    // One row of tiles of every plane, laid out as full-width rows.
    bool ReadBand(uint32_t top)
    {
        TMappedTiff& file = *handles_[0];
        TIFF* tif = file.Get();
        bandTop_ = UINT32_MAX;
        if (!file.StillWhole())
            return false;
        for (uint32_t p = 0; p < planes_; ++p) {
            for (uint32_t t = 0; t < tilesAcross_; ++t) {
                const uint32_t index = TIFFComputeTile(tif, t * form_.TileWidth, top, 0, uint16_t(p));
                if (TIFFReadEncodedTile(tif, index, tile_.data(), tmsize_t(tile_.size())) < 0 ||
                    !file.StillWhole())
                    return false;
                for (uint32_t y = 0; y < form_.TileHeight; ++y)
                    std::memcpy(bands_[p].data() + uint64_t(y) * bandRowBytes_ + t * tileRowBytes_,
                                tile_.data() + uint64_t(y) * tileRowBytes_, tileRowBytes_);
            }
        }
        file.Used(form_.TileHeight);
        bandTop_ = top;
        return true;
    }

    // Line `row` of plane `p`. Compressed strips cannot be entered in the middle: a line is
    // reached by decoding the lines before it in its strip.
    bool ReadStripRow(uint32_t p, uint32_t row)
    {
        TMappedTiff& file = *handles_[p];
        if (!file.StillWhole())
            return false;
        const uint32_t stripStart = row - row % rowsPerStrip_;
        for (uint32_t r = std::max(stripStart, nextRow_[p]); r <= row; ++r) {
            if (TIFFReadScanline(file.Get(), rows_[p].data(), r, uint16_t(p)) != 1 || !file.StillWhole())
                return false;
            file.Used(1);
        }
        nextRow_[p] = row + 1;
        return true;
    }

    uint32_t Sample(const uint8_t* const* planes, uint32_t x, uint32_t s) const
    {
        const uint8_t* base = form_.Separate ? planes[s] : planes[0];
        const uint64_t i = form_.Separate ? x : uint64_t(x) * form_.Samples + s;
        if (form_.Bits == 16) {
            uint16_t v;
            std::memcpy(&v, base + 2 * i, 2);
            return v;
        }
        if (form_.Bits == 8)
            return base[i];
        return (base[i >> 3] >> (7 - (i & 7))) & 1;
    }

    // Divides premultiplied colour by alpha. Done as libvips does it (a single-precision factor,
    // the product truncated), so that both show the same colours; colour under zero alpha is 0.
    uint32_t Unpremultiply(uint32_t c, uint32_t a) const
    {
        if (a == 0)
            return 0;
        const float factor = float(maxValue_) / float(a);
        return std::min<uint32_t>(maxValue_, static_cast<uint32_t>(factor * float(c)));
    }

    void Convert(const uint8_t* const* planes, uint8_t* line) const
    {
        const uint32_t outCh = info_.Channels;
        const bool wide = info_.Bits == 16;
        auto put = [&](uint32_t x, uint32_t c, uint32_t v) {
            if (wide) {
                const uint16_t w = uint16_t(v);
                std::memcpy(line + (uint64_t(x) * outCh + c) * 2, &w, 2);
            } else {
                line[uint64_t(x) * outCh + c] = uint8_t(v);
            }
        };
        if (form_.Kind == TTiffForm::Rgb && !form_.Separate && !form_.Premultiplied) {
            std::memcpy(line, planes[0], info_.ScanLineSize);  // interleaved RGB(A) as stored
            return;
        }
        for (uint32_t x = 0; x < info_.Width; ++x) {
            if (form_.Kind == TTiffForm::Palette) {
                const uint8_t* rgb = &map_[size_t(Sample(planes, x, 0)) * 3];
                put(x, 0, rgb[0]);
                put(x, 1, rgb[1]);
                put(x, 2, rgb[2]);
                continue;
            }
            const bool grey = form_.Kind == TTiffForm::Grey;
            const uint32_t colours = grey ? 1 : 3;
            const bool alpha = outCh == 4;
            const uint32_t a = alpha ? Sample(planes, x, colours) : 0;
            uint32_t v[3];
            for (uint32_t c = 0; c < colours; ++c) {
                v[c] = Sample(planes, x, c);
                if (form_.MinIsWhite)
                    v[c] = maxValue_ - v[c];
                if (form_.Bits == 1)
                    v[c] *= 255;
                else if (alpha && form_.Premultiplied)
                    v[c] = Unpremultiply(v[c], a);
            }
            for (uint32_t c = 0; c < 3; ++c)
                put(x, c, v[grey ? 0 : c]);
            if (alpha)
                put(x, 3, a);
        }
    }

    TFileInfo info_;
    TTiffForm form_;
    std::vector<std::unique_ptr<TMappedTiff>> handles_;  // one per plane read in sequence
    uint32_t planes_ = 1;
    uint32_t pixelSamples_ = 3;
    uint32_t maxValue_ = 255;
    std::vector<uint8_t> map_;  // palette as 8-bit R, G, B
    // strips
    uint32_t rowsPerStrip_ = 1;
    std::vector<std::vector<uint8_t>> rows_;
    std::vector<uint32_t> nextRow_;
    // tiles
    uint64_t tileRowBytes_ = 0;
    uint64_t bandRowBytes_ = 0;
    uint32_t tilesAcross_ = 0;
    uint32_t bandTop_ = UINT32_MAX;
    std::vector<std::vector<uint8_t>> bands_;
    std::vector<uint8_t> tile_;
};

}  // namespace

std::unique_ptr<TLineReader> OpenTiffReader(const TFileInfo& info)
{
    auto reader = std::make_unique<TTiffReader>(info);
    if (!reader->Open())
        return nullptr;
    return reader;
}

}  // namespace ombrix
