// The names of tile files and headerless RAW files: the one place that writes and reads them.
//
// A RAW file has nowhere to store its size and a tile nowhere to store its position, so both
// travel in the name: "pano_12000X6000.raw", "pano_1000X1000_x3y2.tif". Split, the resize worker,
// convert, crop and merge write such names; merge, the RAW probe, the resize worker, the viewer
// and the front ends' merge check read them back. Numbers are written plain decimal; readers take
// the integer value (a padded "x01" is column 1) and accept either case for the letters.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrix {

// ---- Writing ----------------------------------------------------------------------------------

// prefix + "_" + width + "X" + height: the size suffix of RAW files and resized images.
std::string SizedName(const std::string& prefix, uint64_t width, uint64_t height);

// prefix + "_" + width + "X" + height + "_x" + col + "y" + row: a tile of a split or a resize.
std::string TileName(const std::string& prefix, uint64_t width, uint64_t height, int64_t col, int64_t row);

// ---- Reading ----------------------------------------------------------------------------------

struct TTileNameParts {
    std::string BaseName;  // without directory, extension, ".big", tile position or size suffix
    std::string Ext;       // extension without its dot; "big.tif" for a BigTIFF
};

// Splits a RAW or tile path into its base name and extension part. The tile position and the size
// are looked for over the whole path, directory included: "/x/tiles_x1y2/pano.tif" gives "tiles".
TTileNameParts SplitTileName(const std::string& path);

// The base name of SplitTileName.
std::string BaseNameOf(const std::string& path);

// Width and height of a "_WxH" size suffix; 0, 0 when the name has none.
void SizeFromName(const std::string& path, uint32_t& width, uint32_t& height);

// Column and row of a "_xCyR" tile position, counted from 1, read after the path's last "_";
// 0 for a part that is absent or not a number ("pano_x3y2_old.tif" gives 0, 0).
void TileCoordsFromName(const std::string& path, int32_t& col, int32_t& row);

// The largest column and row named in the list; 0, 0 for an empty list.
void GridSizeFromNames(const std::vector<std::string>& paths, int32_t& cols, int32_t& rows);

// The merge check's reading of one name of a list: TileCoordsFromName's column and row when the
// path has a "_x" marker whose "_" is followed by at least seven characters up to the end (the
// shortest tile name, "_x1y1.ext"); otherwise the values passed in stay, so a name without a
// position takes the column and row of the name before it.
void ColRowFromTileName(const std::string& path, int32_t& col, int32_t& row);

// The tiles of a list by column and row, as merge looks them up: an entry counts when its
// extension part (SplitTileName, any case) is `ext` and TileCoordsFromName gives it a column
// and a row of at least 1. Where two entries name the same tile, the first in list order wins.
class TTileIndex {
public:
    TTileIndex(const std::vector<std::string>& list, const std::string& ext);
    // The path of the tile, or "" when the list has none.
    std::string Find(uint32_t col, uint32_t row) const;

private:
    static uint64_t Key(uint32_t col, uint32_t row) { return uint64_t(col) << 32 | row; }
    const std::vector<std::string>& list_;
    std::unordered_map<uint64_t, size_t> index_;
};

}  // namespace ombrix
