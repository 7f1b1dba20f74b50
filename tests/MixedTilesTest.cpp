// Merge joins the tiles of one split only. Tiles of another image (another base name), of another
// kind or of another bit depth are refused, by the front ends' check naming the odd file and by
// the merge itself, instead of a mixed image named after one of them.
#include "app/FrontEndChecks.h"
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/TileNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A 2 x 1 grid: tile (1, 1) of "pano", 16 bits, and the tile of column 2 as the case makes it.
struct TMixCase {
    const char* Name;
    const char* Second;  // file name of tile (2, 1)
    uint8_t SecondBits;
    const char* CheckError;  // what the front ends' check says ("" when it passes)
    const char* MergeError;  // what the merge job says
};

const std::string kFirst = "pano_3X2_x1y1.tif";

const TMixCase kMixes[] = {
    {"one split", "pano_3X2_x2y1.tif", 16, "", ""},
    {"another image", "other_3X2_x2y1.tif", 16, "images", "images"},
    {"another image, one letter", "Pano_3X2_x2y1.tif", 16, "images", "images"},
    // the merge writes the depth of the last corner, so the tile of the other depth is (1, 1)
    {"another depth", "pano_3X2_x2y1.tif", 8, "depths", "Tile X=1 Y=1 is not valid"},
    {"another kind", "pano_3X2_x2y1.raw", 16, "You can't select two different type of files",
     "Tile X=2 Y=1 is not valid"},
};

void PrintTo(const TMixCase& c, std::ostream* os) { *os << c.Name; }

// The expected text: "images" and "depths" stand for the refusals that name both files.
std::string Expected(const std::string& what, const std::string& first, const std::string& second)
{
    if (what == "images")
        return msg::TilesOfTwoImages + first + msg::And + second;
    if (what == "depths")
        return msg::TilesOfTwoDepths + first + msg::And + second;
    return what;
}

class MixedTiles : public ::testing::TestWithParam<TMixCase> {};

TEST_P(MixedTiles, AreRefusedByTheCheckAndByTheMerge)
{
    const TMixCase& c = GetParam();
    TTempDir dir;
    fs::create_directories(dir / "out");
    const TPixels a = MakePattern(3, 2, 3, 16, 1), b = MakePattern(3, 2, 3, c.SecondBits, 2);
    const std::string first = (dir / kFirst).string(), second = (dir / c.Second).string();
    WriteTiff(first, a);
    if (std::string(c.Second).ends_with(".raw"))
        WriteRaw(second, b);
    else
        WriteTiff(second, b);

    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    const TMergeInput check = CheckMergeInput(om, {first, second});
    EXPECT_EQ(check.Error, Expected(c.CheckError, first, second));

    TOmbrix job;
    job.Boxes = &dialogs;
    TRecorder rec;
    rec.Attach(job);
    job.OutInfo.ImageType = TIF;
    job.MergeTiles(2, 1, {first, second}, (dir / "out").string() + "/", "");
    if (std::string(c.MergeError).empty()) {
        EXPECT_FALSE(job.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{});
        EXPECT_EQ(ReadTiff(dir / "out/pano.tif").Width, 6u);
    } else {
        EXPECT_TRUE(job.Aborted);
        EXPECT_EQ(rec.Errors, std::vector<std::string>{Expected(c.MergeError, first, second)});
        EXPECT_TRUE(fs::is_empty(dir / "out")) << "a refused merge leaves no output";
    }
}

INSTANTIATE_TEST_SUITE_P(Merge, MixedTiles, ::testing::ValuesIn(kMixes));

// Any entry can be the odd one: the first that differs from the first entry is named, the
// folders do not count, and a list whose names form no grid keeps its own refusal.
TEST(MixedTiles, TheOddEntryIsNamedWhereverItStands)
{
    EXPECT_EQ(MixedTilesText({}), "");
    EXPECT_EQ(MixedTilesText({"/a/p_1X1_x1y1.tif", "/b_5X5/p_1X1_x2y1.tif", "/c/p_1X1_x1y2.big.tif"}), "");
    EXPECT_EQ(MixedTilesText({"/a/p_1X1_x1y1.tif", "/a/p_1X1_x2y1.tif", "/a/q_1X1_x1y2.tif", "/a/r_1X1_x2y2.tif"}),
              std::string(msg::TilesOfTwoImages) + "/a/p_1X1_x1y1.tif" + msg::And + "/a/q_1X1_x1y2.tif");
    EXPECT_EQ(MixedTilesText({"/a/q_1X1_x2y2.tif", "/a/p_1X1_x1y1.tif"}),
              std::string(msg::TilesOfTwoImages) + "/a/q_1X1_x2y2.tif" + msg::And + "/a/p_1X1_x1y1.tif");

    TTempDir dir;
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    EXPECT_EQ(CheckMergeInput(om, {(dir / "a.tif").string(), (dir / "b.tif").string()}).Error,
              "Can't merge the selected files");
    // Two complete splits of one image size in one list: named, not counted.
    std::vector<std::string> list;
    for (const char* base : {"left", "right"})
        for (int k = 1; k <= 2; ++k) {
            const fs::path p = dir / (std::string(base) + "_2X2_x" + std::to_string(k) + "y1.tif");
            WriteTiff(p, MakePattern(2, 2, 3, 8, k));
            list.push_back(p.string());
        }
    EXPECT_EQ(CheckMergeInput(om, list).Error, std::string(msg::TilesOfTwoImages) + list[0] + msg::And + list[2]);
}

}  // namespace
