// ombrix-cli for scripts: info --json read back with a JSON library, and misspelt subcommands and
// flags named with the nearest valid one.
#include "support/TestSupport.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace ombrix::test;

namespace {

TRun Cli(const std::vector<std::string>& args)
{
    return Exec(OMBRIX_CLI_PATH, args);
}

// One tiny image of each kind (and a name a JSON writer must escape): the object on stdout has
// the probe's fields with their JSON types.
TEST(CliJson, InfoJsonDescribesEachKind)
{
    TTempDir dir;
    struct TCase {
        std::string Name;
        const char* Kind;
        uint8_t Bits, Channels;
        uint32_t Width, Height;
    };
    const TCase cases[] = {
        {"rgb8.tif", "tiff", 8, 3, 31, 7},
        {"rgba16.tif", "tiff", 16, 4, 5, 9},
        {"scan_12X5.raw", "raw", 16, 3, 12, 5},
        {"alpha.kro", "kro", 8, 4, 3, 2},
        {"odd \"name\" \\ with\ttab.tif", "tiff", 8, 3, 4, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = dir / c.Name;
        const TPixels pixels = MakePattern(c.Width, c.Height, c.Channels, c.Bits);
        if (std::string(c.Kind) == "tiff")
            WriteTiff(path, pixels);
        else if (std::string(c.Kind) == "raw")
            WriteRaw(path, pixels);
        else
            WriteKro(path, pixels);

        const TRun r = Cli({"info", "--json", path.string()});
        ASSERT_EQ(r.Code, 0) << r.Err;
        ASSERT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
        const nlohmann::json j = nlohmann::json::parse(r.Out);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j.at("path").get<std::string>(), path.string());
        EXPECT_EQ(j.at("kind").get<std::string>(), c.Kind);
        EXPECT_EQ(j.at("width").get<uint64_t>(), c.Width);
        EXPECT_EQ(j.at("height").get<uint64_t>(), c.Height);
        EXPECT_EQ(j.at("bits").get<uint64_t>(), c.Bits);
        EXPECT_EQ(j.at("channels").get<uint64_t>(), c.Channels);
        EXPECT_EQ(j.at("pixel_count").get<uint64_t>(), uint64_t(c.Width) * c.Height);
        EXPECT_TRUE(j.at("file_size").is_number_integer());
        EXPECT_EQ(j.at("file_size").get<uint64_t>(), fs::file_size(path));
    }

    // A file that cannot be probed prints no object and fails.
    const TRun missing = Cli({"info", "--json", (dir / "gone.tif").string()});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_EQ(missing.Out, "");
}

// A tiny ICC profile of one tag: 'desc' of type v2 'desc' holding `name`.
std::vector<uint8_t> IccWithDescription(const std::string& name)
{
    std::vector<uint8_t> p(144, 0);
    auto put32 = [&p](size_t at, uint32_t v) {
        if (p.size() < at + 4)
            p.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(128, 1);                                  // one tag
    put32(132, 0x64657363);                         // 'desc'
    put32(136, 144);                                // at
    put32(140, uint32_t(12 + name.size() + 1));     // size
    put32(144, 0x64657363);                         // type 'desc'
    put32(148, 0);
    put32(152, uint32_t(name.size() + 1));
    for (char c : name)
        p.push_back(uint8_t(c));
    p.push_back(0);
    put32(0, uint32_t(p.size()));
    return p;
}

// Resolution and colour profile come from the TIFF's tags; a RAW has neither.
TEST(CliJson, InfoJsonTellsResolutionAndProfile)
{
    TTempDir dir;
    const fs::path tif = dir / "scan.tif";
    WriteTiff(tif, MakePattern(6, 4, 3, 8));
    {
        TIFF* t = TIFFOpen(tif.c_str(), "r+");
        ASSERT_NE(t, nullptr);
        const std::vector<uint8_t> icc = IccWithDescription("Wide Gamut Test");
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_CENTIMETER));
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
        ASSERT_EQ(TIFFRewriteDirectory(t), 1);
        TIFFClose(t);
    }
    const TRun r = Cli({"info", "--json", tif.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j.at("resolution").at("x").get<double>(), 600.0);
    EXPECT_EQ(j.at("resolution").at("y").get<double>(), 300.0);
    EXPECT_EQ(j.at("resolution").at("unit").get<std::string>(), "centimeter");
    EXPECT_TRUE(j.at("icc_profile").get<bool>());
    EXPECT_EQ(j.at("icc_description").get<std::string>(), "Wide Gamut Test");
    EXPECT_EQ(j.at("pages").get<int>(), 1);
    EXPECT_TRUE(j.at("compression").is_string());
    EXPECT_TRUE(j.at("layout").is_string());

    const fs::path raw = dir / "plain_6X4.raw";
    WriteRaw(raw, MakePattern(6, 4, 3, 8));
    const TRun rr = Cli({"info", "--json", raw.string()});
    ASSERT_EQ(rr.Code, 0) << rr.Err;
    const nlohmann::json jr = nlohmann::json::parse(rr.Out);
    EXPECT_TRUE(jr.at("resolution").is_null());
    EXPECT_FALSE(jr.at("icc_profile").get<bool>());
    EXPECT_FALSE(jr.contains("icc_description"));
}

// A misspelt name is named, with the nearest valid one, before any complaint it caused; valid
// names keep the parser's own messages.
TEST(CliJson, UnknownNamesSuggestTheNearest)
{
    struct TCase {
        std::vector<std::string> Args;
        std::string Message; // the first line on stderr
    };
    const TCase cases[] = {
        {{"infoo", "x.tif"}, "Unknown subcommand \"infoo\": did you mean \"info\"?"},
        {{"cnovert", "x.tif"}, "Unknown subcommand \"cnovert\": did you mean \"convert\"?"},
        {{"frobnicate"}, "Unknown subcommand \"frobnicate\": the subcommands are info, convert, crop, split, merge, "
                         "resize, viewer"},
        {{"--verison"}, "Unknown flag \"--verison\" of ombrix-cli: did you mean \"--version\"?"},
        {{"resize", "x.tif", "--widht", "3000"}, "Unknown flag \"--widht\" of ombrix-cli resize: did you mean \"--width\"?"},
        {{"resize", "x.tif", "--width=3000", "--worker", "2"},
         "Unknown flag \"--worker\" of ombrix-cli resize: did you mean \"--workers\"?"},
        {{"crop", "x.tif", "--x", "-1", "--y", "0", "--width", "1", "--height", "1", "--forma=raw"},
         "Unknown flag \"--forma\" of ombrix-cli crop: did you mean \"--format\"?"},
        {{"viewer", "x.tif", "--zzzzzzzz"}, "Unknown flag \"--zzzzzzzz\" of ombrix-cli viewer: see ombrix-cli viewer --help"},
        {{"info"}, "FILE is required"},
        {{"resize", "x.tif"}, "--width is required"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.front());
        const TRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, 2);
        ASSERT_FALSE(r.ErrLines().empty());
        EXPECT_EQ(r.ErrLines().front(), c.Message);
        EXPECT_EQ(r.Out, "");
    }
}

} // namespace

namespace {

// --progress json: every line of stderr that is not a message is one JSON object with the job,
// its phase, done and total, elapsed seconds and pixels per second; done never goes back within
// a phase, elapsed never goes back at all, and each phase ends at its total.
TEST(CliJson, ProgressJsonLinesAreMonotonic)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(40, 300, 3, 8));
    fs::create_directories(dir / "t");
    struct TCase {
        std::vector<std::string> Args;
        const char* Job;
        std::vector<std::string> Phases;
    };
    const TCase cases[] = {
        {{"convert", (dir / "in.tif").string(), "-o", (dir / "out.kro").string()}, "convert", {"Converting"}},
        {{"split", (dir / "in.tif").string(), "--tile", "20x100", "--out", (dir / "t").string()}, "split", {"Splitting"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Job);
        auto args = c.Args;
        args.insert(args.end(), {"--progress", "json"});
        const TRun r = Cli(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        std::vector<std::string> phases;
        int64_t lastDone = -1, lastTotal = -1;
        double lastElapsed = -1;
        size_t updates = 0;
        for (const std::string& line : r.ErrLines()) {
            if (line.empty() || line.front() != '{')
                continue;  // a message
            const auto j = nlohmann::json::parse(line);
            ++updates;
            EXPECT_EQ(j.at("job"), c.Job);
            const std::string phase = j.at("phase");
            const int64_t done = j.at("done"), total = j.at("total");
            const double elapsed = j.at("elapsed");
            EXPECT_GE(double(j.at("pixels_per_second")), 0.0);
            if (phases.empty() || phases.back() != phase) {
                if (!phases.empty()) {
                    EXPECT_EQ(lastDone, lastTotal) << "phase " << phases.back() << " ended early";
                }
                phases.push_back(phase);
                lastDone = -1;
            }
            EXPECT_GE(done, lastDone) << line;
            EXPECT_LE(done, total) << line;
            EXPECT_GE(elapsed, lastElapsed) << line;
            lastDone = done, lastTotal = total, lastElapsed = elapsed;
        }
        EXPECT_EQ(phases, c.Phases);
        EXPECT_EQ(lastDone, 300);
        EXPECT_EQ(lastTotal, 300);
        EXPECT_GT(updates, 10u);  // the image's 300 lines give more than a start and an end
        EXPECT_EQ(r.LastErrLine(), "Operation completed successfully");
    }
}

// Without --progress json, a pipe gets a plain line per phase and per 10 %; -q silences them.
TEST(CliJson, PlainProgressOnAPipe)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(40, 300, 3, 8));
    const TRun r = Cli({"convert", (dir / "in.tif").string(), "-o", (dir / "out.raw").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> expected;
    for (int pct = 0; pct <= 100; pct += 10)
        expected.push_back("Converting: " + std::to_string(pct) + "%");
    expected.push_back("Operation completed successfully");
    EXPECT_EQ(r.ErrLines(), expected);
    const TRun quiet = Cli({"convert", (dir / "in.tif").string(), "-q", "-o", (dir / "out.kro").string()});
    EXPECT_EQ(quiet.Err, "");
    EXPECT_EQ(quiet.Out, (dir / "out.kro").string() + "\n");
}

}  // namespace
