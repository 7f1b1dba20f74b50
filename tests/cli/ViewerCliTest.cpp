// ombrix-cli viewer from the outside: the built binary finds the asset archives in "Viewer"
// beside itself, writes the layout its flags ask for, and refuses what it cannot do.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

struct TRun {
    int Code = -1;
    std::string Out;
    std::string Err;
};

std::string Slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    TTempDir io;
    const std::string out = (io / "out").string(), err = (io / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(out), Slurp(err)};
}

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
    const TRun osd = RunProgram(OMBRIX_CLI_PATH, {"viewer", input, "--out", out.Path().string()});
    ASSERT_EQ(osd.Code, 0) << osd.Err;
    EXPECT_EQ(osd.Out, out.Prefix() + "OpenSeadragon.html\n");
    EXPECT_NE(osd.Err.find("Operation completed successfully"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "img_files/10/2_1.jpg"));
    EXPECT_TRUE(fs::exists(out / "img_files/0/0_0.jpg"));
    EXPECT_TRUE(fs::exists(out / "openseadragon/openseadragon.min.js"));
    EXPECT_NE(Slurp(out / "OpenSeadragon.html").find("width = 600, height = 300, tileSize = 256, ext = \"jpg\""),
              std::string::npos);

    const TRun pano = RunProgram(OMBRIX_CLI_PATH, {"viewer", input, "--viewer", "panojs", "--format", "png", "--tile-size",
                                            "512", "--out", out.Path().string()});
    ASSERT_EQ(pano.Code, 0) << pano.Err;
    EXPECT_EQ(pano.Out, out.Prefix() + "PanoJS.html\n");
    // PanoJS takes 256-pixel JPEG tiles whatever was asked, and says so.
    EXPECT_NE(pano.Err.find("PanoJS uses 256-pixel tiles"), std::string::npos);
    EXPECT_NE(pano.Err.find("PanoJS uses JPEG tiles"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "img/00000_00002_00001.jpg"));
    EXPECT_TRUE(fs::exists(out / "img/00002_00000_00000.jpg"));
}

TEST_F(ViewerCli, FlagsReachTheJob)
{
    const TRun r = RunProgram(OMBRIX_CLI_PATH, {"viewer", input, "--format", "png", "--tile-size", "128", "--png-compression",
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
        EXPECT_EQ(RunProgram(OMBRIX_CLI_PATH, args).Code, 2) << bad[0] << " " << bad[1];
    }
    EXPECT_TRUE(fs::is_empty(out.Path()));

    // A copy of the program without its "Viewer" folder cannot build a viewer, and says why.
    TTempDir bin;
    fs::copy_file(OMBRIX_CLI_PATH, bin / "ombrix-cli");
    const TRun r = RunProgram((bin / "ombrix-cli").string(), {"viewer", input, "--out", out.Path().string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("Cannot open the viewer archive " + bin.Prefix() + "Viewer/OpenSeadragon.zip"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(out / "img_files"));
}

}  // namespace
