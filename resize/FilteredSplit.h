// The split of a filtered (Lanczos) pass: each tile is resampled by the pass's divider while its
// lines stream past and is written at its shrunk size. Its tiles are, bit for bit, what the tile
// worker makes of a whole tile, without a full copy of the image written to disk and read back.
#pragma once

#include "engine/OmbrixManager.h"
#include "image/ImageData.h"

#include <cstdint>
#include <string>

namespace ombrix {

// The lines a filtered split may hold at once, in bytes. An image so wide that even a few target
// rows read more (from some 400,000 pixels on, by the divider and the depth) is split into whole
// tiles for the workers instead.
inline constexpr uint64_t kFilteredSplitLineBytes = uint64_t(512) << 20;

// True when a filtered split of the engine's current input into tileWidth × tileHeight tiles,
// shrunk by `divider`, holds its lines within kFilteredSplitLineBytes and every tile column can
// keep its file open.
bool CanSplitFiltered(const TFileInfo& in, uint32_t tileWidth, uint32_t tileHeight, long double divider);

// Cuts the engine's current input into the grid of tileWidth × tileHeight tiles, as
// SplitIntoTiles does, and writes each as a RAW tile resampled with `filter` to DividedSide of
// its sides, named with those sizes and its position. The resampling runs on `threads` threads
// (the caller's among them). Same contract as SplitIntoTiles otherwise: the caption and progress
// of a split, the finished tiles named in `grid.Names`, a failure reported and Aborted set. A tile
// that would lose a side fails as its worker would ("Error resizing the image"), before anything
// is written; so does an input CanSplitFiltered refuses for its lines.
void SplitFiltered(TOmbrix& om, uint32_t tileWidth, uint32_t tileHeight, long double divider, TResizeFilter filter,
                   unsigned threads, TTileGrid& grid, const std::string& outPrefix, const std::string& caption);

}  // namespace ombrix
