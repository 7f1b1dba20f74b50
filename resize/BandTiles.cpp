// The resize passes' own splits: the tiles of a band, opened at their shrunk sizes.
#include "resize/BandTiles.h"

#include "engine/Messages.h"
#include "engine/TileNames.h"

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

}  // namespace ombrix
