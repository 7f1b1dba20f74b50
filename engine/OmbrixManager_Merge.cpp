// Merge: joins a grid of tile files, listed in any order, into one image. Tiles are found by the
// column and row in their names and checked band by band, just before their band is written;
// a failed or aborted merge deletes its output.
#include "engine/Dialogs.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <unistd.h>

namespace ombrix {

namespace {

std::string TileText(uint32_t col, uint32_t row, const char* what)
{
    return msg::TileX + std::to_string(col) + msg::TileY + std::to_string(row) + what;
}

}  // namespace

void TOmbrix::MergeTiles(uint32_t cols, uint32_t rows, const std::vector<std::string>& list,
                         const std::string& outPrefix, const std::string& caption)
{
    if (list.empty()) {
        DoShowError(TileText(1, 1, msg::TileNotValid));
        Aborted = true;
        return;
    }
    // Tiles of another image would be joined in silently, under the first one's name.
    const std::string mixed = MixedTilesText(list);
    if (!mixed.empty()) {
        DoShowError(mixed);
        Aborted = true;
        return;
    }
    // One file per column is open at once.
    RaiseOpenFileLimit();
    const TTileNameParts first = SplitTileName(list.front());
    const std::string outName = outPrefix + first.BaseName;
    const TTileIndex index(list, first.Ext);

    // The corners fix the grid: every column but the last is as wide as tile (1, 1), the last as
    // wide as tile (cols, rows); the same for the rows.
    TOmbrix corner;
    corner.InInfo.FileName = index.Find(1, 1);
    corner.ProbeFile(false);
    if (!corner.InInfo.ImageIsOk) {
        DoShowError(TileText(1, 1, msg::TileNotValid));
        Aborted = true;
        return;
    }
    const uint32_t tw = corner.InInfo.Width, th = corner.InInfo.Height;
    corner.InInfo = TFileInfo{};
    corner.InInfo.FileName = index.Find(cols, rows);
    corner.ProbeFile(false);
    if (!corner.InInfo.ImageIsOk) {
        DoShowError(TileText(cols, rows, msg::TileNotValid));
        Aborted = true;
        return;
    }
    const uint32_t lw = corner.InInfo.Width, lh = corner.InInfo.Height;
    // Both corners were found, so cols and rows are at least 1.
    const uint64_t width = (uint64_t(cols) - 1) * tw + lw;
    const uint64_t height = (uint64_t(rows) - 1) * th + lh;
    if (tw == 0 || th == 0 || lw == 0 || lh == 0 || width == 0 || height == 0 || width > UINT32_MAX ||
        height > UINT32_MAX) {
        Dialogs().ShowMessage(msg::TileDimensionsError);
        Aborted = true;
        return;
    }

    OutInfo.FileName = outName;
    OutInfo.Width = static_cast<uint32_t>(width);
    OutInfo.Height = static_cast<uint32_t>(height);
    if (OutInfo.ImageType == RAW)
        OutInfo.FileName = SizedName(OutInfo.FileName, width, height);
    InInfo.Bits = corner.InInfo.Bits;
    OverwriteAll = false;
    const std::string name = OutInfo.FileName;
    if (!CreateOutFile(name)) {
        DoShowError(msg::CannotCreateTheFile + OutInfo.FileName);
        Aborted = true;
        return;
    }

    DoShowProgress(static_cast<int32_t>(height), caption);
    TTileEngines tiles(cols);
    int32_t line = 0;  // output lines written
    for (uint32_t r = 1; r <= rows && !Aborted; ++r) {
        const uint32_t bandH = r < rows ? th : lh;
        for (uint32_t k = 1; k <= cols; ++k) {
            TOmbrix& tile = tiles[k];
            tile.InInfo = TFileInfo{};
            tile.InInfo.FileName = index.Find(k, r);
            tile.ProbeFile(false);
            const TFileInfo& in = tile.InInfo;
            // A tile of another depth would give ConvertLine pixels of the wrong width for the
            // output line: it is refused like a tile of the wrong size.
            if (!in.ImageIsOk || in.Width != (k < cols ? tw : lw) || in.Height != bandH || in.Bits != OutInfo.Bits) {
                DoShowError(TileText(k, r, msg::TileNotValid));
                Aborted = true;
                break;
            }
            if (!tile.OpenInFile(in.FileName)) {
                DoShowError(TileText(k, r, msg::TileReadError));
                Aborted = true;
                break;
            }
        }

        for (uint32_t y = 0; y < bandH && !Aborted; ++y) {
            uint32_t x = 0;
            for (uint32_t k = 1; k <= cols; ++k) {
                TOmbrix& tile = tiles[k];
                const int32_t n = tile.ReadInLine(static_cast<int32_t>(y));
                if (n < 0 || tile.InError() || static_cast<uint32_t>(n) != tile.InInfo.ScanLineSize) {
                    DoShowError(TileText(k, r, msg::TileReadError));
                    Aborted = true;
                    break;
                }
                ConvertLine(tile.InInfo, 0, OutInfo, static_cast<int32_t>(x), tile.InInfo.Width);
                x += tile.InInfo.Width;
            }
            if (Aborted)
                break;
            const int32_t w = WriteOutLine(line);
            if (w < 0 || OutError() || static_cast<uint32_t>(w) != OutInfo.ScanLineSize) {
                DoShowError(msg::WriteError);
                Aborted = true;
                break;
            }
            ++line;
            if (line % 7 == 0) {
                DoUpdateProgress(line);
                if (Aborted)
                    break;
                DoShowStatus(msg::ProcessingRow + std::to_string(r) + "/" + std::to_string(rows) + " (" +
                             std::to_string(bandH - y) + ")");
            }
        }
        for (auto& tile : tiles.All())
            if (tile)
                tile->CloseInFile();
    }
    // Finishing the output writes its last bytes (and a TIFF's directory): a failure there is a
    // failed write like any other.
    if (!CloseOutFile() && !Aborted) {
        DoShowError(msg::WriteError);
        Aborted = true;
    }
    if (Aborted)
        ::unlink(OutInfo.FileName.c_str());
    DoHideProgress();
}

}  // namespace ombrix
