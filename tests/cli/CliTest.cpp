// ombrix-cli from the outside: subcommands, their messages and exit statuses, crops judged by
// libvips, split and merge round trips, overwriting, RAW sizes, Ctrl-C, and the progress bar on a
// terminal.
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Runs the CLI with no file-size limit, returning its exit status and both streams.
TRun Cli(const std::vector<std::string>& args) { return Exec(OMBRIX_CLI_PATH, args); }

// A failed ASSERT here only returns from this helper, so the calling test goes on and then fails
// on the missing vips output.
void Vips(const std::vector<std::string>& args)
{
    const TRun r = Exec(OMBRIX_VIPS_PATH, args);
    ASSERT_EQ(r.Code, 0) << "vips (Debian's libvips-tools, installed by make deps) failed: " << r.Err;
}

// Splits text at newlines; a trailing newline adds no empty line, and an empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        lines.push_back(l);
    return lines;
}

TEST(Cli, InfoShowsTheInformationPanel)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(2500, 3, 4, 16));
    // 2500 x 3 pixels is 7,500, shown as 7.50 Kilopixels; the file size is read from disk so the
    // expected line follows whatever the TIFF writer produced.
    const TRun r = Cli({"info", (dir / "in.tif").string()});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"File size: " + FormatThousands(int64_t(fs::file_size(dir / "in.tif"))),
                                                      "Width: 2,500", "Height: 3", "Bits: 16", "Channels: 4",
                                                      "Image: 7.50 Kilopixels", "Compression: none",
                                                      "Layout: strips of 1 row"}));
}

// The same rectangle cut by libvips, pixel for pixel, from TIFF and RAW inputs below their top.
TEST(Cli, CropEqualsVipsCrop)
{
    struct TCase {
        const char* Name;
        bool Raw;
        uint8_t Bits, Channels;
        const char* Format;
    };
    // Each input kind appears at both depths, and each case writes a different output format.
    const TCase cases[] = {
        {"tiff rgb8 to tiff", false, 8, 3, "tiff"},
        {"tiff rgba16 to raw", false, 16, 4, "raw"},
        {"raw8 to kro", true, 8, 3, "kro"},
        {"raw16 to lzw tiff", true, 16, 3, "tiff-lzw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // Odd sides keep the crop away from any even split of the image.
        const TPixels src = MakePattern(97, 83, c.Channels, c.Bits);
        const fs::path in = dir / (c.Raw ? "in_97X83.raw" : "in.tif");
        fs::path vipsIn = in;
        if (c.Raw) {
            WriteRaw(in, src);
            vipsIn = dir / "in.v";
            // vips reads the RAW only after rawload turns it into its own file; the band count is
            // fixed at 3 because both RAW cases have 3 channels.
            Vips({"rawload", in.string(), vipsIn.string(), "97", "83", "3", "--format", c.Bits == 8 ? "uchar" : "ushort",
                  "--interpretation", c.Bits == 8 ? "srgb" : "rgb16"});
        } else {
            WriteTiff(in, src);
        }
        fs::create_directories(dir / "out");
        // The rectangle starts at column 11, row 29 and ends before column 72, row 69, inside 97 x
        // 83.
        const TRun r = Cli({"crop", in.string(), "--x", "11", "--y", "29", "--width", "61", "--height", "40", "--format",
                            c.Format, "--out", (dir / "out").string()});
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.LastErrLine(), "Operation completed successfully");
        // The first line of stdout is the path of the file the crop wrote, read back by its own
        // format.
        const std::string ours = Lines(r.Out).at(0);
        Vips({"crop", vipsIn.string(), (dir / "vips.tif").string(), "11", "29", "61", "40"});
        const TPixels theirs = ReadTiff(dir / "vips.tif");
        ASSERT_EQ(theirs.Channels, c.Channels);
        // KRO output is compared on 4 channels and the rest on 3, so the RGBA16 case written as
        // raw is checked without its alpha.
        const uint8_t outChannels = std::string(c.Format) == "kro" ? 4 : 3;
        EXPECT_EQ(ReadImage(ours), WithChannels(theirs, outChannels));
        // and what vips cut is the rectangle that was written
        EXPECT_EQ(theirs, Crop(src, 11, 29, 61, 40));
    }
}

TEST(Cli, CropChecksTheRectangle)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(100, 80, 3, 8));
    struct TCase {
        std::vector<std::string> Rect;
        const char* Message;
    };
    // Each case breaks one bound: with x at 90 of 100 the width may be at most 10, and y at 70 of
    // 80 leaves a height of at most 10.
    const TCase cases[] = {
        {{"100", "0", "1", "1"}, "X must >= 0 and < 100"},
        {{"0", "80", "1", "1"}, "Y must >= 0 and < 80"},
        {{"90", "0", "20", "1"}, "Width must > 0 and <= 10"},
        {{"0", "70", "1", "11"}, "Height must > 0 and <= 10"},
    };
    for (const auto& c : cases) {
        const TRun r = Cli({"crop", (dir / "in.tif").string(), "--x", c.Rect[0], "--y", c.Rect[1], "--width", c.Rect[2],
                            "--height", c.Rect[3]});
        EXPECT_EQ(r.Code, 1);
        EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{c.Message, "Operation aborted"}));
    }
    // The folder still holds only the input: a refused crop leaves no output and no temporary
    // file.
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path().filename(), "in.tif");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The 2500 x 1200 example through the command line: six names in order, merged back from any
// order into the same pixels.
TEST(Cli, SplitAndMergeBack)
{
    TTempDir dir;
    // 1000 x 1000 tiles over 2500 x 1200 give columns of 1000, 1000 and 500 and rows of 1000 and
    // 200, six tiles named row by row.
    const TPixels src = MakePattern(2500, 1200, 3, 8);
    WriteRaw(dir / "pano_2500X1200.raw", src);
    fs::create_directories(dir / "tiles");
    fs::create_directories(dir / "out");
    const TRun s = Cli({"split", (dir / "pano_2500X1200.raw").string(), "--tile", "1000x1000", "--format", "tiff-lzw",
                        "--out", (dir / "tiles").string()});
    ASSERT_EQ(s.Code, 0) << s.Err;
    auto tiles = Lines(s.Out);
    std::vector<std::string> names;
    for (const auto& t : tiles)
        names.push_back(FileNameOf(t));
    EXPECT_EQ(names, (std::vector<std::string>{"pano_1000X1000_x1y1.tif", "pano_1000X1000_x2y1.tif",
                                               "pano_500X1000_x3y1.tif", "pano_1000X200_x1y2.tif",
                                               "pano_1000X200_x2y2.tif", "pano_500X200_x3y2.tif"}));
    // Given in reverse, so merge has to place each tile by its name and not by its place in the
    // list.
    std::reverse(tiles.begin(), tiles.end());
    std::vector<std::string> args{"merge"};
    args.insert(args.end(), tiles.begin(), tiles.end());
    args.insert(args.end(), {"--format", "raw", "--out", (dir / "out").string()});
    const TRun m = Cli(args);
    ASSERT_EQ(m.Code, 0) << m.Err;
    EXPECT_EQ(Lines(m.Out), std::vector<std::string>{(dir / "out" / "pano_2500X1200.raw").string()});
    // The merged RAW must match the source byte for byte.
    EXPECT_EQ(ReadBytes(dir / "out" / "pano_2500X1200.raw"), ReadBytes(dir / "pano_2500X1200.raw"));

    // the window's merge input checks, with their texts
    struct TCase {
        std::vector<std::string> Tiles;
        const char* Message;
    };
    const fs::path kro = dir / "tiles" / "pano_1000X200_x1y2.kro";
    WriteKro(kro, MakePattern(1000, 200, 4, 8));
    // Five of the six tiles, the tiles mixed with a KRO, a single RAW that is not a tile, and a
    // text file that was never created.
    const TCase cases[] = {
        {{tiles[0], tiles[1], tiles[2], tiles[3], tiles[4]}, "The number of selected files must be : 6"},
        {{tiles[0], tiles[1], tiles[2], tiles[3], tiles[4], kro.string()}, "You can't select two different type of files"},
        {{(dir / "pano_2500X1200.raw").string()}, "Can't merge the selected files"},
        {{(dir / "notes.txt").string()}, "Then file type is invalid"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> a{"merge", "--out", (dir / "out").string(), "--overwrite"};
        a.insert(a.end(), c.Tiles.begin(), c.Tiles.end());
        const TRun r = Cli(a);
        EXPECT_EQ(r.Code, 1);
        EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{c.Message, "Operation aborted"}));
    }
}

// A tile the system refuses to create: the engine's box, the message naming the tile, and then
// the tile and what the system said, once.
TEST(Cli, SplitSaysWhyATileCannotBeCreated)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    // A folder stands where the second of the two 10 x 10 tiles would go; without --out the tiles
    // go next to the input.
    fs::create_directories(dir / "in_10X10_x2y1.raw");
    const TRun r = Cli({"split", (dir / "in.tif").string(), "--tile", "10", "--format", "raw", "--overwrite"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.MessageLines(), (std::vector<std::string>{"Write to file error",
                                                     "Cant't create file " + dir.Prefix() + "in_10X10_x2y1.raw",
                                                     dir.Prefix() + "in_10X10_x2y1.raw: Is a directory",
                                                     "Operation aborted"}));
    // stdout stays empty, so no file name is printed for the failed split.
    EXPECT_EQ(r.Out, "");
}

TEST(Cli, OverwriteOnlyWhenAsked)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    // A three-byte file holds the name the KRO output will use; the refused run has to leave those
    // bytes as they are.
    WriteBytes(dir / "in.kro", {1, 2, 3});
    const TRun no = Cli({"convert", (dir / "in.tif").string(), "--format", "kro"});
    EXPECT_EQ(no.Code, 1);
    EXPECT_EQ(no.LastErrLine(), "Operation aborted");
    EXPECT_NE(no.Err.find("Output file exists. Do you want to overwrite it?"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "in.kro"), (std::vector<uint8_t>{1, 2, 3}));

    const TRun yes = Cli({"convert", (dir / "in.tif").string(), "--format", "kro", "--overwrite"});
    EXPECT_EQ(yes.Code, 0) << yes.Err;
    EXPECT_EQ(ReadImage(dir / "in.kro"), WithChannels(MakePattern(20, 10, 3, 8), 4));

    // split: every tile that exists is replaced after the one answer
    const TRun s1 = Cli({"split", (dir / "in.tif").string(), "--tile", "10"});
    ASSERT_EQ(s1.Code, 0) << s1.Err;
    const TRun s2 = Cli({"split", (dir / "in.tif").string(), "--tile", "10"});
    EXPECT_EQ(s2.Code, 1);
    EXPECT_NE(s2.Err.find("Cant't create file " + dir.Prefix() + "in_10X10_x1y1\n"), std::string::npos) << s2.Err;
    // --quiet empties stderr while stdout still lists each written file.
    const TRun s3 = Cli({"split", (dir / "in.tif").string(), "--tile", "10", "--overwrite", "--quiet"});
    EXPECT_EQ(s3.Code, 0) << s3.Err;
    EXPECT_EQ(s3.Err, "");
    // -q keeps the names of the files written
    EXPECT_EQ(s3.Out, dir.Prefix() + "in_10X10_x1y1.tif\n" + dir.Prefix() + "in_10X10_x2y1.tif\n");
}

TEST(Cli, RawSizeAnswersTheRawDialog)
{
    TTempDir dir;
    const TPixels src = MakePattern(40, 30, 3, 16);
    // No size in the name; 40 x 30 x 3 samples at 16 bits is 7,200 bytes.
    WriteRaw(dir / "scan.raw", src);
    const TRun none = Cli({"info", (dir / "scan.raw").string()});
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
    // At 8 bits 40 x 30 needs 3,600 bytes, not the 7,200 on disk, so it is refused.
    const TRun wrong = Cli({"info", (dir / "scan.raw").string(), "--raw-size", "40x30", "--bits", "8"});
    EXPECT_EQ(wrong.Code, 1);
    const TRun right = Cli({"convert", (dir / "scan.raw").string(), "--raw-size", "40x30", "--bits", "16"});
    ASSERT_EQ(right.Code, 0) << right.Err;
    EXPECT_EQ(ReadImage(dir / "scan.tif"), src);
    // without --bits, the depth that matches the file size
    const TRun guess = Cli({"info", (dir / "scan.raw").string(), "--raw-size", "40X30"});
    EXPECT_EQ(guess.Code, 0) << guess.Err;
    EXPECT_NE(guess.Out.find("Bits: 16"), std::string::npos);
}

TEST(Cli, UsageErrorsAndHelp)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(4, 4, 3, 8));
    const std::string in = (dir / "in.tif").string();
    // Malformed command lines exit 2, apart from refusals of the input, which exit 1: no
    // arguments, an unknown subcommand, a missing input, an unknown format or depth, incomplete or
    // non-numeric crop flags, no tile or a zero side, merge with no tiles, and a --raw-size
    // without a height.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"bogus"},
        {"convert"},
        {"convert", in, "--format", "jpg"},
        {"convert", in, "--bits", "12"},
        {"crop", in, "--x", "1"},
        {"crop", in, "--x", "a", "--y", "0", "--width", "1", "--height", "1"},
        {"split", in},
        {"split", in, "--tile", "0x10"},
        {"merge"},
        {"convert", in, "--raw-size", "12"},
    };
    for (const auto& a : usage)
        EXPECT_EQ(Cli(a).Code, 2) << ::testing::PrintToString(a);
    // --help exits 0 with its usage text on stdout.
    for (const std::string sub : {"info", "convert", "crop", "split", "merge"}) {
        const TRun h = Cli({sub, "--help"});
        EXPECT_EQ(h.Code, 0);
        EXPECT_NE(h.Out.find("Usage: "), std::string::npos) << sub;
    }

    // refused before any work: exit 1 with the system's texts
    EXPECT_EQ(Cli({"convert", (dir / "none.tif").string()}).ErrLines(),
              (std::vector<std::string>{"File not found", "Operation aborted"}));
    WriteBytes(dir / "a.gif", {1});
    EXPECT_EQ(Cli({"convert", (dir / "a.gif").string()}).ErrLines(),
              (std::vector<std::string>{"Then file type is invalid", "Operation aborted"}));
    WriteBytes(dir / "a.jpg", {1});
    // The .jpg extension sends a one-byte file to the JPEG reader, whose refusal is what the CLI
    // reports.
    EXPECT_EQ(Cli({"convert", (dir / "a.jpg").string()}).ErrLines(),
              (std::vector<std::string>{"The file is not a JPEG image the JPEG library can read", "Operation aborted"}));
    // the output would be the input itself: nothing written, and no success (the message, with
    // how to name another output, is checked with the -o cases)
    EXPECT_EQ(Cli({"convert", in, "--overwrite"}).Code, 1);
    const TRun noDir = Cli({"convert", in, "--out", (dir / "missing").string()});
    EXPECT_EQ(noDir.Code, 1);
    EXPECT_EQ(noDir.ErrLines(), (std::vector<std::string>{"Output directory doesn't exists", "Operation aborted"}));
}

// Ctrl-C stops the job at its next check: no convert, crop or merge output, a split's finished
// bands kept, the input untouched.
TEST(Cli, InterruptAbortsLikeTheAbortButton)
{
    TTempDir dir;
    const TPixels src = MakePattern(30, 300, 3, 8);
    WriteRaw(dir / "in_30X300.raw", src);
    const auto input = ReadBytes(dir / "in_30X300.raw");
    const std::string in = (dir / "in_30X300.raw").string();
    struct TCase {
        std::vector<std::string> Args;
    };
    fs::create_directories(dir / "o");
    const std::string out = (dir / "o").string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"convert", in, "--out", out},
             {"crop", in, "--x", "1", "--y", "100", "--width", "20", "--height", "150", "--format", "kro", "--out", out}}) {
        // The lambda adds the interrupt flag to a copy, leaving the case's arguments unchanged for
        // the messages below.
        TRun r = Cli([&] {
            auto a = args;
            a.insert(a.end(), {"--test-interrupt-at", "140"});
            return a;
        }());
        EXPECT_EQ(r.Code, 1) << args[0];
        EXPECT_EQ(r.MessageLines(), std::vector<std::string>{"Operation aborted"}) << args[0];
        // Both jobs leave the shared output folder empty, so the next case starts with it empty
        // too.
        EXPECT_TRUE(fs::is_empty(dir / "o")) << args[0];
    }

    // 30 x 300 cut at 10 x 100 gives three columns in each of three rows; the stop is expected
    // after the first row is written.
    const TRun s = Cli({"split", in, "--tile", "10x100", "--format", "raw", "--out", out, "--test-interrupt-at", "150"});
    EXPECT_EQ(s.Code, 1);
    EXPECT_EQ(s.LastErrLine(), "Operation aborted");
    // the finished band stays, and nothing of the one it stopped in (not even a temporary file)
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "o"))
        ++files;
    EXPECT_EQ(files, 3u);
    // Tile k of the first row is the 10 x 100 block starting at column 10 times (k - 1): k = 3
    // starts at column 20.
    for (int k = 1; k <= 3; ++k) {
        const fs::path band1 = dir / "o" / ("in_10X100_x" + std::to_string(k) + "y1.raw");
        EXPECT_EQ(ReadImage(band1), Crop(src, uint32_t(k - 1) * 10, 0, 10, 100));
    }
    EXPECT_EQ(ReadBytes(in), input);

    fs::create_directories(dir / "tiles");
    // KRO tiles written without interruption, as the input for the interrupted merge.
    ASSERT_EQ(Cli({"split", in, "--tile", "10x100", "--format", "kro", "--out", (dir / "tiles").string()}).Code, 0);
    fs::create_directories(dir / "m");
    // Tiles are added in directory order, which is unspecified; merge places them by name.
    std::vector<std::string> a{"merge", "--out", (dir / "m").string(), "--test-interrupt-at", "150"};
    for (const auto& e : fs::directory_iterator(dir / "tiles"))
        a.push_back(e.path().string());
    const TRun m = Cli(a);
    EXPECT_EQ(m.Code, 1);
    EXPECT_EQ(m.LastErrLine(), "Operation aborted");
    EXPECT_TRUE(fs::is_empty(dir / "m"));
}

// On a terminal the job draws a live bar: caption, percent, rate, time left.
TEST(Cli, ProgressBarOnATerminal)
{
    TTempDir dir;
    WriteRaw(dir / "in_50X400.raw", MakePattern(50, 400, 3, 8));
    // Quoted for the shell that script runs the command in, so paths with spaces stay one
    // argument.
    const std::string cmd = std::string("'") + OMBRIX_CLI_PATH + "' convert '" + (dir / "in_50X400.raw").string() + "'";
    // script(1) runs the command on a pseudo-terminal and copies what it shows to stdout
    const TRun r = Exec("script", {"-qefc", cmd, "/dev/null"});
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    // The carriage return brings the cursor back so the bar is redrawn in place; its first drawing
    // shows 0%.
    EXPECT_NE(r.Out.find("\rConverting   0% ["), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Operation completed successfully"), std::string::npos);
}

}  // namespace

namespace {

// resize: the job behind the command line, one worker or one per core giving the same file, the
// size it wrote, its refusals and usage errors, and Ctrl-C leaving nothing behind.
TEST(Cli, ResizeRunsTheJob)
{
    TTempDir dir;
    // Both sides are checked against 10,000 pixels by resize, and this 22000 x 200 input passes
    // where the 9999 x 9999 one below is refused.
    const std::string in = (dir / "pano_22000X200.raw").string();
    WriteRaw(in, MakePattern(22000, 200, 3, 8));
    const auto input = ReadBytes(in);
    for (const char* sub : {"o1", "o2", "o3"})
        fs::create_directories(dir / sub);

    // Fast: 3 tiles shrunk by 10 to 2200 x 20, which is the result.
    const TRun one = Cli({"resize", in, "--width", "2200", "--fast", "--format", "raw", "--out", (dir / "o1").string()});
    ASSERT_EQ(one.Code, 0) << one.Err;
    EXPECT_EQ(Lines(one.Out), std::vector<std::string>{(dir / "o1" / "pano_2200X20.raw").string()});
    EXPECT_EQ(one.LastErrLine(), "Operation completed successfully");
    const auto errLines = one.ErrLines();
    EXPECT_NE(std::find(errLines.begin(), errLines.end(), "Result size: 2200 x 20"), errLines.end());
    // One worker has to give the same bytes as the default count, with -q leaving stderr empty and
    // the folder holding just that file.
    const TRun two = Cli({"resize", in, "--width", "2200", "--fast", "--workers", "1", "--format", "raw", "--out",
                          (dir / "o2").string(), "-q"});
    ASSERT_EQ(two.Code, 0) << two.Err;
    EXPECT_TRUE(two.Err.empty()) << two.Err;
    EXPECT_EQ(ReadBytes(dir / "o2" / "pano_2200X20.raw"), ReadBytes(dir / "o1" / "pano_2200X20.raw"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "o2"), fs::directory_iterator()), 1);

    // Interrupted without --fast: nothing stays in o3 and the input's bytes are unchanged.
    const TRun stopped = Cli({"resize", in, "--width", "2200", "--out", (dir / "o3").string(), "--test-interrupt-at", "7"});
    EXPECT_EQ(stopped.Code, 1);
    EXPECT_EQ(stopped.LastErrLine(), "Operation aborted");
    EXPECT_TRUE(fs::is_empty(dir / "o3"));
    EXPECT_EQ(ReadBytes(in), input);

    const std::string small = (dir / "small_9999X9999.raw").string();
    { std::ofstream f(small, std::ios::binary); }
    // The empty file is given the length 9999 x 9999 x 3 bytes so its size matches its name,
    // without writing pixels.
    fs::resize_file(small, uint64_t(9999) * 9999 * 3);
    const TRun refused = Cli({"resize", small, "--width", "4000", "--out", (dir / "o3").string()});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(refused.ErrLines(), (std::vector<std::string>{"Width and height of the input file must be > 10000",
                                                            "Operation aborted"}));
    // An enlargement whose result is too large for one buffer: 22000 x 200 to 999999 x 9091.
    const TRun enlarged = Cli({"resize", in, "--width", "999999", "--out", (dir / "o3").string()});
    EXPECT_EQ(enlarged.Code, 1);
    EXPECT_EQ(enlarged.ErrLines(),
              (std::vector<std::string>{"Cannot enlarge to 999999 x 9091 pixels: an enlargement is made in memory in "
                                        "one piece, and the image or its result is too large for that",
                                        "Operation aborted"}));
    EXPECT_TRUE(fs::is_empty(dir / "o3"));
    // Both of these are usage errors with exit 2, including zero workers.
    EXPECT_EQ(Cli({"resize", in, "--width", "100"}).Code, 2);
    EXPECT_EQ(Cli({"resize", in, "--width", "2200", "--workers", "0"}).Code, 2);
}

}  // namespace
