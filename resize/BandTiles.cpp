// The resize passes' own splits: tiles of a band at their shrunk sizes, renamed together.
#include "resize/BandTiles.h"

#include "engine/Messages.h"
#include "engine/TileNames.h"

#include <unistd.h>

#include <algorithm>

namespace ombrix {

bool OpenBandTiles(TOmbrix& om, TTileEngines& tiles, const std::vector<uint32_t>& widths, uint32_t height,
                   uint32_t row, const std::string& prefix, bool single, TTileGrid& grid)
{
    for (uint32_t k = 1; k <= widths.size(); ++k) {
        TOmbrix& tile = tiles[k];
        tile.Boxes = om.Boxes;
        tile.OutInfo.ImageType = RAW;
        tile.InInfo = om.InInfo;
        tile.InInfo.ScanLine = nullptr;  // the line is the caller's; the tile only compares the name
        tile.OutInfo.Width = widths[k - 1];
        tile.OutInfo.Height = height;
        const std::string name = single ? SizedName(prefix, tile.OutInfo.Width, tile.OutInfo.Height)
                                        : TileName(prefix, tile.OutInfo.Width, tile.OutInfo.Height, k, row);
        tile.OutInfo.FileName = name;
        tile.OverwriteAll = om.OverwriteAll;
        const bool created = tile.CreateOutFile(name);
        om.OverwriteAll = tile.OverwriteAll;
        if (!created) {
            if (!tile.Reason.empty())
                om.Reason = tile.Reason;
            om.DoShowError(msg::CantCreateFile + tile.OutInfo.FileName);
            om.Aborted = true;
            return false;
        }
        grid.Names.push_back(tile.OutInfo.FileName);
    }
    return true;
}

// The tiles of a band take their final names only once the whole band was written, as a
// split's do; a failed or stopped band leaves none of its tiles, and the grid lists finished
// tiles only.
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
    if (!om.Aborted) {
        if (!reason.empty())
            om.Reason = reason;
        om.DoShowError(msg::WriteError);
        om.Aborted = true;
    }
}

}  // namespace ombrix
