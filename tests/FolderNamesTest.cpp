// Output names come from the input file's own name, never from the folders it sits in: a folder
// called "export_4000x3000" or "tiles_x1y2" must not rename, resize or collide the results of the
// jobs that read names. Tiny images are generated inside folders named like sizes and positions.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrix;
using namespace ombrix::test;

namespace {

struct TFolderCase {
    const char* Folder;  // where the input sits, below the test's folder
    const char* File;    // the input's own name
    const char* Base;    // the base name every output must carry
};

const TFolderCase kFolders[] = {
    {"export_4000x3000", "pano", "pano"},
    {"prints_8x10", "photo", "photo"},
    {"dir_x2y3.d", "pano", "pano"},
    {"tiles_1000X1000_x1y1", "scan", "scan"},
    {"a_5X5/b_x1y1", "img_2024", "img_2024"},
};

void PrintTo(const TFolderCase& c, std::ostream* os) { *os << c.Folder << "/" << c.File; }

class FolderNames : public ::testing::TestWithParam<TFolderCase> {};

// Convert of a TIFF and of a RAW whose size is only in its own name.
TEST_P(FolderNames, ConvertNamesTheOutputAfterTheFile)
{
    const TFolderCase& c = GetParam();
    TTempDir dir;
    const fs::path in = dir / c.Folder;
    fs::create_directories(in);
    fs::create_directories(dir / "o");
    TScriptedDialogs dialogs;
    const TPixels src = MakePattern(6, 4, 3, 8, 3);
    WriteTiff(in / (std::string(c.File) + ".tif"), src);
    WriteRaw(in / (std::string(c.File) + "_6X4.raw"), src);

    const std::string kro = Convert(in / (std::string(c.File) + ".tif"), KRO4, dir / "o", false, &dialogs);
    EXPECT_EQ(kro, (dir / "o" / (std::string(c.Base) + ".kro")).string());
    EXPECT_EQ(WithChannels(ReadKro(kro), 3), src);

    // The RAW keeps the size of its own name, whatever the folder says.
    TOmbrix om;
    om.Boxes = &dialogs;
    ASSERT_TRUE(Probe(om, in / (std::string(c.File) + "_6X4.raw")));
    EXPECT_EQ(om.InInfo.Width, 6u);
    EXPECT_EQ(om.InInfo.Height, 4u);
    EXPECT_TRUE(dialogs.RawAsks.empty());
    const std::string raw = Convert(in / (std::string(c.File) + "_6X4.raw"), RAW, dir / "o", false, &dialogs);
    EXPECT_EQ(raw, (dir / "o" / (std::string(c.Base) + "_6X4.raw")).string());
    EXPECT_EQ(ReadRaw(raw, 6, 4, 8), src);
}

// Split names its tiles after the file; merge of those tiles, themselves in a folder that looks
// like a tile, names its output after them and gives back the input.
TEST_P(FolderNames, SplitAndMergeNameTheTilesAfterTheFile)
{
    const TFolderCase& c = GetParam();
    TTempDir dir;
    const fs::path in = dir / c.Folder;
    fs::create_directories(in);
    const fs::path tiles = dir / c.Folder / "t_x9y9";
    fs::create_directories(tiles);
    const TPixels src = MakePattern(10, 7, 3, 8, 5);
    WriteTiff(in / (std::string(c.File) + ".tif"), src);

    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    TRecorder rec;
    rec.Attach(om);
    ASSERT_TRUE(Probe(om, in / (std::string(c.File) + ".tif")));
    om.OutInfo.ImageType = TIF;
    TTileGrid grid;
    om.SplitIntoTiles(5, 5, grid, tiles.string() + "/", "");
    std::vector<std::string> list = grid.Names;
    ASSERT_FALSE(om.Aborted) << (rec.Errors.empty() ? "" : rec.Errors.back());
    std::vector<std::string> names;
    for (const auto& p : list)
        names.push_back(FileNameOf(p));
    std::sort(names.begin(), names.end());
    const std::string b = c.Base;
    EXPECT_EQ(names, (std::vector<std::string>{b + "_5X2_x1y2.tif", b + "_5X2_x2y2.tif", b + "_5X5_x1y1.tif",
                                               b + "_5X5_x2y1.tif"}));

    std::reverse(list.begin(), list.end());
    om.OutInfo.ImageType = RAW;
    om.MergeTiles(2, 2, list, dir.Prefix(), "");
    ASSERT_FALSE(om.Aborted) << (rec.Errors.empty() ? "" : rec.Errors.back());
    EXPECT_EQ(om.OutInfo.FileName, dir.Prefix() + b + "_10X7.raw");
    EXPECT_EQ(ReadRaw(om.OutInfo.FileName, 10, 7, 8), src);
}

INSTANTIATE_TEST_SUITE_P(Jobs, FolderNames, ::testing::ValuesIn(kFolders));

// Two inputs of one folder whose name looks like a size used to get one output name, the second
// silently replacing the first.
TEST(FolderNames, TwoInputsOfOneFolderDoNotCollide)
{
    TTempDir dir;
    const fs::path in = dir / "export_4000x3000";
    fs::create_directories(in);
    fs::create_directories(dir / "o");
    const TPixels a = MakePattern(3, 2, 3, 8, 1), b = MakePattern(3, 2, 3, 16, 2);
    WriteTiff(in / "a.tif", a);
    WriteTiff(in / "b.tif", b);
    TScriptedDialogs dialogs;
    EXPECT_EQ(Convert(in / "a.tif", KRO4, dir / "o", false, &dialogs), (dir / "o/a.kro").string());
    EXPECT_EQ(Convert(in / "b.tif", KRO4, dir / "o", false, &dialogs), (dir / "o/b.kro").string());
    EXPECT_TRUE(dialogs.Questions.empty());  // no overwrite question: nothing was there
    EXPECT_EQ(WithChannels(ReadKro(dir / "o/a.kro"), 3), a);
    EXPECT_EQ(WithChannels(ReadKro(dir / "o/b.kro"), 3), b);
}

}  // namespace
