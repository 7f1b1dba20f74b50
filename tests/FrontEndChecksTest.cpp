// The checks the window and the command line run before a job, on the cases users meet.
#include "app/FrontEndChecks.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

TEST(FrontEndChecks, CropRectangleOfA1000By800Image)
{
    // Each case is a rectangle offset and size checked against a 1000 x 800 image, with the
    // message the check is expected to return. The width bound is the room right of X, so X = 900
    // allows at most 1000 - 900 = 100. The height bound works the same way from Y, so Y = 700
    // allows at most 800 - 700 = 100.
    struct TCase {
        int64_t X, Y, W, H;
        const char* Message;
    };
    const TCase cases[] = {
        {999, 0, 1, 800, ""},
        {0, 0, 1000, 800, ""},
        {1000, 0, 1, 1, "X must >= 0 and < 1000"},
        {-1, 0, 1, 1, "X must >= 0 and < 1000"},
        {0, 800, 1, 1, "Y must >= 0 and < 800"},
        {900, 0, 200, 1, "Width must > 0 and <= 100"},
        {900, 0, 0, 1, "Width must > 0 and <= 100"},
        {0, 700, 1, 101, "Height must > 0 and <= 100"},
        {0, 700, 1, -5, "Height must > 0 and <= 100"},
        // checked in order: only the first failure is told
        {2000, 900, 0, 0, "X must >= 0 and < 1000"},
    };
    // The streamed offset and size name the failing case, since the cases share one test.
    for (const auto& c : cases)
        EXPECT_EQ(CheckCropRect(c.X, c.Y, c.W, c.H, 1000, 800), c.Message) << c.X << "," << c.Y << " " << c.W << "x" << c.H;
}

TEST(FrontEndChecks, ColRowFromTileName)
{
    struct TCase {
        const char* Path;
        // Col and Row are what the call must leave behind.
        int32_t Col, Row;  // with 5, 6 passed in
    };
    const TCase cases[] = {
        {"/in/pano_1000X1000_x3y2.tif", 3, 2},
        {"/in/pano_500X200_X12Y7.big.tif", 12, 7},
        {"ab_x3y2.ti", 3, 2},          // seven characters behind the "_"
        {"ab_x3y2.t", 5, 6},           // six: not seen, the values passed in stay
        {"/in/pano.tif", 5, 6},
        {"/in/pano_xay2.tif", 0, 2},   // not a number: 0
    };
    for (const auto& c : cases) {
        // Starting at 5 and 6 makes the no-match cases visible: the call leaves these values as
        // they were.
        int32_t col = 5, row = 6;
        ColRowFromTileName(c.Path, col, row);
        EXPECT_EQ(col, c.Col) << c.Path;
        EXPECT_EQ(row, c.Row) << c.Path;
    }
}

TEST(FrontEndChecks, MergeInput)
{
    TTempDir dir;
    std::vector<std::string> six;
    const uint32_t widths[] = {1000, 1000, 500}, heights[] = {1000, 200};
    // Two rows of three tiles, named p_WXH_xKyR.tif. Their sizes are the widths and heights
    // divided by 100: columns 10, 10 and 5 wide, rows 10 and 2 high. So the merged image should be
    // 10 + 10 + 5 = 25 wide and 10 + 2 = 12 high.
    for (uint32_t r = 1; r <= 2; ++r)
        for (uint32_t k = 1; k <= 3; ++k) {
            // small stand-ins: only the names and the probed sizes matter here
            const uint32_t w = widths[k - 1] / 100, h = heights[r - 1] / 100;
            const auto p = dir / ("p_" + std::to_string(w) + "X" + std::to_string(h) + "_x" + std::to_string(k) + "y" +
                                  std::to_string(r) + ".tif");
            WriteTiff(p, MakePattern(w, h, 3, 16));
            six.push_back(p.string());
        }
    TOmbrix om;
    // The files are given out of order, so the grid must come from the names and not from the
    // order of selection.
    std::vector<std::string> shuffled = {six[4], six[0], six[5], six[2], six[1], six[3]};
    const TMergeInput ok = CheckMergeInput(om, shuffled);
    EXPECT_EQ(ok.Error, "");
    EXPECT_EQ(ok.Cols, 3);
    EXPECT_EQ(ok.Rows, 2);
    EXPECT_EQ(ok.Width, 25);
    EXPECT_EQ(ok.Height, 12);
    EXPECT_EQ(ok.Bits, 16);
    EXPECT_EQ(ok.Channels, 3);

    // Dropping the last tile of the 3 x 2 grid must fail with a message that names the full count.
    std::vector<std::string> five(six.begin(), six.end() - 1);
    EXPECT_EQ(CheckMergeInput(om, five).Error, "The number of selected files must be : 6");

    auto mixed = six;
    mixed[3] = (dir / "p_10X2_x1y2.kro").string();
    EXPECT_EQ(CheckMergeInput(om, mixed).Error, "You can't select two different type of files");

    // Names without a tile position, and an empty list, both fail with the same general message.
    EXPECT_EQ(CheckMergeInput(om, {(dir / "a.tif").string(), (dir / "b.tif").string()}).Error,
              "Can't merge the selected files");
    EXPECT_EQ(CheckMergeInput(om, {}).Error, "Can't merge the selected files");
    // a single tile of column 1 and row 1 is a 1 x 1 grid
    EXPECT_EQ(CheckMergeInput(om, {six[0]}).Error, "");
}

TEST(FrontEndChecks, DroppedNamesAndOutputChoice)
{
    // With true, at least two files are needed and they must share one type. A mixed-case .Tiff
    // passes next to a .tif. With false, one .rgb file passes and a .jpg is refused.
    EXPECT_EQ(CheckDroppedNames({"/a/p_x1y1.tif"}, true), "You must select 2 or more files");
    EXPECT_EQ(CheckDroppedNames({"/a/p_x1y1.tif", "/a/p_x2y1.jpg"}, true), "Then file type is invalid");
    EXPECT_EQ(CheckDroppedNames({"/a/p_x1y1.tif", "/a/p_x2y1.Tiff"}, true), "");
    EXPECT_EQ(CheckDroppedNames({"/a/p.jpg"}, false), "Then file type is invalid");
    EXPECT_EQ(CheckDroppedNames({"/a/p.rgb"}, false), "");

    TOmbrix om;
    ReadOutputFormat(om, TOutputChoice::TiffLzw);
    EXPECT_EQ(om.OutInfo.ImageType, TIF);
    EXPECT_TRUE(om.Lzw);
    // Plain Tiff must clear the Lzw flag that the call before it set.
    ReadOutputFormat(om, TOutputChoice::Tiff);
    EXPECT_EQ(om.OutInfo.ImageType, TIF);
    EXPECT_FALSE(om.Lzw);
    ReadOutputFormat(om, TOutputChoice::Kro);
    EXPECT_EQ(om.OutInfo.ImageType, KRO4);
    ReadOutputFormat(om, TOutputChoice::Raw);
    EXPECT_EQ(om.OutInfo.ImageType, RAW);
}

TEST(FrontEndChecks, MergeCount)
{
    // The expected count is columns times rows, 3 x 2 = 6. Too few and too many files get
    // different messages.
    EXPECT_EQ(CheckMergeCount(3, 2, 6), "");
    EXPECT_EQ(CheckMergeCount(3, 2, 5), "One or more files are missing.\r\nPlease select 6 files");
    EXPECT_EQ(CheckMergeCount(3, 2, 7), "Too many files selected.\r\nPlease select 6 files");
}

TEST(FrontEndChecks, OutputDirectory)
{
    TTempDir dir;
    // An existing folder is returned with a trailing separator, whether or not one was given. A
    // missing or empty folder falls back to the input's own folder, or to ./ when the input path
    // has no folder.
    EXPECT_EQ(ResolveOutputDir(dir.Path().string(), "/img/pano.tif"), dir.Prefix());
    EXPECT_EQ(ResolveOutputDir(dir.Prefix(), "/img/pano.tif"), dir.Prefix());
    EXPECT_EQ(ResolveOutputDir((dir / "missing").string(), "/img/pano.tif"), "/img/");
    EXPECT_EQ(ResolveOutputDir("", "/img/pano.tif"), "/img/");
    EXPECT_EQ(ResolveOutputDir("", "pano.tif"), "./");
    EXPECT_TRUE(IsSupportedExtension(".TIFF"));
    EXPECT_FALSE(IsSupportedExtension(".tif"));
    EXPECT_FALSE(IsSupportedExtension(".JPG"));
}

}  // namespace
