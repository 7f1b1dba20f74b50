// TIFF outputs of ombrix-cli as other readers see them: LZW with and without the predictor read
// by libvips, and BigTIFF on request.
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

TRun Cli(const std::vector<std::string>& args) { return Exec(OMBRIX_CLI_PATH, args); }

void Vips(const std::vector<std::string>& args)
{
    const TRun r = Exec(OMBRIX_VIPS_PATH, args);
    ASSERT_EQ(r.Code, 0) << "vips (Debian's libvips-tools, installed by make deps) failed: " << r.Err;
}

uint16_t Predictor(const fs::path& path)
{
    TTiffPtr t(TIFFOpen(path.c_str(), "r"));
    EXPECT_TRUE(t);
    uint16_t v = PREDICTOR_NONE;
    if (t)
        TIFFGetField(t.get(), TIFFTAG_PREDICTOR, &v);
    return v;
}

}  // namespace

// LZW strips compressed on several threads, with and without the predictor, both depths: libtiff
// and vips read the input's pixels back (vips copies the file into a plain TIFF of its own).
TEST(CliTiff, LzwAndPredictorReadByVips)
{
    struct TCase {
        uint8_t Bits, Channels;
        bool Predictor;
    };
    const TCase cases[] = {{8, 3, false}, {8, 3, true}, {16, 3, true}, {16, 4, false}, {8, 4, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Bits) << " bits, " << int(c.Channels) << " channels, predictor "
                                        << c.Predictor);
        TTempDir dir;
        const TPixels src = MakePattern(301, 57, c.Channels, c.Bits);
        WriteTiff(dir / "in.tif", src);
        fs::create_directories(dir / "out");
        std::vector<std::string> args = {"convert", (dir / "in.tif").string(), "--format", "tiff-lzw", "--out",
                                         (dir / "out").string()};
        if (c.Predictor)
            args.push_back("--predictor");
        const TRun r = Cli(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const fs::path ours = dir / "out" / "in.tif";
        EXPECT_EQ(Predictor(ours), c.Predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        EXPECT_EQ(ReadTiff(ours), WithChannels(src, 3));
        Vips({"copy", ours.string(), (dir / "vips.tif").string()});
        EXPECT_EQ(ReadTiff(dir / "vips.tif"), WithChannels(src, 3));
    }
}

TEST(CliTiff, PredictorOnlyWithLzw)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    fs::create_directories(dir / "out");
    const TRun r = Cli({"convert", (dir / "in.tif").string(), "--format", "tiff", "--predictor", "--out",
                        (dir / "out").string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{"--predictor needs --format tiff-lzw", "Operation aborted"}));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// --bigtiff makes even a tiny output a BigTIFF named .big.tif; split's tiles and merge's result
// follow it, and the round trip keeps the pixels.
TEST(CliTiff, BigTiffOnRequest)
{
    TTempDir dir;
    const TPixels src = MakePattern(30, 20, 3, 16);
    WriteTiff(dir / "in.tif", src);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "tiles");
    auto isBig = [](const fs::path& p) {
        const std::vector<uint8_t> b = ReadBytes(p);
        return b.size() > 4 && b[2] == 43;  // BigTIFF's version number; classic TIFF has 42
    };
    TRun r = Cli({"convert", (dir / "in.tif").string(), "--bigtiff", "--out", (dir / "out").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(isBig(dir / "out" / "in.big.tif"));
    EXPECT_EQ(ReadTiff(dir / "out" / "in.big.tif"), src);

    r = Cli({"split", (dir / "in.tif").string(), "--tile", "16x16", "--format", "tiff-lzw", "--bigtiff", "--out",
             (dir / "tiles").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> tiles;
    for (const auto& e : fs::directory_iterator(dir / "tiles")) {
        EXPECT_TRUE(isBig(e.path())) << e.path();
        EXPECT_TRUE(e.path().string().ends_with(".big.tif")) << e.path();
        tiles.push_back(e.path().string());
    }
    EXPECT_EQ(tiles.size(), 4u);
    std::vector<std::string> mergeArgs = {"merge"};
    mergeArgs.insert(mergeArgs.end(), tiles.begin(), tiles.end());
    for (const char* a : {"--out", "", "--overwrite"})
        mergeArgs.push_back(a);
    mergeArgs[mergeArgs.size() - 2] = (dir / "out").string();
    r = Cli(mergeArgs);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadTiff(dir / "out" / "in.tif"), src);
}
