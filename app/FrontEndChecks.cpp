/*
 * Front-end checks that turn user choices into an error text, where an empty text means accepted.
 * They cover dropped file names, the crop rectangle, a probed image's size, and a merge's tile
 * list and count. CheckMergeInput is the one that changes engine state: it probes tiles through
 * the given TOmbrix and leaves InInfo holding the last tile probed. ResolveOutputDir picks the
 * directory a job writes into, and ReadOutputFormat copies an output choice into the engine.
 */
#include "app/FrontEndChecks.h"

#include "app/JobRunner.h"

#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <sys/stat.h>

namespace ombrix {

bool IsSupportedExtension(const std::string& upperExt)
{
    // The match is exact, so a lower-case or mixed-case extension fails unless the caller
    // upper-cases it first.
    return upperExt == ".TIF" || upperExt == ".TIFF" || upperExt == ".KRO" || upperExt == ".RAW" ||
           upperExt == ".RGB";
}

std::string CheckDroppedNames(const std::vector<std::string>& names, bool merge)
{
    if (merge && names.size() < 2)
        return msg::SelectTwoOrMore;
    for (const auto& name : names)
        if (!IsSupportedExtension(UpperExtension(name)))
            return msg::InvalidFileType;
    return {};
}

void ReadOutputFormat(TOmbrix& om, TOutputChoice choice)
{
    // Only Kind and Lzw are used, so the directory is left empty.
    const TOutputSpec out = OutputSpecFor(choice, {});
    om.OutInfo.ImageType = out.Kind;
    om.Lzw = out.Lzw;
}

std::string CheckCropRect(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t imageWidth,
                          uint32_t imageHeight)
{
    const int64_t w = imageWidth, h = imageHeight;
    // x must lie in 0..w-1. With a 100 x 50 image, x = 90 passes, and a width of 20 then fails the
    // width check with the text ending in 10 (100 - 90).
    if (x < 0 || x > w - 1)
        return msg::CropX + std::to_string(w);
    if (y < 0 || y > h - 1)
        return msg::CropY + std::to_string(h);
    // Compared as room left, never as a sum: a typed size may be as large as int64 holds.
    if (width < 1 || width > w - x)
        return msg::CropWidth + std::to_string(w - x);
    if (height < 1 || height > h - y)
        return msg::CropHeight + std::to_string(h - y);
    return {};
}

std::string CheckProbedSize(const TFileInfo& info)
{
    if (info.Width == 0 || info.Height == 0)
        return msg::DimensionZero;
    if (info.Width > kMaxSide || info.Height > kMaxSide)
        return msg::TooLarge;
    return {};
}

TMergeInput CheckMergeInput(TOmbrix& om, const std::vector<std::string>& names)
{
    TMergeInput in;
    if (names.empty()) {
        in.Error = msg::CantMerge;
        return in;
    }
    const std::string ext = UpperExtension(names.front());
    int32_t col = 0, row = 0;
    for (const auto& name : names) {
        if (UpperExtension(name) != ext) {
            in.Error = msg::TwoTypes;
            return in;
        }
        ColRowFromTileName(name, col, row);
        in.Cols = std::max(in.Cols, col);
        in.Rows = std::max(in.Rows, row);
        // Only tiles of the first column or first row are probed. Column-1 heights add up to the
        // total height, row-1 widths add up to the total width, and tile 1,1 counts in both.
        if (col == 1 || row == 1) {
            // A tile that fails its probe adds nothing; the merge refuses it later by name.
            om.InInfo = TFileInfo{};
            om.InInfo.FileName = name;
            om.ProbeFile(false);
            if (col == 1)
                in.Height += om.InInfo.Height;
            if (row == 1)
                in.Width += om.InInfo.Width;
            in.Bits = om.InInfo.Bits;
            in.Channels = om.InInfo.Channels;
        }
    }
    in.Expected = int64_t(in.Cols) * in.Rows;
    if (in.Expected != int64_t(names.size()))
        in.Error = in.Expected <= 0 ? std::string(msg::CantMerge) : msg::FileCountMustBe + std::to_string(in.Expected);
    return in;
}

std::string CheckMergeCount(uint32_t cols, uint32_t rows, size_t count)
{
    // The product is taken in 64 bits, so two large 32-bit sides cannot wrap. A 4 x 3 grid with 10
    // files gives the missing-files text naming 12.
    const uint64_t expected = uint64_t(cols) * rows;
    if (count < expected)
        return msg::FilesMissing + std::to_string(expected) + msg::FilesSuffix;
    if (count > expected)
        return msg::TooManyFiles + std::to_string(expected) + msg::FilesSuffix;
    return {};
}

std::string ResolveOutputDir(const std::string& chosen, const std::string& inputPath)
{
    struct stat st {};
    // chosen is used only when it exists and is a directory; otherwise the input's directory is
    // used.
    std::string dir =
        !chosen.empty() && ::stat(chosen.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? chosen : DirectoryOf(inputPath);
    if (dir.empty())
        return "./";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

}  // namespace ombrix
