// The base layer: raw tiles written by split are read back, reduced to 8 bits and encoded as the
// viewer's JPEG or PNG tiles, then deleted.
#include "viewer/webViewer.h"

#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "image/ImageCodecs.h"
#include "viewer/TileWorkers.h"
#include "viewer/ViewerMessages.h"
#include "viewer/ViewerOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace ombrix {

namespace fs = std::filesystem;

void NoteTileReason(TOmbrix& om, const std::string& tile, int err)
{
    if (err != 0 && om.Reason.empty())
        om.Reason = tile + ": " + std::strerror(err);
}

namespace {

// The pixels of one tile and the row of a 16-bit one, kept by each thread from one tile to the
// next: a fresh buffer per tile costs the system zeroed pages every time. Only ever grows, to
// the largest tile the thread has met.
struct TTileScratch {
    std::unique_ptr<uint8_t[]> Pixels;
    size_t PixelBytes = 0;
    std::unique_ptr<uint8_t[]> Row;
    size_t RowBytes = 0;

    static uint8_t* Fit(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t bytes)
    {
        if (capacity < bytes) {
            buffer.reset();
            buffer.reset(new uint8_t[bytes]);
            capacity = bytes;
        }
        return buffer.get();
    }
};

}  // namespace

bool ConvertRawTile(const std::string& source, bool asPng, const std::string& dest, uint16_t width,
                    uint16_t height, uint8_t jpgQuality, uint8_t pngCompression, bool is16Bit)
{
    if (width == 0 || height == 0)
        return false;
    thread_local TTileScratch scratch;
    const size_t rowBytes = size_t(width) * 3;
    // A record over the thread's buffer: it owns nothing and is never released.
    TImageData tile;
    tile.Width = width;
    tile.Height = height;
    tile.Format = ifR8G8B8;
    tile.Size = static_cast<int32_t>(rowBytes * height);
    tile.Bits = TTileScratch::Fit(scratch.Pixels, scratch.PixelBytes, size_t(tile.Size));
    uint8_t* rgb = tile.Bits;
    {
        TFilePtr in(std::fopen(source.c_str(), "rb"));
        if (!in)
            throw std::runtime_error(msg::CannotOpenFile + source);
        // 8-bit rows follow one another with nothing between them: one read takes the whole tile.
        // A short raw tile is kept for the user to look at.
        if (!is16Bit) {
            if (std::fread(rgb, 1, size_t(tile.Size), in.get()) != size_t(tile.Size))
                return false;
        } else {
            // A 16-bit row is width x 6 bytes, least significant byte first: the high byte is the odd one.
            uint8_t* row = TTileScratch::Fit(scratch.Row, scratch.RowBytes, rowBytes * 2);
            for (uint32_t y = 0; y < height; ++y) {
                if (std::fread(row, 1, rowBytes * 2, in.get()) != rowBytes * 2)
                    return false;
                uint8_t* target = rgb + y * rowBytes;
                for (size_t i = 0; i < rowBytes; ++i)
                    target[i] = row[2 * i + 1];
            }
        }
    }
    TEncodeOptions options;
    options.JpegQuality = jpgQuality;
    options.PngLevel = pngCompression;
    options.PngFilter = TPngFilter::Sub;
    options.PngStrategy = TPngStrategy::Library;
    if (!SaveViewerTile(dest, tile, asPng ? TCodec::Png : TCodec::Jpeg, options))
        return false;
    std::error_code ec;
    fs::remove(source, ec);
    return true;
}

TBaseTileConversion::TBaseTileConversion(TOmbrix& om, std::string folder, bool panoJs, std::string ext,
                                         const TViewerParams& p)
    : om_(om), folder_(std::move(folder)), panoJs_(panoJs), ext_(std::move(ext)), params_(p),
      is16Bit_(om.InInfo.Bits == 16)
{
}

TBaseTileConversion::~TBaseTileConversion() = default;  // the queue's workers end first

// Names run row by row; columns and rows of the viewer count from 0.
std::string TBaseTileConversion::DestOf(size_t i) const
{
    const auto col = static_cast<int32_t>(i % grid_.Cols);
    const auto row = static_cast<int32_t>(i / grid_.Cols);
    std::string dest = folder_;
    if (panoJs_)
        dest.append("00000_").append(ZeroPad(col, 5)).append("_").append(ZeroPad(row, 5)).append(".jpg");
    else
        dest.append(std::to_string(col)).append("_").append(std::to_string(row)).append(".").append(ext_);
    return dest;
}

// On a worker: reads only what was set before the tile was released.
bool TBaseTileConversion::ConvertOne(size_t i)
{
    const uint32_t width = grid_.WidthOf(uint32_t(i % grid_.Cols) + 1);
    const uint32_t height = grid_.HeightOf(uint32_t(i / grid_.Cols) + 1);
    errno = 0;
    const bool ok = ConvertRawTile(grid_.Names[i], !panoJs_ && params_.Png, DestOf(i), static_cast<uint16_t>(width),
                                   static_cast<uint16_t>(height), params_.JpgQuality,
                                   panoJs_ ? 0 : params_.PngCompression, is16Bit_);
    errs_[i] = ok ? 0 : errno;  // errno is the worker's own
    return ok;
}

void TBaseTileConversion::BandDone(const TTileGrid& grid)
{
    if (!queue_) {
        // The first band: the grid's plan is known, and every name gets its place now, so the
        // workers never see the list move.
        const size_t count = size_t(grid.Cols) * grid.Rows;
        if (ViewerWorkers(om_.Threads) <= 1 || count == 0)
            return;  // one worker converts in the phase itself, tile after tile
        grid_ = grid;
        grid_.Names.assign(count, std::string());
        errs_.assign(count, 0);
        queue_ = std::make_unique<TTileQueue>(count, om_.Threads, [this](size_t i) { return ConvertOne(i); });
    }
    const size_t ready = std::min(grid.Names.size(), grid_.Names.size());
    for (size_t i = released_; i < ready; ++i)
        grid_.Names[i] = grid.Names[i];
    released_ = std::max(released_, ready);
    queue_->Release(ready);
}

void TBaseTileConversion::Convert(const TTileGrid& grid)
{
    // The workers' names are the split's; anything else (no early start, a split that named
    // fewer tiles than it planned) starts over from the split's list.
    if (!queue_ || grid.Names != grid_.Names) {
        queue_.reset();
        grid_ = grid;
        errs_.assign(grid.Names.size(), 0);
        queue_ = std::make_unique<TTileQueue>(grid.Names.size(), om_.Threads,
                                              [this](size_t i) { return ConvertOne(i); });
    }
    om_.DoShowStatus(msg::TilesConversion);
    om_.DoShowProgress(static_cast<int32_t>(grid_.Names.size()),
                       msg::ConvertingTilesInto + UpperCase(panoJs_ ? "jpg" : ext_));
    const auto report = [&](size_t i, bool converted) {
        if (!converted) {
            NoteTileReason(om_, DestOf(i), errs_[i]);
            om_.DoShowError(msg::CannotWriteTile + DestOf(i));
            om_.Aborted = true;
        }
        om_.DoUpdateProgress(static_cast<int32_t>(i + 1));
        return !om_.Aborted;
    };
    queue_->ReportAll(report);
}

void ConvertBaseTiles(TOmbrix& om, const TTileGrid& grid, const std::string& folder, bool panoJs,
                      const std::string& ext, const TViewerParams& p)
{
    TBaseTileConversion(om, folder, panoJs, ext, p).Convert(grid);
}

}  // namespace ombrix
