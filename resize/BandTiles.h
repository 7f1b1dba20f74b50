// What the resize passes' own splits share: the tiles of one band, opened at their shrunk sizes
// and named with them, then renamed together once the band is complete.
#pragma once

#include "engine/OmbrixManager.h"
#include "engine/OmbrixManager_Tiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// Creates the RAW tiles of band `row`: tile k (from 1) is widths[k - 1] × height. `single` names
// the one tile of a 1 × 1 grid by its size alone, as an image rather than a tile. Each file
// created is named in grid.Names. False after a failure, reported, with Aborted set.
bool OpenBandTiles(TOmbrix& om, TTileEngines& tiles, const std::vector<uint32_t>& widths, uint32_t height,
                   uint32_t row, const std::string& prefix, bool single, TTileGrid& grid);

// Ends the band's tiles and gives them their final names together, as a split's band does: a
// failed or stopped band leaves none of its tiles, and grid.Names keeps the finished ones only.
// A failure is reported (with the system's reason) unless the job was already stopped.
void CloseBand(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, size_t bandStart);

}  // namespace ombrix
