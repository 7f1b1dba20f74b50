// The TIFF writer: LZW strips compressed on several threads give the pixels (and the bytes) of
// the one-thread path, with and without the predictor; our strip coder gives the library's bytes;
// the strip and BigTIFF rules.
#include "engine/LzwStripCoder.h"
#include "engine/OmbrixManager.h"
#include "engine/TiffStripWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <random>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// The samples of a pattern as one output line of the engine (16 bits least significant first).
void FillLine(const TPixels& p, uint32_t y, uint8_t* line)
{
    const size_t n = size_t(p.Width) * p.Channels;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = p.Samples[size_t(y) * n + i];
        if (p.Bits == 8) {
            line[i] = uint8_t(v);
        } else {
            line[2 * i] = uint8_t(v & 0xFF);
            line[2 * i + 1] = uint8_t(v >> 8);
        }
    }
}

struct TWriteCase {
    uint32_t Width, Height;
    uint8_t Bits;
    bool Predictor;
    size_t StreamBufferBytes;  // half of it is a batch: 2 gives one strip per batch
    unsigned Threads = 2;      // that compress the strips
};

// Writes the pattern through a fresh engine as an LZW TIFF; returns the file's bytes.
std::vector<uint8_t> WriteLzw(const TTempDir& dir, const std::string& name, const TPixels& p, const TWriteCase& c,
                              bool checkLineKept = false)
{
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    om.InInfo.Bits = p.Bits;
    om.OutInfo.ImageType = TIF;
    om.OutInfo.Width = p.Width;
    om.OutInfo.Height = p.Height;
    om.Lzw = true;
    om.Predictor = c.Predictor;
    om.StreamBufferBytes = c.StreamBufferBytes;
    om.Threads = c.Threads;
    om.OverwriteAll = true;
    const bool created = om.CreateOutFile(dir.Prefix() + name);
    EXPECT_TRUE(created);
    if (!created)
        return {};
    std::vector<uint8_t> kept(om.OutInfo.ScanLineSize);
    for (uint32_t y = 0; y < p.Height; ++y) {
        FillLine(p, y, om.OutInfo.ScanLine);
        std::memcpy(kept.data(), om.OutInfo.ScanLine, kept.size());
        EXPECT_EQ(om.WriteOutLine(int32_t(y)), int32_t(om.OutInfo.ScanLineSize)) << "line " << y;
        if (checkLineKept) {
            EXPECT_EQ(std::memcmp(kept.data(), om.OutInfo.ScanLine, kept.size()), 0)
                << "the caller's line was changed by writing it, line " << y;
        }
    }
    EXPECT_TRUE(om.FinishOutFile());
    return ReadBytes(dir / (name + ".tif"));
}

uint16_t TagOf(const fs::path& path, ttag_t tag, uint16_t missing)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    uint16_t v = missing;
    if (t && TIFFGetField(t, tag, &v) != 1)
        v = missing;
    if (t)
        TIFFClose(t);
    return v;
}

// One strip of `data` as the library codes it: an 8-bit grey image one line tall, its raw strip.
std::vector<uint8_t> LibraryLzwStrip(const fs::path& path, const std::vector<uint8_t>& data)
{
    {
        TTiffPtr t(TIFFOpen(path.c_str(), "w"));
        EXPECT_TRUE(t);
        if (!t)
            return {};
        TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, uint32_t(data.size()));
        TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, uint32_t(1));
        TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(1));
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
        TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        EXPECT_EQ(TIFFWriteEncodedStrip(t.get(), 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size())),
                  tmsize_t(data.size()));
    }
    TTiffPtr t(TIFFOpen(path.c_str(), "r"));
    EXPECT_TRUE(t);
    if (!t)
        return {};
    std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t.get(), 0)));
    EXPECT_EQ(TIFFReadRawStrip(t.get(), 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
    return raw;
}

}  // namespace

// Our strip coder writes the library's bytes, code for code: kinds of content that keep the
// table small, fill it, clear it on a falling ratio at the 10,000-byte checks or never repeat a
// string, strips long and short, and every length up to past the first change of code width (the
// last code of a strip may change the width the end code is written in). One coder does all of
// them, so nothing of a strip stays for the next.
TEST(LzwStripCoder, TheLibrarysBytesForEveryStrip)
{
    TTempDir dir;
    std::mt19937 rng(20);
    const auto make = [&](int kind, size_t n) {
        std::vector<uint8_t> d(n);
        for (size_t i = 0; i < n; ++i) {
            switch (kind) {
            case 0: d[i] = uint8_t(rng()); break;                         // noise: no string repeats
            case 1: d[i] = 7; break;                                      // one value: long strings
            case 2: d[i] = uint8_t(rng() % 3); break;                     // three values: the table fills
            case 3: d[i] = uint8_t((i * i) >> 11); break;                 // a chirp: ever less repetitive
            default: d[i] = uint8_t(i < n / 2 ? rng() % 4 : rng()); break;  // smooth, then noise
            }
        }
        return d;
    };
    TLzwStripCoder coder;
    for (int kind = 0; kind < 5; ++kind) {
        for (const size_t n : {size_t(1), size_t(2), size_t(9999), size_t(10000), size_t(10001), size_t(60000),
                               size_t(250000)}) {
            const std::vector<uint8_t> data = make(kind, n);
            std::vector<uint8_t> ours{0xAA};  // appended after what the buffer holds
            coder.Encode(data.data(), data.size(), ours);
            ASSERT_EQ(ours.front(), 0xAA);
            ours.erase(ours.begin());
            ASSERT_EQ(ours, LibraryLzwStrip(dir / "lib.tif", data)) << "kind " << kind << ", " << n << " bytes";
        }
    }
    const std::vector<uint8_t> small = make(2, 1200);
    for (size_t n = 1; n <= small.size(); ++n) {
        const std::vector<uint8_t> data(small.begin(), small.begin() + std::ptrdiff_t(n));
        std::vector<uint8_t> ours;
        coder.Encode(data.data(), data.size(), ours);
        ASSERT_EQ(ours, LibraryLzwStrip(dir / "lib.tif", data)) << n << " bytes";
    }
}

// Heights around the window of strips in flight (two batches per thread), batches of one strip
// and of many, both depths, with and without the predictor: every thread count gives the file of
// the one-thread path, and libtiff reads the pattern back from it.
TEST(ParallelLzw, SameFileAsOneThreadForEveryThreadCount)
{
    TTempDir dir;
    const TWriteCase cases[] = {
        {37, 1, 8, false, 2},    {37, 3, 8, false, 2},     {37, 4, 8, true, 2},     {37, 5, 8, false, 2},
        {37, 9, 16, false, 2},   {37, 10, 16, true, 2},    {37, 11, 8, true, 2},    {37, 21, 16, false, 2},
        {300, 200, 8, false, 4096}, {300, 200, 16, true, 4096}, {131, 77, 8, true, 1 << 20},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " " << int(c.Bits) << " bits, predictor "
                                        << c.Predictor << ", buffer " << c.StreamBufferBytes);
        const TPixels p = MakePattern(c.Width, c.Height, 3, c.Bits, c.Height);
        TWriteCase alone = c;
        alone.Threads = 1;
        const std::vector<uint8_t> one = WriteLzw(dir, "one", p, alone, true);
        ASSERT_EQ(ReadTiff(dir / "one.tif"), p);
        EXPECT_EQ(TagOf(dir / "one.tif", TIFFTAG_COMPRESSION, 0), COMPRESSION_LZW);
        EXPECT_EQ(TagOf(dir / "one.tif", TIFFTAG_PREDICTOR, PREDICTOR_NONE),
                  c.Predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        for (const unsigned threads : {2u, 5u}) {
            TWriteCase several = c;
            several.Threads = threads;
            const std::vector<uint8_t> many = WriteLzw(dir, "many", p, several, true);
            EXPECT_EQ(ReadTiff(dir / "many.tif"), p) << threads << " threads";
            EXPECT_EQ(many, one) << threads << " threads";
        }
    }
}

// Without the predictor the file is the one the library writes by itself, line by line.
TEST(ParallelLzw, WithoutThePredictorTheBytesOfThePlainLibrary)
{
    TTempDir dir;
    const TPixels p = MakePattern(53, 17, 3, 16, 7);
    {
        TTiffPtr t(TIFFOpen((dir / "lib.tif").c_str(), "w"));
        ASSERT_TRUE(t);
        TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, p.Width);
        TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, p.Height);
        TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(1));
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
        TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, 240.0);
        TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, 240.0);
        TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        std::vector<uint8_t> line(size_t(p.Width) * 6);
        for (uint32_t y = 0; y < p.Height; ++y) {
            FillLine(p, y, line.data());
            ASSERT_EQ(TIFFWriteScanline(t.get(), line.data(), y, 0), 1);
        }
    }
    EXPECT_EQ(WriteLzw(dir, "ours", p, {p.Width, p.Height, 16, false, 2}), ReadBytes(dir / "lib.tif"));
}

// The predictor pays on smooth images: a gradient shrinks to a fraction of its plain LZW size.
TEST(ParallelLzw, ThePredictorShrinksSmoothImages)
{
    TTempDir dir;
    for (const uint8_t bits : {uint8_t(8), uint8_t(16)}) {
        TPixels p;
        p.Width = 400;
        p.Height = 50;
        p.Bits = bits;
        const uint32_t scale = bits == 8 ? 1 : 97;
        for (uint32_t y = 0; y < p.Height; ++y)
            for (uint32_t x = 0; x < p.Width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    p.Samples.push_back(uint16_t(((x * (c + 1) + y) % 256) * scale));
        const size_t plain = WriteLzw(dir, "plain", p, {p.Width, p.Height, bits, false, 1 << 16}).size();
        const size_t predicted = WriteLzw(dir, "pred", p, {p.Width, p.Height, bits, true, 1 << 16}).size();
        EXPECT_EQ(ReadTiff(dir / "pred.tif"), p);
        EXPECT_LT(predicted * 2, plain) << int(bits) << " bits";
    }
}

// An output closed part-way (a stopped job) leaves nothing behind, neither under its final name
// nor under its temporary one, whatever the thread count; the engine then takes the next output
// as usual.
TEST(ParallelLzw, ClosedPartWayLeavesNothing)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    const TPixels p = MakePattern(64, 40, 3, 8);
    for (const unsigned threads : {1u, 3u}) {
        TOmbrix om;
        om.Threads = threads;
        om.Boxes = &dialogs;
        om.InInfo.Bits = 8;
        om.OutInfo.ImageType = TIF;
        om.OutInfo.Width = p.Width;
        om.OutInfo.Height = p.Height;
        om.Lzw = true;
        om.StreamBufferBytes = 2;
        om.OverwriteAll = true;
        ASSERT_TRUE(om.CreateOutFile(dir.Prefix() + "part"));
        for (uint32_t y = 0; y < 25; ++y) {
            FillLine(p, y, om.OutInfo.ScanLine);
            ASSERT_EQ(om.WriteOutLine(int32_t(y)), int32_t(om.OutInfo.ScanLineSize));
        }
        om.Aborted = true;
        om.CloseOutFile();
        om.Aborted = false;
        EXPECT_TRUE(fs::is_empty(dir.Path())) << threads << " threads";
        EXPECT_EQ(WriteLzw(dir, "next", p, {p.Width, p.Height, 8, false, 2, threads}).empty(), false);
        EXPECT_EQ(ReadTiff(dir / "next.tif"), p);
        fs::remove(dir / "next.tif");
    }
}

// One line per strip up to a million lines; above, as few lines per strip as keep the strips
// at a million or fewer.
TEST(TiffStrips, RowsPerStripRule)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1, 1},           {1000, 1},        {1'000'000, 1},    {1'000'001, 2},     {2'000'000, 2},
        {2'000'001, 3},   {20'000'000, 20}, {99'999'999, 100}, {100'000'000, 100},
    };
    for (const auto& [height, rows] : cases) {
        EXPECT_EQ(RowsPerStripFor(height), rows) << height;
        EXPECT_LE((uint64_t(height) + rows - 1) / rows, kMaxOneLineStrips) << height;
    }
}

// The choice counts what can grow past the pixel data: LZW's worst case, the strip tables and
// the tags; more than 4,000,000,000 bytes of pixels is BigTIFF as before.
TEST(TiffStrips, BigTiffWhenTheClassicFileCouldPassFourGib)
{
    struct TCase {
        const char* Name;
        uint32_t Width, Height;
        bool Lzw;
        uint32_t RowsPerStrip;
        uint64_t TagBytes;
        bool Big;
    };
    const TCase cases[] = {
        {"1.2 GB plain", 20000, 20000, false, 1, 0, false},
        {"4.8 GB plain", 40000, 40000, false, 1, 0, true},
        {"3,999,900,000 bytes plain", 50000, 26666, false, 1, 0, false},
        {"4,000,050,000 bytes plain", 50000, 26667, false, 1, 0, true},
        {"3.5 GB of noise in LZW", 50000, 23333, true, 1, 0, true},
        {"the same uncompressed", 50000, 23333, false, 1, 0, false},
        {"LZW at the last classic line", 1000, 950438, true, 1, 0, false},
        {"one line more", 1000, 950439, true, 1, 0, true},
        {"a profile more", 1000, 950438, true, 1, 1000, true},
        {"100,000,000 one-line strips: 800 MB of tables", 13, 100'000'000, false, 1, 0, true},
        {"the same in strips of 100 lines", 13, 100'000'000, false, 100, 0, false},
    };
    for (const TCase& c : cases) {
        TTiffSizeInputs in;
        in.Width = c.Width;
        in.Height = c.Height;
        in.BytesPerPixel = 3;
        in.Lzw = c.Lzw;
        in.RowsPerStrip = c.RowsPerStrip;
        in.TagBytes = c.TagBytes;
        EXPECT_EQ(NeedsBigTiff(in), c.Big) << c.Name;
    }
}

// The engine names and opens the output by that choice (nothing but the header is written, so
// the sizes cost no disk).
TEST(TiffStrips, LzwOutputThatMayOutgrowClassicIsBigTiff)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    struct TCase {
        uint32_t W, H;
        bool Lzw;
        const char* Ext;
    } cases[] = {
        {50000, 23333, true, ".big.tif"},
        {50000, 23333, false, ".tif"},
        {20000, 20000, true, ".tif"},
    };
    for (const TCase& c : cases) {
        TOmbrix om;
        om.Boxes = &dialogs;
        om.InInfo.Bits = 8;
        om.OutInfo.ImageType = TIF;
        om.OutInfo.Width = c.W;
        om.OutInfo.Height = c.H;
        om.Lzw = c.Lzw;
        ASSERT_TRUE(om.CreateOutFile(dir.Prefix() + "out")) << c.W << "x" << c.H;
        EXPECT_EQ(om.OutInfo.FileName, dir.Prefix() + "out" + c.Ext);
        om.Aborted = true;  // nothing more is written
        om.CloseOutFile();
        fs::remove(om.OutInfo.FileName);
    }
}

// An image of a million and one lines is written in strips of two lines, plain on one thread
// and LZW on several, and reads back whole.
TEST(TiffStrips, TallImageInStripsOfTwoLines)
{
    TTempDir dir;
    const TPixels p = MakePattern(1, 1'000'001, 3, 8);
    for (const auto& [threads, lzw] : {std::pair{1u, false}, std::pair{2u, true}}) {
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, LZW " << lzw);
            TScriptedDialogs dialogs;
            TOmbrix om;
            om.Threads = threads;
            om.Boxes = &dialogs;
            om.InInfo.Bits = 8;
            om.OutInfo.ImageType = TIF;
            om.OutInfo.Width = p.Width;
            om.OutInfo.Height = p.Height;
            om.Lzw = lzw;
            om.OverwriteAll = true;
            ASSERT_TRUE(om.CreateOutFile(dir.Prefix() + "tall"));
            for (uint32_t y = 0; y < p.Height; ++y) {
                FillLine(p, y, om.OutInfo.ScanLine);
                ASSERT_EQ(om.WriteOutLine(int32_t(y)), 3) << y;
            }
            ASSERT_TRUE(om.FinishOutFile());
            TTiffPtr t(TIFFOpen((dir / "tall.tif").c_str(), "r"));
            ASSERT_TRUE(t);
            uint32_t rows = 0;
            TIFFGetField(t.get(), TIFFTAG_ROWSPERSTRIP, &rows);
            EXPECT_EQ(rows, 2u);
            EXPECT_EQ(TIFFNumberOfStrips(t.get()), 500'001u);
            t.reset();
            EXPECT_EQ(ReadTiff(dir / "tall.tif"), p);
        }
    }
}
