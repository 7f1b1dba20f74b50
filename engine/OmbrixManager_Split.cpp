// Split: cuts the input into a grid of tile files, one band of tiles at a time. The input is
// read once, top to bottom; each line is cut into pieces, and each piece is the next line of its
// tile. A grid wider than the files that may be open at once is written in groups of columns. Finished bands stay on disk whatever happens later: callers that want them gone delete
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

// The columns of one pass over a band, counted from 1. A grid with more columns than files may be
// open at once is written in groups: each band is read once, and its lines kept in a band file
// for the groups after the first, which read back the part of each line they need.
struct TColumnGroup {
    uint32_t First = 1, Last = 1;
    uint32_t Index = 0, Count = 1;  // which pass of the band this is, and how many there are
};

// Progress over a band moves by the part of all its passes done: every pass reads the band's
// lines, so the gauge still reaches the band's last line once, at its end.
struct TBandProgress {
    int32_t Base = 0;      // input lines of the bands before
    uint64_t Steps = 0;    // lines gone through by every pass so far
};

// Creates the tiles of the group's columns in band `row` and lists them in the grid. The first tile decides BigTIFF for the
// whole split, so that every tile of a grid carries the same extension part and merge finds them
// all. False when a tile could not be created (reported, Aborted set).
bool CreateGroup(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, const std::string& prefix, uint32_t row,
                 const TColumnGroup& group)
{
    for (uint32_t k = group.First; k <= group.Last; ++k) {
        TOmbrix& tile = tiles[k - group.First + 1];
        tile.Boxes = om.Boxes;
        tile.OutInfo.ImageType = om.OutInfo.ImageType;
        tile.ForceBigTiff = om.ForceBigTiff;
        tile.InInfo = om.InInfo;
        tile.InInfo.ScanLine = nullptr;  // the line is ours; the tile only compares the name
        tile.Lzw = om.Lzw;
        tile.Threads = om.Threads;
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

// Puts line `y` of the band in InInfo.ScanLine, as far as the group needs it: the first pass reads
// the input (`line` counts the input lines read) and keeps the line in `band` when there are more
// passes; the others read their columns' part back from `band`.
bool BandLine(TOmbrix& om, const TTileGrid& grid, const TColumnGroup& group, TBandFile* band, uint32_t y,
              int32_t& line)
{
    const uint64_t lineBytes = om.InInfo.ScanLineSize;
    if (group.Index == 0) {
        const int32_t n = om.ReadInLine(line);
        if (n < 0 || om.InError() || static_cast<uint32_t>(n) != om.InInfo.ScanLineSize) {
            Fail(om, msg::InputReadError);
            return false;
        }
        ++line;
        if (band && !band->Put(y * lineBytes, om.InInfo.ScanLine, lineBytes)) {
            Fail(om, msg::WriteError, band->Reason);
            return false;
        }
        return true;
    }
    const uint64_t pixelBytes = lineBytes / om.InInfo.Width;
    const uint64_t left = uint64_t(group.First - 1) * grid.TileWidth * pixelBytes;
    const uint64_t right = std::min<uint64_t>(uint64_t(group.Last) * grid.TileWidth * pixelBytes, lineBytes);
    if (!band->Get(y * lineBytes + left, om.InInfo.ScanLine + left, right - left)) {
        Fail(om, msg::InputReadError, band->Reason);
        return false;
    }
    return true;
}

// Writes the group's piece of every line of band `row` to its tiles.
void WriteGroup(TOmbrix& om, TTileEngines& tiles, const TTileGrid& grid, uint32_t row, const TColumnGroup& group,
                TBandFile* band, int32_t& line, TBandProgress& progress)
{
    const uint32_t bandH = grid.HeightOf(row);
    for (uint32_t y = 0; y < bandH && !om.Aborted; ++y) {
        if (!BandLine(om, grid, group, band, y, line))
            return;
        if (++progress.Steps % 7 == 0) {
            const uint64_t done = (uint64_t(group.Index) * bandH + y + 1) / group.Count;
            om.DoUpdateProgress(progress.Base + static_cast<int32_t>(done));
            if (om.Aborted)
                return;
            om.DoShowStatus(msg::ProcessingRow + std::to_string(row) + "/" + std::to_string(grid.Rows) + " (" +
                            std::to_string(bandH - y) + ")");
        }
        for (uint32_t k = group.First; k <= group.Last; ++k) {
            TOmbrix& tile = tiles[k - group.First + 1];
            const uint32_t x = (k - 1) * grid.TileWidth;
            TOmbrix::ConvertLine(om.InInfo, static_cast<int32_t>(x), tile.OutInfo, 0, grid.WidthOf(k));
            const int32_t w = tile.WriteOutLine(static_cast<int32_t>(y));
            if (w < 0 || tile.OutError() || static_cast<uint32_t>(w) != tile.OutInfo.ScanLineSize) {
                Fail(om, msg::WriteError, tile.Reason);
                return;
            }
        }
    }
}

}  // namespace

void EndBandGroup(TOmbrix& om, TTileEngines& tiles, std::vector<TPartFile>& pending)
{
    bool ok = !om.Aborted;
    std::string reason;
    for (auto& tile : tiles.All()) {
        if (!tile || !tile->OutPending())
            continue;
        if (ok && !tile->EndOutFile()) {
            ok = false;
            reason = tile->Reason;
        }
        if (ok)
            pending.push_back(tile->TakeOutPart());
        else
            tile->CloseOutFile();
    }
    if (!ok && !om.Aborted)
        Fail(om, msg::WriteError, reason);
}

void CommitBand(TOmbrix& om, TTileGrid& grid, size_t bandStart, std::vector<TPartFile>& pending)
{
    std::string reason;
    bool ok = !om.Aborted;
    std::vector<std::string> renamed;
    for (auto& part : pending) {
        if (!ok)
            break;
        const std::string name = part.FinalPath();
        std::string why;
        if (part.Commit(&why)) {
            renamed.push_back(name);
        } else {
            ok = false;
            reason = name + ": " + why;  // the final name, as every output failure names it
        }
    }
    pending.clear();  // whatever was not renamed is removed
    if (ok)
        return;
    // A rename that failed half-way through the band takes back the ones before it.
    for (const std::string& name : renamed)
        ::unlink(name.c_str());
    grid.Names.resize(std::min(bandStart, grid.Names.size()));
    if (!om.Aborted)
        Fail(om, msg::WriteError, reason);
}

void CloseBand(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, size_t bandStart)
{
    std::vector<TPartFile> pending;
    EndBandGroup(om, tiles, pending);
    CommitBand(om, grid, bandStart, pending);
}

void TOmbrix::SplitIntoTiles(uint32_t tileWidth, uint32_t tileHeight, TTileGrid& grid, const std::string& outPrefix,
                             const std::string& caption, const std::function<void(const TTileGrid&)>& bandDone)
{
    grid = TTileGrid{};
    struct stat st {};
    if (::stat(InInfo.FileName.c_str(), &st) != 0 || !InInfo.ImageIsOk) {
        Fail(*this, msg::FileNotFoundOrBad);
        return;
    }
    if (tileWidth == 0 || tileHeight == 0 || !OpenInFile(InInfo.FileName)) {
        Fail(*this, msg::ErrorOpeningInput);
        return;
    }
    grid = PlanGrid(InInfo.Width, InInfo.Height, tileWidth, tileHeight);
    const std::string prefix = outPrefix + BaseNameOf(InInfo.FileName);
    // Each column of a group has its tile open; the input is open already.
    const uint32_t atOnce = ColumnsAtOnce(grid.Cols);
    if (atOnce == 0) {
        Fail(*this, msg::NoRoomForTileFiles);
        CloseInFile();
        return;
    }
    const uint32_t passes = (grid.Cols + atOnce - 1) / atOnce;
    std::unique_ptr<TBandFile> band;
    if (passes > 1) {
        band = std::make_unique<TBandFile>(DirectoryOf(prefix));
        if (!band->IsOpen()) {
            Fail(*this, msg::CantCreateFile + DirectoryOf(prefix), band->Reason);
            CloseInFile();
            return;
        }
    }

    TTileEngines tiles(atOnce);
    int32_t line = 0;  // input lines read
    TBandProgress progress;
    DoShowProgress(static_cast<int32_t>(InInfo.Height), caption);
    const bool forcedByCaller = ForceBigTiff;
    OverwriteAll = false;
    for (uint32_t r = 1; r <= grid.Rows && !Aborted; ++r) {
        const size_t bandStart = grid.Names.size();
        std::vector<TPartFile> pending;
        bool written = true;
        for (uint32_t g = 0; g < passes && !Aborted; ++g) {
            TColumnGroup group;
            group.First = g * atOnce + 1;
            group.Last = std::min(grid.Cols, (g + 1) * atOnce);
            group.Index = g;
            group.Count = passes;
            written = CreateGroup(*this, tiles, grid, prefix, r, group);
            if (written)
                WriteGroup(*this, tiles, grid, r, group, band.get(), line, progress);
            EndBandGroup(*this, tiles, pending);
        }
        // A band stopped in a later pass has not reached its last line.
        if (written && (passes == 1 || !Aborted))
            DoUpdateProgress(line);
        CommitBand(*this, grid, bandStart, pending);
        if (bandDone && !Aborted)
            bandDone(grid);
        progress.Base = line;
    }
    DoHideProgress();
    CloseInFile();
    ForceBigTiff = forcedByCaller;
}

}  // namespace ombrix
