// What the resize passes' own splits share: the tiles of one band, opened at their shrunk sizes
// and named with them (the engine's CloseBand renames them together once the band is complete).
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

}  // namespace ombrix
