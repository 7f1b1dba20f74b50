// TIFF outputs keep what the input says about its image: resolution and unit, ICC profile and
// the descriptive texts, through every job that writes a TIFF; 240 dpi only when it says nothing.
#include "engine/OmbrixManager.h"
#include "engine/TiffMeta.h"
#include "resize/ResizeJob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A TIFF of the pattern with the given tags.
void WriteTaggedTiff(const fs::path& path, const TPixels& p, const TImageMeta& meta, bool lzw)
{
    TTiffPtr t(TIFFOpen(path.c_str(), "w"));
    ASSERT_TRUE(t);
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, p.Width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, p.Height);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(p.Bits));
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.Channels));
    // Eight rows per strip split the 13-line pattern into strips of 8 and 5 lines, and the 4-line
    // resize input into a single strip.
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(8));
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, uint16_t(lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    if (p.Channels == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    // The resolution tags are written only when HasResolution is set, so the empty TImageMeta case
    // writes none and the test expects the 240 dpi default back.
    if (meta.HasResolution) {
        TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, double(meta.XResolution));
        TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, double(meta.YResolution));
        TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, meta.ResolutionUnit);
    }
    // libtiff takes the ICC profile as a uint32 byte count followed by a pointer; an empty profile
    // is not written at all.
    if (!meta.IccProfile.empty())
        TIFFSetField(t.get(), TIFFTAG_ICCPROFILE, uint32_t(meta.IccProfile.size()), meta.IccProfile.data());
    // Each text tag is written only when non-empty: Metric writes just the description, and the
    // empty meta writes none of the four.
    for (const auto& [tag, text] : {std::pair{TIFFTAG_IMAGEDESCRIPTION, &meta.ImageDescription},
                                    std::pair{TIFFTAG_ARTIST, &meta.Artist}, std::pair{TIFFTAG_COPYRIGHT, &meta.Copyright},
                                    std::pair{TIFFTAG_DATETIME, &meta.DateTime}})
        if (!text->empty())
            TIFFSetField(t.get(), tag, text->c_str());
    // n counts samples per line, not bytes. For example, 30 pixels by 3 channels gives n = 90, so
    // the line is 90 bytes at 8 bits and 180 at 16.
    const size_t n = size_t(p.Width) * p.Channels;
    std::vector<uint8_t> line(n * (p.Bits / 8));
    for (uint32_t y = 0; y < p.Height; ++y) {
        for (size_t i = 0; i < n; ++i) {
            // Samples are stored row after row, so line y starts at y * n.
            const uint16_t v = p.Samples[y * n + i];
            if (p.Bits == 8)
                line[i] = uint8_t(v);
            else
                std::memcpy(&line[2 * i], &v, 2);
        }
        // TIFFWriteScanline returns 1 on success; sample 0 suffices because the planar
        // configuration is contiguous.
        ASSERT_EQ(TIFFWriteScanline(t.get(), line.data(), y, 0), 1);
    }
}

// Opening for reading with EXPECT rather than ASSERT lets this value-returning function still hand
// the handle to ReadTiffMeta, whose result the caller then compares against the expected tags.
TImageMeta MetaOf(const fs::path& path)
{
    TTiffPtr t(TIFFOpen(path.c_str(), "r"));
    EXPECT_TRUE(t) << path;
    return ReadTiffMeta(t.get());
}

// A 600 dpi scan with a profile (the bytes need not be a real profile: they are carried as
// they are) and every text; one in centimetres with only a description; one that says nothing.
TImageMeta Scan()
{
    TImageMeta m;
    m.HasResolution = true;
    m.XResolution = 600;
    m.YResolution = 600;
    m.ResolutionUnit = RESUNIT_INCH;
    // A 3000-byte run that repeats every 256 bytes, so a truncated or shifted profile would not
    // compare equal.
    for (int i = 0; i < 3000; ++i)
        m.IccProfile.push_back(uint8_t(i * 7 + 3));
    m.ImageDescription = "Harbour at dusk, frame 12";
    m.Artist = "A. Nonymous";
    m.Copyright = "(c) 2026 Nobody";
    m.DateTime = "2026:12:01 10:20:30";
    return m;
}

TImageMeta Metric()
{
    TImageMeta m;
    m.HasResolution = true;
    // Unequal, fractional values for X and Y, so a swapped or rounded resolution fails the
    // comparison.
    m.XResolution = 118.5f;
    m.YResolution = 59.25f;
    m.ResolutionUnit = RESUNIT_CENTIMETER;
    m.ImageDescription = "map sheet";
    return m;
}

// The expected tags for an input that says nothing: 240 in both directions, in inches, with no
// profile or texts.
TImageMeta Default240()
{
    TImageMeta m;
    m.HasResolution = true;
    m.XResolution = 240;
    m.YResolution = 240;
    m.ResolutionUnit = RESUNIT_INCH;
    return m;
}

enum class TJob { Convert, Crop, Split, Merge, Resize };

// Runs the job on `in` and returns the TIFF outputs it wrote.
std::vector<fs::path> RunJob(TJob job, const fs::path& in, const TTempDir& dir, bool lzw)
{
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    om.Init();
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Probe must succeed before InInfo's width and height are used by the jobs below.
    EXPECT_TRUE(Probe(om, in));
    om.OutInfo.ImageType = TIF;
    om.Lzw = lzw;
    std::vector<std::string> written;
    switch (job) {
    case TJob::Convert:
        // The convert job is a crop of the whole input, starting at (0, 0) and spanning the full
        // input width and height.
        om.ConvertAndCrop(0, 0, int32_t(om.InInfo.Width), int32_t(om.InInfo.Height), out.string() + "/", "");
        written.push_back(om.OutInfo.FileName);
        break;
    case TJob::Crop:
        om.ConvertAndCrop(3, 2, 9, 5, out.string() + "/", "");
        written.push_back(om.OutInfo.FileName);
        break;
    case TJob::Split: {
        TTileGrid grid;
        // Cutting the 30 by 13 pattern into tiles 16 wide and 8 tall gives two columns and two
        // rows.
        om.SplitIntoTiles(16, 8, grid, out.string() + "/", "");
        written = grid.Names;
        break;
    }
    case TJob::Merge: {
        // tiles of the tagged image, merged: the result carries the first tile's tags
        TTileGrid grid;
        fs::create_directories(dir / "tiles");
        om.SplitIntoTiles(16, 8, grid, (dir / "tiles").string() + "/", "");
        const std::vector<std::string>& tiles = grid.Names;
        // A second engine does the merge, so the tags it writes can come only from the tiles it
        // reads.
        TOmbrix m;
        m.Boxes = &dialogs;
        m.Init();
        m.OutInfo.ImageType = TIF;
        m.Lzw = lzw;
        // The 2 by 2 grid matches the split above.
        m.MergeTiles(2, 2, tiles, out.string() + "/", "");
        EXPECT_FALSE(m.Aborted);
        written.push_back(m.OutInfo.FileName);
        break;
    }
    case TJob::Resize: {
        TResizeRequest request;
        request.Input = om.InInfo;
        // The 10000 by 4 input is scaled down to 600 by 2.
        request.NewWidth = 600;
        request.NewHeight = 2;
        request.Output.Kind = TIF;
        request.Output.Lzw = lzw;
        request.Output.Dir = out.string() + "/";
        TJobContext ctx;
        ctx.Dialogs = &dialogs;
        const TOutcome outcome = StartResize(request, ctx);
        EXPECT_EQ(outcome.Kind, TOutcome::Completed) << outcome.Message;
        written = outcome.Written;
        break;
    }
    }
    // This check runs for every job, including merge and resize, where om only probed the input.
    EXPECT_FALSE(om.Aborted);
    std::vector<fs::path> paths(written.begin(), written.end());
    return paths;
}

}  // namespace

TEST(TiffMeta, EveryTiffOutputCarriesTheInputsTags)
{
    struct TCase {
        const char* Name;
        TImageMeta In;
        TImageMeta Expected;
    };
    const TCase metas[] = {
        {"600 dpi scan with profile and texts", Scan(), Scan()},
        {"centimetres", Metric(), Metric()},
        {"nothing said: 240 dpi", TImageMeta{}, Default240()},
    };
    const std::pair<TJob, const char*> jobs[] = {{TJob::Convert, "convert"}, {TJob::Crop, "crop"},
                                                 {TJob::Split, "split"},     {TJob::Merge, "merge"},
                                                 {TJob::Resize, "resize"}};
    // 5 jobs times 3 tag sets times 2 compressions give 30 runs, each in its own temporary
    // directory.
    for (const auto& [job, jobName] : jobs) {
        for (const TCase& c : metas) {
            for (const bool lzw : {false, true}) {
                SCOPED_TRACE(testing::Message() << jobName << ", " << c.Name << (lzw ? ", LZW" : ""));
                TTempDir dir;
                const bool wide = job == TJob::Resize;  // resize takes images of 10,000 pixels or more
                const TPixels p = MakePattern(wide ? 10000 : 30, wide ? 4 : 13, 3, 8);
                const fs::path in = dir / "in.tif";
                WriteTaggedTiff(in, p, c.In, lzw);
                const std::vector<fs::path> outs = RunJob(job, in, dir, lzw);
                // An empty list would make the loop below check nothing and pass, so it stops the
                // test instead.
                ASSERT_FALSE(outs.empty());
                for (const fs::path& out : outs)
                    EXPECT_EQ(MetaOf(out), c.Expected) << out;
            }
        }
    }
}

// KRO and RAW inputs have nothing to carry; an engine that wrote a tagged output before does not
// lend those tags to the next one.
TEST(TiffMeta, NothingCarriedFromAnEarlierInput)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    const TPixels p = MakePattern(20, 6, 3, 8);
    // The same engine reads the tagged TIFF first, then the raw file, so any tags kept from the
    // first run would show up in the second output.
    WriteTaggedTiff(dir / "tagged.tif", p, Scan(), false);
    WriteRaw(dir / "plain_20X6.raw", p);
    TOmbrix om;
    om.Boxes = &dialogs;
    om.Init();
    for (const char* name : {"tagged.tif", "plain_20X6.raw"}) {
        ASSERT_TRUE(Probe(om, dir / name));
        om.OutInfo.ImageType = TIF;
        // Outputs are named with the "o_" prefix plus the input's base name, without the size part
        // that the raw name carries.
        om.ConvertAndCrop(0, 0, 20, 6, (dir / "o_").string(), "");
        ASSERT_FALSE(om.Aborted);
    }
    EXPECT_EQ(MetaOf(dir / "o_tagged.tif"), Scan());
    // The raw output gets only the default resolution, with none of the scan's profile or texts.
    EXPECT_EQ(MetaOf(dir / "o_plain.tif"), Default240());
}
