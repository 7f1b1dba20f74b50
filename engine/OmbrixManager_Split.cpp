// Split: cuts the input into a grid of tile files, one band of tiles at a time. The input is
// read once, top to bottom; each line is cut into pieces, and each piece is the next line of its
// tile. Finished bands stay on disk whatever happens later: callers that want them gone delete
// them.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ombrix {

namespace {

// The grid of an image cut into tiles of at most tileWidth x tileHeight; the last column and row
// take what is left.
TTileGrid PlanGrid(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight)
{
    TTileGrid grid;
    grid.TileWidth = std::min(tileWidth, width);
    grid.TileHeight = std::min(tileHeight, height);
    const uint32_t restW = width % grid.TileWidth;
    const uint32_t restH = height % grid.TileHeight;
    grid.Cols = width / grid.TileWidth + (restW > 0 ? 1 : 0);
    grid.Rows = height / grid.TileHeight + (restH > 0 ? 1 : 0);
    grid.LastWidth = restW > 0 ? restW : grid.TileWidth;
    grid.LastHeight = restH > 0 ? restH : grid.TileHeight;
    return grid;
}

void Fail(TOmbrix& om, const std::string& text, const std::string& reason = {})
{
    if (!reason.empty())
        om.Reason = reason;
    om.DoShowError(text);
    om.Aborted = true;
}

// Creates the tiles of band `row`. The first tile decides BigTIFF for the whole split, so that
// every tile of a grid carries the same extension part and merge finds them all. False when a
// tile could not be created (reported, Aborted set).
bool CreateBand(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, const std::string& prefix, uint32_t row)
{
    for (uint32_t k = 1; k <= grid.Cols; ++k) {
        TOmbrix& tile = tiles[k];
        tile.Boxes = om.Boxes;
        tile.OutInfo.ImageType = om.OutInfo.ImageType;
        tile.ForceBigTiff = om.ForceBigTiff;
        tile.InInfo = om.InInfo;
        tile.InInfo.ScanLine = nullptr;  // the line is ours; the tile only compares the name
        tile.Lzw = om.Lzw;
        tile.Predictor = om.Predictor;
        tile.InMeta = om.InMeta;
        tile.OutInfo.Width = grid.WidthOf(k);
        tile.OutInfo.Height = grid.HeightOf(row);
        tile.OutInfo.FileName = TileName(prefix, grid.WidthOf(k), grid.HeightOf(row), k, row);
        // CreateOutFile puts the full name in OutInfo.FileName once it passed the overwrite
        // checks; a refusal before that leaves the name without extension in the message.
        const std::string name = tile.OutInfo.FileName;
        tile.OverwriteAll = om.OverwriteAll;
        const bool created = tile.CreateOutFile(name);
        om.OverwriteAll = tile.OverwriteAll;
        if (!created) {
            Fail(om, msg::CantCreateFile + tile.OutInfo.FileName, tile.Reason);
            return false;
        }
        grid.Names.push_back(tile.OutInfo.FileName);
        if (k == 1 && tile.OutInfo.FileName.ends_with(".big.tif"))
            om.ForceBigTiff = true;
    }
    return true;
}

// Reads the lines of band `row` and writes each piece to its tile; `line` counts the input lines
// read so far.
void WriteBand(TOmbrix& om, TTileEngines& tiles, const TTileGrid& grid, uint32_t row, int32_t& line)
{
    const uint32_t bandH = grid.HeightOf(row);
    for (uint32_t y = 0; y < bandH && !om.Aborted; ++y) {
        const int32_t n = om.ReadInLine(line);
        if (n < 0 || om.InError() || static_cast<uint32_t>(n) != om.InInfo.ScanLineSize) {
            Fail(om, msg::InputReadError);
            return;
        }
        ++line;
        if (line % 7 == 0) {
            om.DoUpdateProgress(line);
            if (om.Aborted)
                return;
            om.DoShowStatus(msg::ProcessingRow + std::to_string(row) + "/" + std::to_string(grid.Rows) + " (" +
                            std::to_string(bandH - y) + ")");
        }
        uint32_t x = 0;
        for (uint32_t k = 1; k <= grid.Cols; ++k) {
            TOmbrix& tile = tiles[k];
            TOmbrix::ConvertLine(om.InInfo, static_cast<int32_t>(x), tile.OutInfo, 0, grid.WidthOf(k));
            x += grid.WidthOf(k);
            const int32_t w = tile.WriteOutLine(static_cast<int32_t>(y));
            if (w < 0 || tile.OutError() || static_cast<uint32_t>(w) != tile.OutInfo.ScanLineSize) {
                Fail(om, msg::WriteError, tile.Reason);
                return;
            }
        }
    }
}

// Finishing a tile writes its last bytes (and a TIFF's directory): a failure there is a failed
// write like any other. The tiles of a band take their final names only when the whole band was
// written; a failed or stopped band leaves none of its tiles, and the grid lists finished tiles
// only. A tile that could not be finished fails the band, and the others of it are removed.
void CloseBand(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, size_t bandStart)
{
    bool ok = !om.Aborted;
    std::string reason;
    for (auto& tile : tiles.All()) {
        if (tile && tile->OutPending() && !tile->EndOutFile() && ok) {
            ok = false;
            reason = tile->Reason;
        }
    }
    size_t committed = bandStart;
    for (auto& tile : tiles.All()) {
        if (!ok || !tile || !tile->OutPending())
            continue;
        if (tile->CommitOutFile()) {
            ++committed;
        } else {
            ok = false;
            reason = tile->Reason;
        }
    }
    if (ok)
        return;
    for (auto& tile : tiles.All())
        if (tile)
            tile->CloseOutFile();
    // A rename that failed half-way through the band takes back the ones before it.
    for (size_t i = bandStart; i < committed && i < grid.Names.size(); ++i)
        ::unlink(grid.Names[i].c_str());
    grid.Names.resize(std::min(bandStart, grid.Names.size()));
    if (!om.Aborted)
        Fail(om, msg::WriteError, reason);
}

}  // namespace

void TOmbrix::SplitIntoTiles(uint32_t tileWidth, uint32_t tileHeight, TTileGrid& grid, const std::string& outPrefix,
                             const std::string& caption)
{
    grid = TTileGrid{};
    struct stat st {};
    if (::stat(InInfo.FileName.c_str(), &st) != 0 || !InInfo.ImageIsOk) {
        Fail(*this, msg::FileNotFoundOrBad);
        return;
    }
    // One file per column is open at once.
    RaiseOpenFileLimit();
    if (tileWidth == 0 || tileHeight == 0 || !OpenInFile(InInfo.FileName)) {
        Fail(*this, msg::ErrorOpeningInput);
        return;
    }
    grid = PlanGrid(InInfo.Width, InInfo.Height, tileWidth, tileHeight);
    const std::string prefix = outPrefix + BaseNameOf(InInfo.FileName);

    TTileEngines tiles(grid.Cols);
    int32_t line = 0;  // input lines read
    DoShowProgress(static_cast<int32_t>(InInfo.Height), caption);
    const bool forcedByCaller = ForceBigTiff;
    OverwriteAll = false;
    for (uint32_t r = 1; r <= grid.Rows && !Aborted; ++r) {
        const size_t bandStart = grid.Names.size();
        if (CreateBand(*this, tiles, grid, prefix, r)) {
            WriteBand(*this, tiles, grid, r, line);
            DoUpdateProgress(line);
        }
        CloseBand(*this, tiles, grid, bandStart);
    }
    DoHideProgress();
    CloseInFile();
    ForceBigTiff = forcedByCaller;
}

}  // namespace ombrix
