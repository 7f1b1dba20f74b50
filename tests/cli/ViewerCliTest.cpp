// ombrix-cli viewer from the outside: the built binary finds the asset archives in "Viewer"
// beside itself, writes the layout its flags ask for, and refuses what it cannot do.
#include "support/FileTree.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

class ViewerCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteTiff(in / "pano.tif", MakePattern(600, 300, 3, 8));
        input = (in / "pano.tif").string();
    }
    TTempDir in;
    TTempDir out;
    std::string input;
};

TEST_F(ViewerCli, OpenSeadragonByDefaultAndPanoJsOnRequest)
{
    const TRun osd = Exec(OMBRIX_CLI_PATH, {"viewer", input, "--out", out.Path().string()});
    ASSERT_EQ(osd.Code, 0) << osd.Err;
    EXPECT_EQ(osd.Out, out.Prefix() + "OpenSeadragon.html\n");
    EXPECT_NE(osd.Err.find("Operation completed successfully"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "img_files/10/2_1.jpg"));
    EXPECT_TRUE(fs::exists(out / "img_files/0/0_0.jpg"));
    EXPECT_TRUE(fs::exists(out / "openseadragon/openseadragon.min.js"));
    EXPECT_NE(Slurp(out / "OpenSeadragon.html").find("width = 600, height = 300, tileSize = 256, ext = \"jpg\""),
              std::string::npos);

    const TRun pano = Exec(OMBRIX_CLI_PATH, {"viewer", input, "--viewer", "panojs", "--format", "png", "--tile-size",
                                            "512", "--out", out.Path().string()});
    ASSERT_EQ(pano.Code, 0) << pano.Err;
    EXPECT_EQ(pano.Out, out.Prefix() + "PanoJS.html\n");
    // PanoJS takes 256-pixel JPEG tiles whatever was asked, and says so.
    EXPECT_NE(pano.Err.find("PanoJS uses 256-pixel tiles"), std::string::npos);
    EXPECT_NE(pano.Err.find("PanoJS uses JPEG tiles"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "img/00000_00002_00001.jpg"));
    EXPECT_TRUE(fs::exists(out / "img/00002_00000_00000.jpg"));
}

// Every viewer has the same file names: with several inputs each gets a folder named after its
// input; one that fails leaves no folder, and --keep-going goes on to the next.
TEST_F(ViewerCli, SeveralInputsEachInAFolderOfItsOwn)
{
    WriteTiff(in / "small.tif", MakePattern(300, 200, 3, 8));
    WriteBytes(in / "broken.tif", {1, 2, 3});
    const TRun r = Exec(OMBRIX_CLI_PATH, {"viewer", input, (in / "broken.tif").string(), (in / "small.tif").string(),
                                         "--out", out.Path().string(), "--keep-going"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, out.Prefix() + "pano/OpenSeadragon.html\n" + out.Prefix() + "small/OpenSeadragon.html\n");
    EXPECT_NE(Slurp(out / "pano/OpenSeadragon.html").find("width = 600, height = 300"), std::string::npos);
    EXPECT_NE(Slurp(out / "small/OpenSeadragon.html").find("width = 300, height = 200"), std::string::npos);
    EXPECT_FALSE(fs::exists(out / "broken"));
}

// A second viewer of the same kind into one folder: refused without --overwrite, the first left
// as it was; with it, the folder holds what a viewer made into an empty one holds, tile for tile.
TEST_F(ViewerCli, ASecondViewerIntoOneFolderNeedsOverwrite)
{
    WriteTiff(in / "other.tif", MakePattern(300, 500, 3, 8, 5));
    const std::string other = (in / "other.tif").string();
    for (const std::string viewer : {"openseadragon", "panojs"}) {
        SCOPED_TRACE(viewer);
        TTempDir dir, empty;
        const std::string folder = dir.Path().string();
        ASSERT_EQ(Exec(OMBRIX_CLI_PATH, {"viewer", input, "--viewer", viewer, "--out", folder}).Code, 0);
        const TFileTree first = ReadTree(dir.Path());

        const TRun refused = Exec(OMBRIX_CLI_PATH, {"viewer", other, "--viewer", viewer, "--out", folder});
        EXPECT_EQ(refused.Code, 1);
        EXPECT_EQ(refused.Out, "");
        EXPECT_NE(refused.Err.find("Output file exists. Do you want to overwrite it? No (--overwrite replaces it)"),
                  std::string::npos)
            << refused.Err;
        EXPECT_EQ(TreeDifferences(ReadTree(dir.Path()), first), std::vector<std::string>{});

        const TRun replaced =
            Exec(OMBRIX_CLI_PATH, {"viewer", other, "--viewer", viewer, "--out", folder, "--overwrite"});
        ASSERT_EQ(replaced.Code, 0) << replaced.Err;
        ASSERT_EQ(Exec(OMBRIX_CLI_PATH, {"viewer", other, "--viewer", viewer, "--out", empty.Path().string()}).Code, 0);
        const TFileTree got = ReadTree(dir.Path()), want = ReadTree(empty.Path());
        EXPECT_TRUE(want.contains(viewer == "panojs" ? "img/00001_00000_00000.jpg" : "img_files/9/1_1.jpg"));
        EXPECT_EQ(TreeDifferences(got, want), std::vector<std::string>{});
    }
}

TEST_F(ViewerCli, FlagsReachTheJob)
{
    const TRun r = Exec(OMBRIX_CLI_PATH, {"viewer", input, "--format", "png", "--tile-size", "128", "--png-compression",
                                         "0", "--quality", "10", "--fast", "-q", "--out", out.Path().string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(fs::exists(out / "img_files/10/4_2.png"));  // 600 x 300 in 128-pixel tiles: 5 x 3
    EXPECT_FALSE(fs::exists(out / "img_files/10/5_0.png"));
    EXPECT_NE(Slurp(out / "OpenSeadragon.html").find("tileSize = 128, ext = \"png\""), std::string::npos);
    // Level 0 stored uncompressed: a 128 x 128 RGB tile takes more than its pixels.
    EXPECT_GT(fs::file_size(out / "img_files/10/0_0.png"), uint64_t(128 * 128 * 3));
}

TEST_F(ViewerCli, RefusesBadValuesAndAMissingAssetFolder)
{
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--tile-size", "100"}, {"--tile-size", "4096"}, {"--viewer", "leaflet"},
          {"--format", "gif"}, {"--quality", "5"}, {"--png-compression", "10"}}) {
        std::vector<std::string> args{"viewer", input, "--out", out.Path().string()};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(Exec(OMBRIX_CLI_PATH, args).Code, 2) << bad[0] << " " << bad[1];
    }
    EXPECT_TRUE(fs::is_empty(out.Path()));

    // A copy of the program without its "Viewer" folder cannot build a viewer, and says why.
    TTempDir bin;
    fs::copy_file(OMBRIX_CLI_PATH, bin / "ombrix-cli");
    const TRun r = Exec((bin / "ombrix-cli").string(), {"viewer", input, "--out", out.Path().string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("Cannot open the viewer archive " + bin.Prefix() + "Viewer/OpenSeadragon.zip"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(out / "img_files"));
}

}  // namespace
