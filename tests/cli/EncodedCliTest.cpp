// JPEG and PNG outputs of ombrix-cli: --format and the -o name choose them, --quality and
// --png-compression reach the files, libvips reads a PNG back to the input's pixels, and a JPEG
// larger than the format allows is refused before anything is written.
#include "engine/Messages.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

TRun Cli(const std::vector<std::string>& args) { return Exec(OMBRIX_CLI_PATH, args); }

}  // namespace

TEST(CliEncoded, FormatsAndTheirSettings)
{
    TTempDir dir;
    const TPixels src = MakePattern(40, 30, 3, 16);
    WriteTiff(dir / "in.tif", src);
    const std::string in = (dir / "in.tif").string();

    TRun r = Cli({"convert", in, "--format", "jpeg", "--quality", "50", "--out", dir.Prefix()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, (dir / "in.jpg").string() + "\n");
    EXPECT_EQ(JpegFirstQuant(dir / "in.jpg"), 16);  // quality 50
    r = Cli({"crop", in, "--x", "0", "--y", "0", "--width", "40", "--height", "30", "-o", (dir / "c.jpeg").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(JpegFirstQuant(dir / "c.jpeg"), 3);  // the default, 90

    // A 16-bit PNG by its name, read back by vips.
    r = Cli({"convert", in, "-o", (dir / "x.png").string(), "--png-compression", "9"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const TRun v = Exec(OMBRIX_VIPS_PATH, {"copy", (dir / "x.png").string(), (dir / "vips.tif").string()});
    ASSERT_EQ(v.Code, 0) << "vips (Debian's libvips-tools, installed by make deps) failed: " << v.Err;
    EXPECT_EQ(ReadTiff(dir / "vips.tif"), src);

    // Each setting belongs to its own kind; split writes no JPEG or PNG tiles.
    fs::create_directories(dir / "out");
    r = Cli({"convert", in, "--format", "png", "--quality", "80", "--out", (dir / "out").string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{"--quality needs a JPEG output (--format jpeg or a .jpg name)",
                                                      "Operation aborted"}));
    r = Cli({"convert", in, "-o", (dir / "out" / "y.jpg").string(), "--png-compression", "1"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.ErrLines().front(), "--png-compression needs a PNG output (--format png or a .png name)");
    r = Cli({"split", in, "--tile", "10", "--format", "jpeg", "--out", (dir / "out").string()});
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(CliEncoded, JpegOverItsSideLimitIsRefusedBeforeAnyWork)
{
    TTempDir dir;
    WriteRaw(dir / "wide_70000X2.raw", MakePattern(70'000, 2, 3, 8));
    fs::create_directories(dir / "out");
    const TRun r = Cli({"convert", (dir / "wide_70000X2.raw").string(), "--format", "jpeg", "--out",
                        (dir / "out").string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.MessageLines(), (std::vector<std::string>{std::string(msg::JpegTooLarge) + "70,000 x 2",
                                                          msg::OperationAborted}));
    EXPECT_TRUE(r.Out.empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    // PNG has no such limit.
    EXPECT_EQ(Cli({"convert", (dir / "wide_70000X2.raw").string(), "--format", "png", "--out",
                   (dir / "out").string()})
                  .Code,
              0);
}
