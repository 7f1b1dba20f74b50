// Merge: joins a grid of tile files, listed in any order, into one image. Tiles are found by the
// column and row in their names and checked band by band, just before their band is written;
// a failed or aborted merge deletes its output. A grid wider than the files that may be open at
// once is read in groups of columns.
#include "engine/Dialogs.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace ombrix {

namespace {

std::string TileText(uint32_t col, uint32_t row, const char* what)
{
    return msg::TileX + std::to_string(col) + msg::TileY + std::to_string(row) + what;
}

void Fail(TOmbrix& om, const std::string& text)
{
    om.DoShowError(text);
    om.Aborted = true;
}

// The grid's geometry, fixed by its corners: every column but the last is as wide as tile
// (1, 1), the last as wide as tile (cols, rows); the same for the rows.
struct TMergeGrid {
    uint32_t Cols = 0, Rows = 0;
    uint32_t TileWidth = 0, TileHeight = 0;
    uint32_t LastWidth = 0, LastHeight = 0;
    uint64_t Width = 0, Height = 0;
    uint8_t Bits = 0;  // of tile (cols, rows), the last one probed

    uint32_t WidthOf(uint32_t col) const { return col < Cols ? TileWidth : LastWidth; }
    uint32_t HeightOf(uint32_t row) const { return row < Rows ? TileHeight : LastHeight; }
};

// Probes the two corner tiles. False when one is missing or not valid, or the sizes make no
// image (reported, Aborted set).
bool MeasureGrid(TOmbrix& om, const TTileIndex& index, TMergeGrid& g)
{
    TOmbrix corner;
    corner.Boxes = om.Boxes;
    corner.InInfo.FileName = index.Find(1, 1);
    corner.ProbeFile(false);
    if (!corner.InInfo.ImageIsOk) {
        Fail(om, TileText(1, 1, msg::TileNotValid));
        return false;
    }
    g.TileWidth = corner.InInfo.Width;
    g.TileHeight = corner.InInfo.Height;
    corner.InInfo = TFileInfo{};
    corner.InInfo.FileName = index.Find(g.Cols, g.Rows);
    corner.ProbeFile(false);
    if (!corner.InInfo.ImageIsOk) {
        Fail(om, TileText(g.Cols, g.Rows, msg::TileNotValid));
        return false;
    }
    g.LastWidth = corner.InInfo.Width;
    g.LastHeight = corner.InInfo.Height;
    g.Bits = corner.InInfo.Bits;
    // Both corners were found, so cols and rows are at least 1.
    g.Width = (uint64_t(g.Cols) - 1) * g.TileWidth + g.LastWidth;
    g.Height = (uint64_t(g.Rows) - 1) * g.TileHeight + g.LastHeight;
    if (g.TileWidth == 0 || g.TileHeight == 0 || g.LastWidth == 0 || g.LastHeight == 0 || g.Width == 0 ||
        g.Height == 0 || g.Width > UINT32_MAX || g.Height > UINT32_MAX) {
        om.Box().ShowMessage(msg::TileDimensionsError);
        om.Aborted = true;
        return false;
    }
    return true;
}

// Creates the output named after the first tile; a RAW output carries its size in the name.
bool CreateOutput(TOmbrix& om, const std::string& outName, const TMergeGrid& g)
{
    om.OutInfo.FileName = outName;
    om.OutInfo.Width = static_cast<uint32_t>(g.Width);
    om.OutInfo.Height = static_cast<uint32_t>(g.Height);
    if (om.OutInfo.ImageType == RAW)
        om.OutInfo.FileName = SizedName(om.OutInfo.FileName, g.Width, g.Height);
    om.InInfo.Bits = g.Bits;
    om.OverwriteAll = false;
    const std::string name = om.OutInfo.FileName;
    if (!om.CreateOutFile(name)) {
        Fail(om, msg::CannotCreateTheFile + om.OutInfo.FileName);
        return false;
    }
    return true;
}

// Probes and opens the tiles of band `row` in columns first..last. A tile of another size, or of
// another depth (it would give ConvertLine pixels of the wrong width for the output line), is not
// valid.
bool OpenBand(TOmbrix& om, TTileEngines& tiles, const TTileIndex& index, const TMergeGrid& g, uint32_t row,
              uint32_t first, uint32_t last)
{
    for (uint32_t k = first; k <= last; ++k) {
        TOmbrix& tile = tiles[k - first + 1];
        tile.Boxes = om.Boxes;
        tile.InInfo = TFileInfo{};
        tile.InInfo.FileName = index.Find(k, row);
        tile.ProbeFile(false);
        const TFileInfo& in = tile.InInfo;
        if (!in.ImageIsOk || in.Width != g.WidthOf(k) || in.Height != g.HeightOf(row) || in.Bits != om.OutInfo.Bits) {
            Fail(om, TileText(k, row, msg::TileNotValid));
            return false;
        }
        if (!tile.OpenInFile(in.FileName)) {
            Fail(om, TileText(k, row, msg::TileReadError));
            return false;
        }
    }
    return true;
}

void CloseBand(TTileEngines& tiles)
{
    for (auto& tile : tiles.All())
        if (tile)
            tile->CloseInFile();
}

// Joins the lines of band `row` into output lines; `line` counts the output lines written.
void MergeBand(TOmbrix& om, TTileEngines& tiles, const TMergeGrid& g, uint32_t row, int32_t& line)
{
    const uint32_t bandH = g.HeightOf(row);
    for (uint32_t y = 0; y < bandH && !om.Aborted; ++y) {
        uint32_t x = 0;
        for (uint32_t k = 1; k <= g.Cols; ++k) {
            TOmbrix& tile = tiles[k];
            const int32_t n = tile.ReadInLine(static_cast<int32_t>(y));
            if (n < 0 || tile.InError() || static_cast<uint32_t>(n) != tile.InInfo.ScanLineSize) {
                Fail(om, TileText(k, row, msg::TileReadError));
                return;
            }
            TOmbrix::ConvertLine(tile.InInfo, 0, om.OutInfo, static_cast<int32_t>(x), tile.InInfo.Width);
            x += tile.InInfo.Width;
        }
        const int32_t w = om.WriteOutLine(line);
        if (w < 0 || om.OutError() || static_cast<uint32_t>(w) != om.OutInfo.ScanLineSize) {
            Fail(om, msg::WriteError);
            return;
        }
        ++line;
        if (line % 7 == 0) {
            om.DoUpdateProgress(line);
            if (om.Aborted)
                return;
            om.DoShowStatus(msg::ProcessingRow + std::to_string(row) + "/" + std::to_string(g.Rows) + " (" +
                            std::to_string(bandH - y) + ")");
        }
    }
}

// A grid with more columns than files may be open at once is merged in groups of columns: each
// group's tiles are read for the whole band and their part of every line kept in a band file;
// once all groups are in, the band's lines are written from it. The gauge moves over all these
// passes, reaching the band's last line at its end.
class TGroupedBand {
public:
    TGroupedBand(TOmbrix& om, const TMergeGrid& g, TBandFile& band, uint32_t passes)
        : om_(om), g_(g), band_(band), passes_(passes)
    {
    }

    // Gathers the tiles of band `row`, columns first..last (pass `pass`).
    void Gather(TTileEngines& tiles, uint32_t row, uint32_t first, uint32_t last, uint32_t pass)
    {
        const uint64_t lineBytes = om_.OutInfo.ScanLineSize;
        const uint64_t pixelBytes = lineBytes / om_.OutInfo.Width;
        const uint64_t left = uint64_t(first - 1) * g_.TileWidth * pixelBytes;
        const uint64_t right = std::min<uint64_t>(uint64_t(last) * g_.TileWidth * pixelBytes, lineBytes);
        const uint32_t bandH = g_.HeightOf(row);
        for (uint32_t y = 0; y < bandH && !om_.Aborted; ++y) {
            for (uint32_t k = first; k <= last; ++k) {
                TOmbrix& tile = tiles[k - first + 1];
                const int32_t n = tile.ReadInLine(static_cast<int32_t>(y));
                if (n < 0 || tile.InError() || static_cast<uint32_t>(n) != tile.InInfo.ScanLineSize) {
                    Fail(om_, TileText(k, row, msg::TileReadError));
                    return;
                }
                const uint32_t x = (k - 1) * g_.TileWidth;
                TOmbrix::ConvertLine(tile.InInfo, 0, om_.OutInfo, static_cast<int32_t>(x), tile.InInfo.Width);
            }
            if (!band_.Put(y * lineBytes + left, om_.OutInfo.ScanLine + left, right - left)) {
                om_.Reason = band_.Reason;
                Fail(om_, msg::WriteError);
                return;
            }
            Step(row, pass, y);
        }
    }

    // Writes the lines of band `row` from the band file; `line` counts the output lines written.
    void Write(uint32_t row, int32_t& line)
    {
        const uint64_t lineBytes = om_.OutInfo.ScanLineSize;
        const uint32_t bandH = g_.HeightOf(row);
        for (uint32_t y = 0; y < bandH && !om_.Aborted; ++y) {
            if (!band_.Get(y * lineBytes, om_.OutInfo.ScanLine, lineBytes)) {
                om_.Reason = band_.Reason;
                Fail(om_, msg::WriteError);
                return;
            }
            const int32_t w = om_.WriteOutLine(line);
            if (w < 0 || om_.OutError() || static_cast<uint32_t>(w) != om_.OutInfo.ScanLineSize) {
                Fail(om_, msg::WriteError);
                return;
            }
            ++line;
            Step(row, passes_, y);
        }
        base_ = line;
    }

private:
    void Step(uint32_t row, uint32_t pass, uint32_t y)
    {
        if (++steps_ % 7 != 0)
            return;
        const uint32_t bandH = g_.HeightOf(row);
        const uint64_t done = (uint64_t(pass) * bandH + y + 1) / (passes_ + 1);
        om_.DoUpdateProgress(base_ + static_cast<int32_t>(done));
        if (om_.Aborted)
            return;
        om_.DoShowStatus(msg::ProcessingRow + std::to_string(row) + "/" + std::to_string(g_.Rows) + " (" +
                         std::to_string(bandH - y) + ")");
    }

    TOmbrix& om_;
    const TMergeGrid& g_;
    TBandFile& band_;
    uint32_t passes_;
    int32_t base_ = 0;
    uint64_t steps_ = 0;
};

// False (reported, Aborted set) for an empty list or one with tiles of more than one image.
bool ListIsOneImage(TOmbrix& om, const std::vector<std::string>& list)
{
    if (list.empty()) {
        Fail(om, TileText(1, 1, msg::TileNotValid));
        return false;
    }
    // Tiles of another image would be joined in silently, under the first one's name.
    const std::string mixed = MixedTilesText(list);
    if (!mixed.empty()) {
        om.DoShowError(mixed);
        om.Aborted = true;
        return false;
    }
    return true;
}

// Writes the output band by band: straight from the band's tiles when all columns fit at once
// (band null), else through the band file, atOnce columns at a time.
void MergeBands(TOmbrix& om, const TTileIndex& index, const TMergeGrid& g, TBandFile* band, uint32_t atOnce)
{
    TTileEngines tiles(atOnce);
    int32_t line = 0;
    if (!band) {
        for (uint32_t r = 1; r <= g.Rows && !om.Aborted; ++r) {
            if (OpenBand(om, tiles, index, g, r, 1, g.Cols))
                MergeBand(om, tiles, g, r, line);
            CloseBand(tiles);
        }
        return;
    }
    const uint32_t passes = (g.Cols + atOnce - 1) / atOnce;
    TGroupedBand grouped(om, g, *band, passes);
    for (uint32_t r = 1; r <= g.Rows && !om.Aborted; ++r) {
        for (uint32_t p = 0; p < passes && !om.Aborted; ++p) {
            const uint32_t firstCol = p * atOnce + 1;
            const uint32_t lastCol = std::min(g.Cols, (p + 1) * atOnce);
            if (OpenBand(om, tiles, index, g, r, firstCol, lastCol))
                grouped.Gather(tiles, r, firstCol, lastCol, p);
            CloseBand(tiles);
        }
        if (!om.Aborted)
            grouped.Write(r, line);
    }
}

}  // namespace

void TOmbrix::MergeTiles(uint32_t cols, uint32_t rows, const std::vector<std::string>& list,
                         const std::string& outPrefix, const std::string& caption)
{
    if (!ListIsOneImage(*this, list))
        return;
    const TTileNameParts first = SplitTileName(list.front());
    const TTileIndex index(list, first.Ext);
    TMergeGrid grid;
    grid.Cols = cols;
    grid.Rows = rows;
    if (!MeasureGrid(*this, index, grid))
        return;
    // Each column of a group has its tile open, beside the output.
    const uint32_t room = ColumnsAtOnce(cols < UINT32_MAX ? cols + 1 : cols);
    if (room < 2) {
        Fail(*this, msg::NoRoomForTileFiles);
        return;
    }
    const uint32_t atOnce = room - 1;
    const uint32_t passes = (cols + atOnce - 1) / atOnce;
    InMeta = ReadImageMeta(index.Find(1, 1));  // the first tile's resolution, profile and texts
    if (!CreateOutput(*this, outPrefix + first.BaseName, grid))
        return;
    std::unique_ptr<TBandFile> band;
    if (passes > 1) {
        band = std::make_unique<TBandFile>(DirectoryOf(OutInfo.FileName));
        if (!band->IsOpen()) {
            CloseOutFile();
            Reason = band->Reason;
            Fail(*this, msg::WriteError);
            return;
        }
    }

    DoShowProgress(static_cast<int32_t>(grid.Height), caption);
    MergeBands(*this, index, grid, band.get(), atOnce);
    // Finishing the output writes its last bytes (and a TIFF's directory): a failure there is a
    // failed write like any other.
    if (Aborted)
        CloseOutFile();
    else if (!FinishOutFile())
        Fail(*this, msg::WriteError);
    DoHideProgress();
}

}  // namespace ombrix
