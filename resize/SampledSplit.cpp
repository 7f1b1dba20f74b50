// The split of a nearest-neighbour pass. The input is read from the top, but only its sampled
// lines: a RAW or KRO stream seeks past the others, a TIFF and the converting readers skip them
// (a compressed strip is still decoded up to the line asked for). Only the sampled pixels of a
// line are written.
#include "resize/SampledSplit.h"

#include "engine/Messages.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "resize/RawResizeTh.h"
#include "resize/ResizeMessages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ombrix {

namespace {

void Fail(TOmbrix& om, const std::string& text, const std::string& reason = {})
{
    if (!reason.empty())
        om.Reason = reason;
    om.DoShowError(text);
    om.Aborted = true;
}

// One column or row of tiles: where it starts in the image, and the samples it keeps, counted
// from that start.
struct TTileSpan {
    uint32_t Start = 0;
    std::vector<uint32_t> Samples;
};

// The spans of a side cut into tiles of `tile`, each shrunk by the divider. Empty when a tile
// would lose the side.
std::vector<TTileSpan> Spans(uint32_t side, uint32_t tile, long double divider)
{
    std::vector<TTileSpan> spans;
    for (uint32_t start = 0; start < side; start += tile) {
        const uint32_t length = std::min(tile, side - start);
        const int64_t shrunk = DividedSide(length, divider);
        if (shrunk < 1)
            return {};
        spans.push_back({start, NearestSamples(length, uint32_t(shrunk))});
        if (side - start <= tile)
            break;
    }
    return spans;
}

// Moves a RAW or KRO input, read `line` lines so far, to line `row`. A TIFF, and every input
// read through a converting reader, is asked for its line by number and skips on its own.
bool SkipTo(TOmbrix& om, int32_t line, uint32_t row)
{
    const bool stream = !om.InInfo.Converted && (om.InInfo.ImageType == RAW || om.InInfo.ImageType == KRO4);
    if (!stream || int64_t(row) <= int64_t(line))
        return true;
    const int64_t bytes = (int64_t(row) - line) * int64_t(om.InInfo.ScanLineSize);
    return ::fseeko(om.InFile.get(), off_t(bytes), SEEK_CUR) == 0;
}

}  // namespace

std::vector<uint32_t> NearestSamples(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> samples(to);
    if (to == 0)
        return samples;
    const int64_t step = (int64_t(from) << 16) / to;
    for (uint32_t i = 0; i < to; ++i)
        samples[i] = uint32_t((int64_t(i) * step) >> 16);
    return samples;
}

namespace {

// Writes the tiles the spans describe; `single` names the one tile of a 1 × 1 grid by its size
// alone, as an image rather than a tile.
void WriteSampled(TOmbrix& om, const std::vector<TTileSpan>& cols, const std::vector<TTileSpan>& rows,
                  uint32_t tileWidth, uint32_t tileHeight, TTileGrid& grid, const std::string& outPrefix,
                  const std::string& caption, bool single);

}  // namespace

void SplitSampled(TOmbrix& om, uint32_t tileWidth, uint32_t tileHeight, long double divider, TTileGrid& grid,
                  const std::string& outPrefix, const std::string& caption)
{
    grid = TTileGrid{};
    const std::vector<TTileSpan> cols = Spans(om.InInfo.Width, std::max(tileWidth, 1u), divider);
    const std::vector<TTileSpan> rows = Spans(om.InInfo.Height, std::max(tileHeight, 1u), divider);
    if (cols.empty() || rows.empty()) {
        Fail(om, msg::ErrorResizing);
        return;
    }
    WriteSampled(om, cols, rows, tileWidth, tileHeight, grid, outPrefix, caption, false);
}

void SampleWholeImage(TOmbrix& om, uint32_t width, uint32_t height, TTileGrid& grid, const std::string& outPrefix,
                      const std::string& caption)
{
    grid = TTileGrid{};
    if (width == 0 || height == 0) {
        Fail(om, msg::ErrorResizing);
        return;
    }
    const std::vector<TTileSpan> cols{{0, NearestSamples(om.InInfo.Width, width)}};
    const std::vector<TTileSpan> rows{{0, NearestSamples(om.InInfo.Height, height)}};
    WriteSampled(om, cols, rows, om.InInfo.Width, om.InInfo.Height, grid, outPrefix, caption, true);
}

namespace {

void WriteSampled(TOmbrix& om, const std::vector<TTileSpan>& cols, const std::vector<TTileSpan>& rows,
                  uint32_t tileWidth, uint32_t tileHeight, TTileGrid& grid, const std::string& outPrefix,
                  const std::string& caption, bool single)
{
    struct stat st {};
    if (::stat(om.InInfo.FileName.c_str(), &st) != 0 || !om.InInfo.ImageIsOk) {
        Fail(om, msg::FileNotFoundOrBad);
        return;
    }
    RaiseOpenFileLimit();  // one file per column is open at once
    if (!om.OpenInFile(om.InInfo.FileName)) {
        Fail(om, msg::ErrorOpeningInput);
        return;
    }
    grid.Cols = uint32_t(cols.size());
    grid.Rows = uint32_t(rows.size());
    grid.TileWidth = std::min(tileWidth, om.InInfo.Width);
    grid.TileHeight = std::min(tileHeight, om.InInfo.Height);
    grid.LastWidth = om.InInfo.Width - cols.back().Start;
    grid.LastHeight = om.InInfo.Height - rows.back().Start;
    const std::string prefix = outPrefix + BaseNameOf(om.InInfo.FileName);

    TTileEngines tiles(grid.Cols);
    int32_t line = 0;  // input lines read
    om.DoShowProgress(static_cast<int32_t>(om.InInfo.Height), caption);
    om.OverwriteAll = false;
    for (uint32_t r = 1; r <= grid.Rows && !om.Aborted; ++r) {
        const TTileSpan& band = rows[r - 1];
        const size_t bandStart = grid.Names.size();
        // The band's tiles, each of its shrunk size.
        for (uint32_t k = 1; k <= grid.Cols && !om.Aborted; ++k) {
            TOmbrix& tile = tiles[k];
            tile.Boxes = om.Boxes;
            tile.OutInfo.ImageType = RAW;
            tile.InInfo = om.InInfo;
            tile.InInfo.ScanLine = nullptr;  // the line is ours; the tile only compares the name
            tile.OutInfo.Width = uint32_t(cols[k - 1].Samples.size());
            tile.OutInfo.Height = uint32_t(band.Samples.size());
            const std::string name = single ? SizedName(prefix, tile.OutInfo.Width, tile.OutInfo.Height)
                                            : TileName(prefix, tile.OutInfo.Width, tile.OutInfo.Height, k, r);
            tile.OutInfo.FileName = name;
            tile.OverwriteAll = om.OverwriteAll;
            const bool created = tile.CreateOutFile(name);
            om.OverwriteAll = tile.OverwriteAll;
            if (!created) {
                Fail(om, msg::CantCreateFile + tile.OutInfo.FileName, tile.Reason);
                break;
            }
            grid.Names.push_back(tile.OutInfo.FileName);
        }
        // The band's sampled lines only, in order; the others are skipped, never copied.
        const uint32_t bandH = grid.HeightOf(r);
        int64_t held = -1;  // the input line in the scan-line buffer
        for (size_t j = 0; j < band.Samples.size() && !om.Aborted; ++j) {
            const uint32_t y = band.Start + band.Samples[j];
            // An enlargement takes a line more than once: it is read once, written as often.
            if (int64_t(y) != held) {
                if (!SkipTo(om, line, y)) {
                    Fail(om, msg::InputReadError);
                    break;
                }
                const int32_t n = om.ReadInLine(static_cast<int32_t>(y));
                if (n < 0 || om.InError() || static_cast<uint32_t>(n) != om.InInfo.ScanLineSize) {
                    Fail(om, msg::InputReadError);
                    break;
                }
                line = static_cast<int32_t>(y) + 1;
                held = y;
                om.DoUpdateProgress(line);
                if (om.Aborted)
                    break;
                om.DoShowStatus(msg::ProcessingRow + std::to_string(r) + "/" + std::to_string(grid.Rows) + " (" +
                                std::to_string(band.Start + bandH - y) + ")");
            }
            for (uint32_t k = 1; k <= grid.Cols; ++k) {
                TOmbrix& tile = tiles[k];
                const TTileSpan& col = cols[k - 1];
                for (size_t i = 0; i < col.Samples.size(); ++i)
                    TOmbrix::ConvertLine(om.InInfo, static_cast<int32_t>(col.Start + col.Samples[i]), tile.OutInfo,
                                         static_cast<int32_t>(i), 1);
                const int32_t w = tile.WriteOutLine(static_cast<int32_t>(j));
                if (w < 0 || tile.OutError() || static_cast<uint32_t>(w) != tile.OutInfo.ScanLineSize) {
                    Fail(om, msg::WriteError, tile.Reason);
                    break;
                }
            }
        }
        om.DoUpdateProgress(line);
        CloseBand(om, tiles, grid, bandStart);
    }
    om.DoHideProgress();
    om.CloseInFile();
}

}  // namespace

}  // namespace ombrix
