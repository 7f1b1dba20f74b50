// The split of a nearest-neighbour pass: each tile file holds only the pixels nearest neighbour
// takes from its tile, which is already the tile shrunk by the pass's divider. It writes a
// divider's square less than a split of whole tiles, and its tiles need no resampling.
#pragma once

#include "engine/OmbrixManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// The source index nearest neighbour takes for each of `to` targets out of `from` samples, as
// the resampler does it: target i takes source (i × step) >> 16 with step = (from << 16) / to.
std::vector<uint32_t> NearestSamples(uint32_t from, uint32_t to);

// Cuts the engine's current input into the grid of tileWidth × tileHeight tiles, as
// SplitIntoTiles does, writing RAW tiles of the shrunk sizes (DividedSide of each tile side),
// named with those sizes and the tile's position. Same contract as SplitIntoTiles otherwise: the
// caption and progress of a split, every tile created named in `grid.Names`, a failure reported
// and Aborted set. A tile that would lose a side fails as its worker would ("Error resizing the
// image"), before anything is written.
void SplitSampled(TOmbrix& om, uint32_t tileWidth, uint32_t tileHeight, long double divider, TTileGrid& grid,
                  const std::string& outPrefix, const std::string& caption);

// The whole current image resampled by nearest neighbour to exactly width × height (smaller or
// larger) in one RAW file in outPrefix, named with that size: the same pixels as a resample in
// memory, streamed from the input. Its name, once written, is grid.Names' only entry.
void SampleWholeImage(TOmbrix& om, uint32_t width, uint32_t height, TTileGrid& grid, const std::string& outPrefix,
                      const std::string& caption);

}  // namespace ombrix
