// ombrix-cli in scripts: -o/--output (the user's own output name on convert, crop, merge and
// resize, its refusals, the hint when the default name would be the input), several inputs in one
// call with and without --keep-going, and -q keeping the names on stdout.
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace ombrix::test;

namespace {

TRun Cli(const std::vector<std::string>& args) { return Exec(OMBRIX_CLI_PATH, args); }

std::set<std::string> Listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Each kind, from the extension or from --format: the file is written under exactly the name
// given (a RAW without a size suffix), named on stdout, and holds the input's pixels.
TEST(CliOutput, OutputNamesTheFileOfEachKind)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;  // after the subcommand and the input
        const char* Out;                // relative to the test folder
    };
    const TCase cases[] = {
        {"tif from the extension", {}, "out/x.tif"},
        {"tiff spelt long", {}, "out/x.tiff"},
        {"lzw tiff", {"--format", "tiff-lzw"}, "out/x.TIF"},
        {"raw keeps the user's name", {}, "out/plain.raw"},
        {"kro", {"--format", "kro"}, "out/x.kro"},
    };
    const TPixels src = MakePattern(30, 20, 3, 16);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteTiff(dir / "in.tif", src);
        fs::create_directories(dir / "out");
        std::vector<std::string> args{"convert", (dir / "in.tif").string(), "-o", (dir / c.Out).string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun r = Cli(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Out, (dir / c.Out).string() + "\n");
        EXPECT_EQ(Listing(dir / "out"), std::set<std::string>{fs::path(c.Out).filename().string()});
        const std::string ext = fs::path(c.Out).extension().string();
        if (ext == ".raw")
            EXPECT_EQ(ReadRaw(dir / c.Out, 30, 20, 16), src);
        else if (ext == ".kro")
            EXPECT_EQ(ReadKro(dir / c.Out), WithChannels(src, 4));
        else
            EXPECT_EQ(ReadTiff(dir / c.Out), src);
    }
}

// Crop, merge and resize take -o too; a name without a folder is in the current folder.
TEST(CliOutput, CropMergeAndResizeTakeOutput)
{
    TTempDir dir;
    const TPixels src = MakePattern(40, 30, 3, 8);
    WriteTiff(dir / "in.tif", src);
    fs::create_directories(dir / "c");

    const TRun crop = Cli({"crop", (dir / "in.tif").string(), "--x", "3", "--y", "4", "--width", "10", "--height",
                           "7", "-o", (dir / "c" / "part.kro").string()});
    ASSERT_EQ(crop.Code, 0) << crop.Err;
    EXPECT_EQ(ReadKro(dir / "c" / "part.kro"), WithChannels(Crop(src, 3, 4, 10, 7), 4));

    fs::create_directories(dir / "tiles");
    const TRun split = Cli({"split", (dir / "in.tif").string(), "--tile", "16", "--out", (dir / "tiles").string()});
    ASSERT_EQ(split.Code, 0) << split.Err;
    std::vector<std::string> merge{"merge"};
    for (const auto& e : fs::directory_iterator(dir / "tiles"))
        merge.push_back(e.path().string());
    merge.insert(merge.end(), {"-o", (dir / "c" / "whole.raw").string()});
    const TRun merged = Cli(merge);
    ASSERT_EQ(merged.Code, 0) << merged.Err;
    EXPECT_EQ(merged.Out, (dir / "c" / "whole.raw").string() + "\n");
    EXPECT_EQ(ReadRaw(dir / "c" / "whole.raw", 40, 30, 8), src);

    // Resize writes its result under the name, in the input's own folder, and leaves nothing else.
    fs::create_directories(dir / "r");
    const std::string big = (dir / "r" / "pano_22000X200.raw").string();
    WriteRaw(big, MakePattern(22000, 200, 3, 8));
    const TRun resized = Cli({"resize", big, "--width", "2200", "--fast", "-o", (dir / "r" / "small.tif").string()});
    ASSERT_EQ(resized.Code, 0) << resized.Err;
    EXPECT_EQ(resized.Out, (dir / "r" / "small.tif").string() + "\n");
    const TPixels small = ReadTiff(dir / "r" / "small.tif");
    EXPECT_EQ(small.Width, 2200u);
    EXPECT_EQ(small.Height, 20u);
    EXPECT_EQ(Listing(dir / "r"), (std::set<std::string>{"pano_22000X200.raw", "small.tif"}));
}

// Every refusal says why, fails before anything is written and leaves the input alone.
TEST(CliOutput, OutputRefusals)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    ASSERT_EQ(::link((dir / "in.tif").c_str(), (dir / "same.tif").c_str()), 0);
    WriteTiff(dir / "t_10X10_x1y1.tif", MakePattern(10, 10, 3, 8));
    const std::string tile = (dir / "t_10X10_x1y1.tif").string();
    const auto input = ReadBytes(dir / "in.tif");
    const std::string in = (dir / "in.tif").string();
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message;
    };
    const TCase cases[] = {
        {"the input itself", {"convert", in, "-o", in},
         "Cannot overwrite input file: " + in + " is the input; name another with -o FILE"},
        {"the input under another spelling", {"convert", in, "-o", dir.Prefix() + "./in.tif"},
         "Cannot overwrite input file: " + dir.Prefix() + "./in.tif is the input; name another with -o FILE"},
        {"a hard link of the input", {"convert", in, "-o", (dir / "same.tif").string(), "--overwrite"},
         "Cannot overwrite input file: " + (dir / "same.tif").string() + " is the input; name another with -o FILE"},
        {"an extension against --format", {"convert", in, "--format", "raw", "-o", (dir / "x.tif").string()},
         "The output name " + (dir / "x.tif").string() + " is a tiff name, but --format is raw"},
        {"lzw is a tiff too, but not a kro", {"crop", in, "--x", "0", "--y", "0", "--width", "2", "--height", "2",
                                              "--format", "tiff-lzw", "-o", (dir / "x.kro").string()},
         "The output name " + (dir / "x.kro").string() + " is a kro name, but --format is tiff-lzw"},
        {"an unknown extension", {"convert", in, "-o", (dir / "x.gif").string()},
         "Cannot tell the output kind of " + (dir / "x.gif").string() +
             ": the name must end in .tif, .tiff, .raw, .kro, .jpg, .jpeg or .png"},
        {"a missing folder", {"convert", in, "-o", (dir / "nope" / "x.tif").string()},
         "The output folder does not exist: " + (dir / "nope").string() + "/"},
        {"both --out and -o", {"convert", in, "--out", dir.Prefix(), "-o", (dir / "x.tif").string()},
         "-o names the output's folder itself: give either --out DIR or -o FILE"},
        {"a tile of the merge", {"merge", tile, "-o", tile, "--overwrite"},
         "Cannot overwrite input file: " + tile + " is the input; name another with -o FILE"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto before = Listing(dir.Path());
        const TRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, 1) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{c.Message, "Operation aborted"}));
        EXPECT_EQ(Listing(dir.Path()), before);
        EXPECT_EQ(ReadBytes(dir / "in.tif"), input);
    }
}

// Without -o the output is named after the input; where that is the input itself, the message
// says how to choose another.
TEST(CliOutput, DefaultNameThatIsTheInputSaysHowToChooseAnother)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    const TRun r = Cli({"convert", (dir / "in.tif").string(), "--overwrite"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{
                                "Cannot overwrite input file: choose another output with --out DIR or -o FILE",
                                "Operation aborted"}));
    const TRun kro = Cli({"convert", (dir / "in.tif").string(), "--format", "kro"});
    ASSERT_EQ(kro.Code, 0) << kro.Err;
    EXPECT_EQ(kro.Out, (dir / "in.kro").string() + "\n");
}

// -q silences the messages, never the names of the files written.
TEST(CliOutput, QuietStillNamesTheOutputs)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    const TRun one = Cli({"convert", (dir / "in.tif").string(), "-q", "-o", (dir / "q.raw").string()});
    EXPECT_EQ(one.Code, 0);
    EXPECT_EQ(one.Err, "");
    EXPECT_EQ(one.Out, (dir / "q.raw").string() + "\n");
}

}  // namespace

namespace {

// Several inputs run in turn, each with its own outputs and messages; the exit status is the
// worst of them, and without --keep-going the first failure ends the run.
TEST(CliInputs, SeveralInputsInTurn)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Files;  // "-" stands for a missing file
        bool KeepGoing;
        int Code;
        std::vector<std::string> Written;  // the converted files, in order
    };
    const TCase cases[] = {
        {"all good", {"a", "b", "c"}, false, 0, {"a", "b", "c"}},
        {"a failure stops the rest", {"a", "-", "c"}, false, 1, {"a"}},
        {"keep going past it", {"a", "-", "c"}, true, 1, {"a", "c"}},
        {"the last one fails", {"a", "b", "-"}, true, 1, {"a", "b"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        fs::create_directories(dir / "out");
        std::vector<std::string> convert{"convert", "--format", "raw", "--out", (dir / "out").string()};
        std::vector<std::string> info{"info", "--json"};
        for (const std::string& f : c.Files) {
            const fs::path p = dir / (f == "-" ? "missing.tif" : f + ".tif");
            if (f != "-")
                WriteTiff(p, MakePattern(f == "a" ? 5 : f == "b" ? 6 : 7, 4, 3, 8));
            convert.push_back(p.string());
            info.push_back(p.string());
        }
        if (c.KeepGoing) {
            convert.push_back("--keep-going");
            info.push_back("--keep-going");
        }
        const TRun r = Cli(convert);
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        std::string names;
        std::set<std::string> files;
        for (const std::string& w : c.Written) {
            const std::string name = w + "_" + (w == "a" ? "5" : w == "b" ? "6" : "7") + "X4.raw";
            names += (dir / "out" / name).string() + "\n";
            files.insert(name);
        }
        EXPECT_EQ(r.Out, names);
        EXPECT_EQ(Listing(dir / "out"), files);
        // one "completed" or "aborted" line per input that ran
        const auto lines = r.ErrLines();
        EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), "Operation completed successfully")), c.Written.size());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Operation aborted"), c.Code == 0 ? 0 : 1);

        const TRun described = Cli(info);
        EXPECT_EQ(described.Code, c.Code);
        EXPECT_EQ(std::count(described.Out.begin(), described.Out.end(), '\n'), long(c.Written.size()));
    }
}

TEST(CliInputs, OutputFileWithSeveralInputsIsRefused)
{
    TTempDir dir;
    WriteTiff(dir / "a.tif", MakePattern(5, 4, 3, 8));
    WriteTiff(dir / "b.tif", MakePattern(5, 4, 3, 8));
    const TRun r = Cli({"convert", (dir / "a.tif").string(), (dir / "b.tif").string(), "-o", (dir / "x.raw").string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{
                                "-o names one output file: give one input with it, or --out DIR for several",
                                "Operation aborted"}));
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"a.tif", "b.tif"}));
    // crop takes one input
    EXPECT_EQ(Cli({"crop", (dir / "a.tif").string(), (dir / "b.tif").string(), "--x", "0", "--y", "0", "--width", "1",
                   "--height", "1"})
                  .Code,
              2);
}

}  // namespace
