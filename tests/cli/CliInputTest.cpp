// ombrix-cli on inputs that are not what they seem: folders, pipes and devices named for what
// they are, a RAW whose name has a size its length does not hold, flags that contradict the
// input, and names read from the file and never from its folders.
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Runs the CLI with no file-size limit; the result carries the exit status (128 plus the signal if
// one ended it) and both streams read back from files.
TRun Cli(const std::vector<std::string>& args) { return Exec(OMBRIX_CLI_PATH, args); }

// One input and its flags, run once as info and once as convert; a refused case must print
// FirstLine before anything else and leave the output folder empty.
struct TInputCase {
    const char* Name;
    std::vector<std::string> Flags;  // after "<subcommand> <input>"
    int Code;
    std::string FirstLine;  // the first line on stderr; "" when the job succeeds
};

TEST(CliInput, RefusalsSayWhatIsWrong)
{
    TTempDir dir;
    // A folder, a FIFO and a symlink to a device, each with an image extension, so the refusal has
    // to come from what the path is and not from its suffix.
    fs::create_directories(dir / "folder.tif");
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "device.raw");
    const TPixels px = MakePattern(4, 3, 3, 8);
    // 4 x 3 pixels of 3 samples make 36 bytes at 8 bits and 72 at 16, so only 8 bits matches the
    // size in the name.
    WriteRaw(dir / "pano_4X3.raw", px);  // 36 bytes: 8 bits by its name
    std::vector<uint8_t> bytes = ReadBytes(dir / "pano_4X3.raw");
    bytes.push_back(0);
    WriteBytes(dir / "odd_4X3.raw", bytes);  // 37 bytes: no depth fits
    WriteRaw(dir / "plain.raw", px);
    WriteTiff(dir / "t.tif", px);
    const std::string d = dir.Prefix();

    // The expected text is built from the engine's three message pieces around the name's size and
    // the file's real length, followed by the hint the CLI adds.
    const std::string mismatch = std::string(msg::RawNameSizeMismatch1) + "4 x 3" + msg::RawNameSizeMismatch2 + "37" +
                                 msg::RawNameSizeMismatch3 + ": give it with --raw-size WxH and --bits 8|16";
    // With both --raw-size and --bits wrong, the size is the one reported, so the size is checked
    // before the depth; flags that agree pass whether the separator is x or X, and a TIFF given
    // its own size is accepted.
    const std::vector<TInputCase> cases = {
        {"folder.tif", {}, 1, msg::InputIsDirectory + d + "folder.tif"},
        {"pipe.tif", {}, 1, msg::InputIsFifo + d + "pipe.tif"},
        {"device.raw", {}, 1, msg::InputIsDevice + d + "device.raw"},
        {"gone.tif", {}, 1, msg::FileNotFound},
        {"odd_4X3.raw", {}, 1, mismatch},
        {"plain.raw", {}, 1, "The size of this RAW file is not in its name: give it with --raw-size WxH and --bits 8|16"},
        {"pano_4X3.raw", {"--raw-size", "2x6", "--bits", "16"}, 1,
         "--raw-size 2x6 contradicts the input pano_4X3.raw, which is 4 x 3"},
        {"pano_4X3.raw", {"--raw-size", "2x6"}, 1, "--raw-size 2x6 contradicts the input pano_4X3.raw, which is 4 x 3"},
        {"pano_4X3.raw", {"--bits", "16"}, 1, "--bits 16 contradicts the input pano_4X3.raw, which is 8 bits per sample"},
        {"t.tif", {"--bits", "16"}, 1, "--bits 16 contradicts the input t.tif, which is 8 bits per sample"},
        {"pano_4X3.raw", {"--raw-size", "4X3", "--bits", "8"}, 0, ""},
        {"plain.raw", {"--raw-size", "4x3", "--bits", "8"}, 0, ""},
        {"t.tif", {"--raw-size", "4x3"}, 0, ""},
    };
    for (const TInputCase& c : cases) {
        // --overwrite keeps the overwrite question from being the reason convert stops, so only
        // the input itself can refuse it.
        for (const std::string sub : {"info", "convert"}) {
            std::vector<std::string> args = {sub, d + c.Name};
            args.insert(args.end(), c.Flags.begin(), c.Flags.end());
            if (sub == "convert")
                args.insert(args.end(), {"--out", (dir / "o").string(), "--overwrite"});
            // Created for info too, so the emptiness check below holds for both subcommands; it is
            // removed after each run so no result carries over into the next case.
            fs::create_directories(dir / "o");
            SCOPED_TRACE(::testing::PrintToString(args));
            const TRun r = Cli(args);
            EXPECT_EQ(r.Code, c.Code) << r.Err;
            if (c.Code == 0) {
                if (sub == "convert") {
                    // Without --format, convert writes a TIFF named from the input's base name.
                    EXPECT_EQ(ReadImage(dir / "o" / (BaseNameOf(c.Name) + ".tif")), px);
                }
            } else {
                // ASSERT ends this run before front() could be taken on an empty list.
                ASSERT_FALSE(r.ErrLines().empty());
                EXPECT_EQ(r.ErrLines().front(), c.FirstLine);
                EXPECT_TRUE(fs::is_empty(dir / "o")) << "a refused input writes nothing";
            }
            fs::remove_all(dir / "o");
        }
    }
}

// The names of the results come from the file, not from folders named like sizes or tiles.
TEST(CliInput, OutputNamesIgnoreTheFolders)
{
    TTempDir dir;
    // Folder names that look like an image size, a tile size and a tile position: a name parsed
    // from the whole path instead of the file's own name would pick these up.
    fs::create_directories(dir / "export_4000x3000");
    fs::create_directories(dir / "prints_8x10");
    fs::create_directories(dir / "dir_x2y3.d");
    fs::create_directories(dir / "o");
    const TPixels px = MakePattern(10, 6, 3, 8);
    WriteTiff(dir / "export_4000x3000/pano.tif", px);
    WriteTiff(dir / "prints_8x10/photo.tif", px);
    WriteRaw(dir / "dir_x2y3.d/scan_10X6.raw", px);

    const TRun c = Cli({"convert", (dir / "export_4000x3000/pano.tif").string(), "--format", "kro", "--out",
                        (dir / "o").string()});
    ASSERT_EQ(c.Code, 0) << c.Err;
    // stdout holds only the path of the written file and a newline.
    EXPECT_EQ(c.Out, (dir / "o/pano.kro").string() + "\n");
    EXPECT_TRUE(fs::exists(dir / "o/pano.kro"));

    // A 10 x 6 image cut at 5 gives two columns of 5 and rows of 5 and then 1, the last row
    // holding the leftover sixth line; the names start with photo.
    const TRun s = Cli({"split", (dir / "prints_8x10/photo.tif").string(), "--tile", "5", "--out", (dir / "o").string()});
    ASSERT_EQ(s.Code, 0) << s.Err;
    for (const char* tile : {"photo_5X5_x1y1.tif", "photo_5X5_x2y1.tif", "photo_5X1_x1y2.tif", "photo_5X1_x2y2.tif"})
        EXPECT_TRUE(fs::exists(dir / "o" / tile)) << tile;

    // The size comes from scan_10X6 in the file name alone; x2y3 in the folder must not be taken
    // for a tile position.
    const TRun r = Cli({"convert", (dir / "dir_x2y3.d/scan_10X6.raw").string(), "--out", (dir / "o").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadTiff(dir / "o/scan.tif"), px);
}

}  // namespace
