// The checks a front end runs before it starts a job, free of any toolkit so that the window and
// the command line share them: the crop rectangle, whether a set of tiles forms a complete grid,
// and the tile count of a merge. Each returns the text to show, or an empty text when all is well.
#pragma once

#include "engine/OmbrixManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

namespace msg {
inline constexpr const char* CropX = "X must >= 0 and < ";
inline constexpr const char* CropY = "Y must >= 0 and < ";
inline constexpr const char* CropWidth = "Width must > 0 and <= ";
inline constexpr const char* CropHeight = "Height must > 0 and <= ";
inline constexpr const char* FilesMissing = "One or more files are missing.\r\nPlease select ";
inline constexpr const char* TooManyFiles = "Too many files selected.\r\nPlease select ";
inline constexpr const char* FilesSuffix = " files";
inline constexpr const char* TwoTypes = "You can't select two different type of files";
inline constexpr const char* CantMerge = "Can't merge the selected files";
inline constexpr const char* FileCountMustBe = "The number of selected files must be : ";
inline constexpr const char* SelectTwoOrMore = "You must select 2 or more files";
inline constexpr const char* InvalidFileType = "Then file type is invalid";
inline constexpr const char* DimensionZero = "Image dimension can't be = 0";
inline constexpr const char* FilesSelected = " files selected";
inline constexpr const char* ImageIsValid = "Image is valid";
inline constexpr const char* OutputDirMissing = "Output directory doesn't exists";
}  // namespace msg

// True for ".TIF", ".TIFF", ".KRO", ".RAW", ".RGB", ".JPG", ".JPEG" and ".PNG"; callers pass the upper-cased extension.
bool IsSupportedExtension(const std::string& upperExt);

// Names dropped on the input: in Merge mode at least two, and every one of a supported type.
std::string CheckDroppedNames(const std::vector<std::string>& names, bool merge);

// The output choices of the front ends. JPEG and PNG are for convert, crop, merge and resize.
enum class TOutputChoice { Tiff, TiffLzw, Raw, Kro, Jpeg, Png };

// Sets the engine's output kind and LZW flag from the choice, as before every job.
void ReadOutputFormat(TOmbrix& om, TOutputChoice choice);

// The crop rectangle against an image of imageWidth x imageHeight, checked in this order: X, Y,
// width, height. A negative position or a size below 1 fails the check of that field.
std::string CheckCropRect(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t imageWidth,
                          uint32_t imageHeight);

// A probed single input the size checks refuse: a zero side, or one above 100,000,000.
std::string CheckProbedSize(const TFileInfo& info);

// What the merge input check finds in a list of tiles.
struct TMergeInput {
    std::string Error;       // empty when the names form a complete grid
    int32_t Cols = 0;        // the largest column named
    int32_t Rows = 0;        // the largest row named
    int64_t Expected = 0;    // Cols x Rows
    int64_t Width = 0;       // sum of the widths of the row-1 tiles
    int64_t Height = 0;      // sum of the heights of the column-1 tiles
    uint8_t Bits = 0;        // of the last tile probed
    uint8_t Channels = 0;
};

// Checks that the names share one extension and one base name (tiles of one split) and form a
// complete grid of columns x rows, probing (without asking) the tiles of the first row and the
// first column on `om` to add up the size of the image they make; those probed must share one bit
// depth. A mixed list is refused naming the odd tile. On an error the caller empties its list.
TMergeInput CheckMergeInput(TOmbrix& om, const std::vector<std::string>& names);

// The merge's tile count against its grid: missing or too many files.
std::string CheckMergeCount(uint32_t cols, uint32_t rows, size_t count);

// The directory a job writes into, ending with '/': `chosen` when it names an existing
// directory, else the directory of the input ("./" for a bare file name).
std::string ResolveOutputDir(const std::string& chosen, const std::string& inputPath);

}  // namespace ombrix
