// The split of a filtered pass. The input is read from the top, every line once; each band of
// tiles keeps only the lines its next target rows read, and those rows are drawn for every tile
// of the band (on several threads) and appended to the tiles' files.
#include "resize/FilteredSplit.h"

#include "engine/Messages.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "image/ImageResample.h"
#include "resize/BandTiles.h"
#include "resize/RawResizeTh.h"
#include "resize/ResizeMessages.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

// Target rows drawn together: four blocks of the resampler's eight rows, fewer when the lines
// that many rows read would not fit kFilteredSplitLineBytes (very wide images).
constexpr int32_t kChunkRowsTried[] = {32, 16, 8};

uint32_t PixelBytesOf(const TFileInfo& in) { return in.Bits == 16 ? 6 : 3; }

// The lines held at once: those a chunk of target rows reads and those of the next chunk, read
// while the chunk is drawn; for the worst pair of chunks of a band of `height` lines shrunk by
// the divider.
uint32_t LinesHeld(uint32_t height, long double divider, TResizeFilter filter, int32_t chunk)
{
    const int64_t shrunk = DividedSide(height, divider);
    if (shrunk < 1)
        return 1;
    const TRowResampler rows(1, int32_t(height), 1, int32_t(shrunk), ifR8G8B8, filter);
    uint32_t most = 1;
    for (int32_t j0 = 0; j0 < shrunk; j0 += chunk) {
        const int32_t last = std::min<int32_t>(int32_t(shrunk), j0 + 2 * chunk) - 1;
        most = std::max<uint32_t>(most, uint32_t(rows.LastSourceRow(last) - rows.FirstSourceRow(j0) + 1));
    }
    // Without a vertical filter a chunk reads its own rows only.
    return std::max<uint32_t>(most, uint32_t(2 * chunk));
}

// The target rows drawn together for a split of `in` into the given tiles, and the lines that
// needs; 0 rows when not even the smallest chunk fits.
struct TChunking {
    int32_t Rows = 0;
    uint32_t Lines = 0;
};

TChunking ChunkingFor(const TFileInfo& in, uint32_t tileHeight, long double divider, TResizeFilter filter)
{
    tileHeight = std::min(tileHeight, in.Height);
    const uint32_t lastHeight = in.Height - tileHeight * ((in.Height - 1) / tileHeight);
    for (const int32_t rows : kChunkRowsTried) {
        const uint32_t lines =
            std::max(LinesHeld(tileHeight, divider, filter, rows), LinesHeld(lastHeight, divider, filter, rows));
        if (uint64_t(lines) * in.Width * PixelBytesOf(in) <= kFilteredSplitLineBytes)
            return {rows, lines};
    }
    return {};
}

// One tile of the band being written: where it starts, and how it shrinks.
struct TBandTile {
    uint32_t X = 0;
    uint32_t Width = 0;
    uint32_t NewWidth = 0;
    std::unique_ptr<TRowResampler> Rows;  // none: the tile keeps its size and is copied
    std::vector<uint8_t> Out;             // the chunk's target rows
};

class TFilteredSplit {
public:
    TFilteredSplit(TOmbrix& om, long double divider, TResizeFilter filter, unsigned threads, TTileGrid& grid)
        : om_(om), divider_(divider), filter_(filter), threads_(std::max(threads, 1u)), grid_(grid),
          bpp_(PixelBytesOf(om.InInfo)), lineBytes_(size_t(om.InInfo.Width) * bpp_)
    {
    }
    void Run(const std::string& outPrefix, const std::string& caption);

private:
    bool OpenBand(uint32_t r);
    // Reads input lines (every one, in order) up to band line `last`, converted into the ring.
    bool ReadThrough(uint32_t last);
    const uint8_t* Line(uint32_t bandLine) const { return ring_.data() + size_t(bandLine % ringLines_) * lineBytes_; }
    // The last band line target rows [0, end) read.
    uint32_t LastLineOf(int32_t end) const
    {
        return vertical_ ? uint32_t(vertical_->LastSourceRow(end - 1)) : uint32_t(end - 1);
    }
    // Draws target rows [j0, j1) of every tile of the band, running `meanwhile` on this thread
    // as the other threads start; false when `meanwhile` returned false (nothing is drawn then).
    bool DrawChunk(int32_t j0, int32_t j1, const std::function<bool()>& meanwhile);
    bool WriteChunk(int32_t j0, int32_t j1);
    void Fail(const std::string& text, const std::string& reason = {})
    {
        if (!reason.empty())
            om_.Reason = reason;
        om_.DoShowError(text);
        om_.Aborted = true;
    }

    TOmbrix& om_;
    const long double divider_;
    const TResizeFilter filter_;
    const unsigned threads_;
    TTileGrid& grid_;
    const uint32_t bpp_;
    const size_t lineBytes_;
    std::string prefix_;
    std::unique_ptr<TTileEngines> files_;
    std::vector<TBandTile> band_;
    const TRowResampler* vertical_ = nullptr;
    std::vector<uint8_t> ring_;
    uint32_t ringLines_ = 1;
    int32_t chunk_ = 1;       // target rows drawn together
    uint32_t row_ = 0;        // the band, from 1
    uint32_t bandTop_ = 0;    // its first input line
    uint32_t bandLines_ = 0;  // its height
    uint32_t newHeight_ = 0;  // its tiles' shrunk height
    uint32_t read_ = 0;       // band lines read so far
};

void TFilteredSplit::Run(const std::string& outPrefix, const std::string& caption)
{
    const TFileInfo& in = om_.InInfo;
    prefix_ = outPrefix + BaseNameOf(in.FileName);
    files_ = std::make_unique<TTileEngines>(grid_.Cols);
    const TChunking chunking = ChunkingFor(in, grid_.TileHeight, divider_, filter_);  // never 0 rows here
    chunk_ = chunking.Rows;
    ringLines_ = chunking.Lines;
    ring_.assign(size_t(ringLines_) * lineBytes_, 0);
    om_.DoShowProgress(static_cast<int32_t>(in.Height), caption);
    om_.OverwriteAll = false;
    for (uint32_t r = 1; r <= grid_.Rows && !om_.Aborted; ++r) {
        const size_t bandStart = grid_.Names.size();
        if (OpenBand(r)) {
            bool ok = ReadThrough(LastLineOf(std::min<int32_t>(int32_t(newHeight_), chunk_)));
            for (int32_t j0 = 0; ok && j0 < int32_t(newHeight_); j0 += chunk_) {
                const int32_t j1 = std::min<int32_t>(int32_t(newHeight_), j0 + chunk_);
                const int32_t next = std::min<int32_t>(int32_t(newHeight_), j1 + chunk_);
                // The next chunk's lines are read while this one is drawn.
                ok = DrawChunk(j0, j1, [&] { return j1 == next || ReadThrough(LastLineOf(next)); }) &&
                     WriteChunk(j0, j1);
            }
            // Lines below the last one a target row reads are still read: a stream goes on from here.
            if (!om_.Aborted)
                ReadThrough(bandLines_ - 1);
        }
        CloseBand(om_, *files_, grid_, bandStart);
    }
    om_.DoHideProgress();
}

bool TFilteredSplit::OpenBand(uint32_t r)
{
    row_ = r;
    bandTop_ = (r - 1) * grid_.TileHeight;
    bandLines_ = grid_.HeightOf(r);
    newHeight_ = uint32_t(DividedSide(bandLines_, divider_));
    read_ = 0;
    band_.clear();
    band_.resize(grid_.Cols);
    std::vector<uint32_t> widths;
    for (uint32_t k = 1; k <= grid_.Cols; ++k) {
        TBandTile& tile = band_[k - 1];
        tile.X = (k - 1) * grid_.TileWidth;
        tile.Width = grid_.WidthOf(k);
        tile.NewWidth = uint32_t(DividedSide(tile.Width, divider_));
        // A tile that keeps its size is the tile as it is, as the worker would leave it.
        if (tile.NewWidth != tile.Width || newHeight_ != bandLines_)
            tile.Rows = std::make_unique<TRowResampler>(int32_t(tile.Width), int32_t(bandLines_),
                                                        int32_t(tile.NewWidth), int32_t(newHeight_),
                                                        bpp_ == 3 ? ifR8G8B8 : ifR16G16B16, filter_);
        tile.Out.resize(size_t(chunk_) * tile.NewWidth * bpp_);
        widths.push_back(tile.NewWidth);
    }
    // Every tile of the band that resamples has the same vertical table: any of them tells
    // which lines a target row reads. With none, each target row is its own line.
    vertical_ = nullptr;
    for (const TBandTile& tile : band_)
        if (tile.Rows && !vertical_)
            vertical_ = tile.Rows.get();
    return OpenBandTiles(om_, *files_, widths, newHeight_, r, prefix_, false, grid_);
}

bool TFilteredSplit::ReadThrough(uint32_t last)
{
    TFileInfo line;  // a ring line, in the tiles' layout
    line.Channels = 3;
    line.Bits = om_.InInfo.Bits;
    line.IsLsb = true;
    line.ScanLineSize = uint32_t(lineBytes_);
    // A line already in the tiles' layout is read straight into the ring: one copy less.
    const TFileInfo& in = om_.InInfo;
    const bool direct = in.Channels == 3 && (in.Bits == 8 || in.IsLsb) && in.ScanLineSize == lineBytes_;
    for (; read_ <= last && read_ < bandLines_; ++read_) {
        const uint32_t y = bandTop_ + read_;
        line.ScanLine = ring_.data() + size_t(read_ % ringLines_) * lineBytes_;
        uint8_t* const own = om_.InInfo.ScanLine;
        if (direct)
            om_.InInfo.ScanLine = line.ScanLine;
        const int32_t n = om_.ReadInLine(static_cast<int32_t>(y));
        om_.InInfo.ScanLine = own;
        if (n < 0 || om_.InError() || static_cast<uint32_t>(n) != om_.InInfo.ScanLineSize) {
            Fail(msg::InputReadError);
            return false;
        }
        if (!direct)
            TOmbrix::ConvertLine(om_.InInfo, 0, line, 0, om_.InInfo.Width);
        om_.DoUpdateProgress(static_cast<int32_t>(y + 1));
        if (om_.Aborted)
            return false;
        om_.DoShowStatus(msg::ProcessingRow + std::to_string(row_) + "/" + std::to_string(grid_.Rows) + " (" +
                         std::to_string(bandLines_ - read_) + ")");
    }
    return true;
}

bool TFilteredSplit::DrawChunk(int32_t j0, int32_t j1, const std::function<bool()>& meanwhile)
{
    // Work items: each tile's chunk, in blocks of eight target rows.
    const int32_t blocks = (j1 - j0 + 7) / 8;
    const size_t items = band_.size() * size_t(blocks);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < items; i = next++) {
            TBandTile& tile = band_[i / size_t(blocks)];
            const int32_t b0 = j0 + int32_t(i % size_t(blocks)) * 8, b1 = std::min(j1, b0 + 8);
            const size_t rowBytes = size_t(tile.NewWidth) * bpp_;
            uint8_t* out = tile.Out.data() + size_t(b0 - j0) * rowBytes;
            if (!tile.Rows) {
                for (int32_t j = b0; j < b1; ++j, out += rowBytes)
                    std::memcpy(out, Line(uint32_t(j)) + size_t(tile.X) * bpp_, rowBytes);
                continue;
            }
            const size_t x = size_t(tile.X) * bpp_;
            tile.Rows->Draw(b0, b1, [this, x](int32_t y) { return Line(uint32_t(y)) + x; }, out, rowBytes);
        }
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads_ && t < items; ++t)
        helpers.emplace_back(work);
    if (!meanwhile()) {
        next = items;  // the helpers stop after the items they hold
        return false;
    }
    work();
    return true;
}

bool TFilteredSplit::WriteChunk(int32_t j0, int32_t j1)
{
    for (uint32_t k = 1; k <= grid_.Cols; ++k) {
        TOmbrix& file = (*files_)[k];
        const TBandTile& tile = band_[k - 1];
        const size_t rowBytes = size_t(tile.NewWidth) * bpp_;
        for (int32_t j = j0; j < j1; ++j) {
            std::memcpy(file.OutInfo.ScanLine, tile.Out.data() + size_t(j - j0) * rowBytes, rowBytes);
            const int32_t w = file.WriteOutLine(j);
            if (w < 0 || file.OutError() || static_cast<uint32_t>(w) != file.OutInfo.ScanLineSize) {
                Fail(msg::WriteError, file.Reason);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool CanSplitFiltered(const TFileInfo& in, uint32_t tileWidth, uint32_t tileHeight, long double divider)
{
    if (tileWidth == 0 || tileHeight == 0 || in.Width == 0 || in.Height == 0)
        return false;
    const uint32_t cols = uint32_t((uint64_t(in.Width) + tileWidth - 1) / tileWidth);
    return ChunkingFor(in, tileHeight, divider, rfLanczos).Rows > 0 && ColumnsAtOnce(cols) >= cols;
}

void SplitFiltered(TOmbrix& om, uint32_t tileWidth, uint32_t tileHeight, long double divider, TResizeFilter filter,
                   unsigned threads, TTileGrid& grid, const std::string& outPrefix, const std::string& caption)
{
    grid = TTileGrid{};
    const TFileInfo& in = om.InInfo;
    tileWidth = std::min(std::max(tileWidth, 1u), in.Width);
    tileHeight = std::min(std::max(tileHeight, 1u), in.Height);
    grid.Cols = uint32_t((uint64_t(in.Width) + tileWidth - 1) / tileWidth);
    grid.Rows = uint32_t((uint64_t(in.Height) + tileHeight - 1) / tileHeight);
    grid.TileWidth = tileWidth;
    grid.TileHeight = tileHeight;
    grid.LastWidth = in.Width - (grid.Cols - 1) * tileWidth;
    grid.LastHeight = in.Height - (grid.Rows - 1) * tileHeight;
    // A side that would vanish, or lines too wide to hold: what the job never asks for.
    if (DividedSide(std::min(grid.LastWidth, tileWidth), divider) < 1 ||
        DividedSide(std::min(grid.LastHeight, tileHeight), divider) < 1 ||
        ChunkingFor(in, tileHeight, divider, filter).Rows == 0) {
        om.DoShowError(msg::ErrorResizing);
        om.Aborted = true;
        return;
    }
    struct stat st {};
    if (::stat(in.FileName.c_str(), &st) != 0 || !in.ImageIsOk) {
        om.DoShowError(msg::FileNotFoundOrBad);
        om.Aborted = true;
        return;
    }
    RaiseOpenFileLimit();  // one file per column is open at once
    if (!om.OpenInFile(in.FileName)) {
        om.DoShowError(msg::ErrorOpeningInput);
        om.Aborted = true;
        return;
    }
    TFilteredSplit(om, divider, filter, threads, grid).Run(outPrefix, caption);
    om.CloseInFile();
}

}  // namespace ombrix
