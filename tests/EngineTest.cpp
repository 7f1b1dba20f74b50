// The engine record: byte-exact round trips between every kind, ConvertLine's twelve cases and
// its bounds, output creation (names, BigTIFF, overwrite, identity of the input, free space),
// and the memory a file-to-file pass needs.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// ---------------------------------------------------------------------------------------------
// Round trips

struct TRoundTrip {
    // One round-trip case: Name labels the instantiation through PrintCase and the failure output
    // through PrintTo, Bits and Channels describe the samples of the source TIFF, Width and Height
    // its size, and Flavour how WriteTiff lays it out.
    const char* Name;
    uint8_t Bits;
    uint8_t Channels;
    uint32_t Width, Height;
    TTiffFlavour Flavour;
};

// gtest appends the returned name to each instantiated test, so a case shows up as
// Engine/RoundTrip.EveryKindKeepsEverySample/rgb8; every Name here uses only letters and digits,
// which gtest requires of these suffixes.
std::string PrintCase(const ::testing::TestParamInfo<TRoundTrip>& info) { return info.param.Name; }
// Found by argument-dependent lookup because it shares the anonymous namespace with TRoundTrip, so
// a failing case prints its name instead of a raw byte dump of the struct.
void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << c.Name; }

class RoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

// TIFF -> RAW -> KRO -> TIFF (plain and LZW): every step is checked pixel by pixel against what
// was written, with the channel count each kind stores.
TEST_P(RoundTrip, EveryKindKeepsEverySample)
{
    // A copy of the parameter, so the rest of the test reads plain fields.
    const TRoundTrip c = GetParam();
    TTempDir dir;
    TScriptedDialogs dialogs;
    const TPixels src = MakePattern(c.Width, c.Height, c.Channels, c.Bits);
    const fs::path in = dir / "src.tif";
    WriteTiff(in, src, c.Flavour);

    // Every step writes into its own folder: the outputs all share the base name "src", so a TIF
    // made next to the input would be the input itself and would be refused, and a later step
    // would otherwise meet an earlier output and be asked about overwriting.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "d");
    const std::string raw = Convert(in, RAW, dir / "a", false, &dialogs);
    ASSERT_FALSE(raw.empty());
    // The RAW name carries the size, so the 37 x 11 case gives "src_37X11.raw"; its pixels keep
    // only three channels, so a source alpha is dropped here.
    EXPECT_EQ(FileNameOf(raw), "src_" + std::to_string(c.Width) + "X" + std::to_string(c.Height) + ".raw");
    EXPECT_EQ(ReadImage(raw), WithChannels(src, 3));

    // RAW keeps three channels, so the KRO made from it has an opaque alpha
    const std::string kro = Convert(raw, KRO4, dir / "b", false, &dialogs);
    ASSERT_FALSE(kro.empty());
    // The "_WxH" suffix of the RAW name is not carried into the KRO name.
    EXPECT_EQ(FileNameOf(kro), "src.kro");
    EXPECT_EQ(ReadImage(kro), WithChannels(WithChannels(src, 3), 4));
    // straight from the TIFF, a fourth channel survives
    fs::create_directories(dir / "k");
    EXPECT_EQ(ReadImage(Convert(in, KRO4, dir / "k", false, &dialogs)), WithChannels(src, 4));

    // Even from a four-channel KRO the TIFF is written with three channels.
    const std::string tif = Convert(kro, TIF, dir / "c", false, &dialogs);
    ASSERT_FALSE(tif.empty());
    EXPECT_EQ(ReadImage(tif), WithChannels(src, 3));

    // The fourth argument is the one set only for this step, and the compression tag read back
    // below shows that it yields an LZW file.
    const std::string lzw = Convert(tif, TIF, dir / "d", true, &dialogs);
    ASSERT_FALSE(lzw.empty());
    EXPECT_EQ(ReadImage(lzw), WithChannels(src, 3));
    // Initialised so the comparison reads a defined value even if TIFFGetField sets nothing.
    uint16_t compression = 0;
    TIFF* t = TIFFOpen(lzw.c_str(), "r");
    ASSERT_NE(t, nullptr);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(t);
    EXPECT_EQ(compression, COMPRESSION_LZW);

    // back to RAW from the compressed TIFF: byte-identical to the first RAW
    fs::create_directories(dir / "e");
    const std::string raw2 = Convert(lzw, RAW, dir / "e", false, &dialogs);
    // Decoding the LZW TIFF must give exactly the same bytes as the RAW made from the uncompressed
    // source, which shows that no step has lost or changed a sample.
    EXPECT_EQ(ReadBytes(raw2), ReadBytes(raw));
    // No step of the chain raised a message box.
    EXPECT_TRUE(dialogs.Messages.empty());
}

// The cases cover 8 and 16 bits, three and four channels, every TIFF flavour, and the
// single-column and single-row sizes.
INSTANTIATE_TEST_SUITE_P(Engine, RoundTrip,
                         ::testing::Values(TRoundTrip{"rgb8", 8, 3, 37, 11, TTiffFlavour::Plain},
                                           TRoundTrip{"rgba8", 8, 4, 5, 9, TTiffFlavour::Lzw},
                                           TRoundTrip{"rgb16", 16, 3, 23, 7, TTiffFlavour::Plain},
                                           TRoundTrip{"rgba16", 16, 4, 13, 5, TTiffFlavour::BigTiff},
                                           TRoundTrip{"oneColumn16", 16, 3, 1, 17, TTiffFlavour::OneStripLzw},
                                           TRoundTrip{"oneRow8", 8, 4, 31, 1, TTiffFlavour::OneStrip}),
                         PrintCase);

TEST(Engine, KroHeaderAndOpaqueAlpha)
{
    TTempDir dir;
    const TPixels src = MakePattern(3, 2, 3, 8);
    WriteTiff(dir / "in.tif", src);
    const std::string kro = Convert(dir / "in.tif", KRO4, dir.Path());
    ASSERT_EQ(kro, dir.Prefix() + "in.kro");
    const auto bytes = ReadBytes(kro);
    const std::vector<uint8_t> header = {'K', 'R', 'O', 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 4};
    // A 20-byte header followed by 3 x 2 pixels of 4 bytes each: 44 bytes in all, so the alpha
    // channel is added even though the source has three channels.
    ASSERT_EQ(bytes.size(), 20u + 3 * 2 * 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), header);
    // Starting at 20 + 3 and stepping by 4 visits the fourth byte of each 8-bit RGBA pixel, the
    // alpha.
    for (size_t i = 20 + 3; i < bytes.size(); i += 4)
        EXPECT_EQ(bytes[i], 255);
}

TEST(Engine, SixteenBitRawToKroSwapsAndBackIsIdentical)
{
    TTempDir dir;
    fs::create_directories(dir / "k");
    fs::create_directories(dir / "r");
    const TPixels src = MakePattern(4, 3, 3, 16);
    const fs::path raw = dir / "p_4X3.raw";
    WriteRaw(raw, src);
    const std::string kro = Convert(raw, KRO4, dir / "k");
    const auto rawBytes = ReadBytes(raw);
    const auto kroBytes = ReadBytes(kro);
    // first sample: RAW stores it least significant byte first, KRO most significant first
    EXPECT_EQ(kroBytes[20], rawBytes[1]);
    EXPECT_EQ(kroBytes[21], rawBytes[0]);
    // The first 16-bit pixel occupies bytes 20 to 27, so 26 and 27 are its added alpha, 0xFFFF.
    EXPECT_EQ(kroBytes[26], 0xFF);
    EXPECT_EQ(kroBytes[27], 0xFF);
    const std::string back = Convert(kro, RAW, dir / "r");
    // Converting back swaps each sample again, so the result matches the original RAW byte for
    // byte.
    EXPECT_EQ(ReadBytes(back), rawBytes);
    // KRO -> KRO copies without swapping
    fs::create_directories(dir / "kk");
    const std::string kk = Convert(kro, KRO4, dir / "kk");
    EXPECT_EQ(ReadBytes(kk), kroBytes);
}

// ---------------------------------------------------------------------------------------------
// ConvertLine

// A line description over `buf`; `canary` bytes of 0xCD follow the line in the same buffer.
TFileInfo LineInfo(std::vector<uint8_t>& buf, uint32_t width, uint8_t channels, uint8_t bits, bool lsb,
                   size_t canary = 0)
{
    TFileInfo f;
    f.Width = width;
    f.Channels = channels;
    f.Bits = bits;
    // For example, three channels of 16 bits give 6 bytes per pixel; only 8 and 16 bits divide
    // evenly here.
    f.BytesPerPixel = static_cast<uint8_t>(channels * bits / 8);
    f.ScanLineSize = width * f.BytesPerPixel;
    f.IsLsb = lsb;
    // The line is filled with 0xEE so that any byte ConvertLine leaves untouched is visible, and
    // resize keeps those bytes and appends the 0xCD canary behind them.
    buf.assign(f.ScanLineSize, 0xEE);
    buf.resize(f.ScanLineSize + canary, 0xCD);
    // ScanLine points into buf, so buf must outlive the returned info and must not be resized
    // afterwards.
    f.ScanLine = buf.data();
    return f;
}

TEST(ConvertLine, AllTwelveCases)
{
    struct TCase {
        uint8_t Bits, SrcCh, DstCh;
        bool Swap;
        std::vector<uint8_t> Src, Want;
    };
    // Eight unswapped cases (8 or 16 bits, three or four channels in and out) plus the four 16-bit
    // ones whose byte order differs make the twelve; an added alpha is 255 at 8 bits and 255,255
    // at 16 bits, and a dropped fourth sample simply disappears.
    const std::vector<TCase> cases = {
        {8, 3, 3, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {8, 3, 4, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {8, 4, 3, false, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
        {8, 4, 4, false, {1, 2, 3, 9, 4, 5, 6, 8}, {1, 2, 3, 9, 4, 5, 6, 8}},
        {16, 3, 3, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {16, 3, 4, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 255, 255}},
        {16, 4, 3, false, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
        {16, 4, 4, false, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {16, 3, 3, true, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
        {16, 3, 4, true, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5, 255, 255}},
        {16, 4, 3, true, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5}},
        {16, 4, 4, true, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7}},
    };
    for (const TCase& c : cases) {
        // the pixels at column 1 of the source into column 1 of a target one pixel wider
        const uint32_t pixels = uint32_t(c.Src.size()) / (c.SrcCh * c.Bits / 8);
        std::vector<uint8_t> sb, db;
        // The source is always least significant byte first, and the target uses the opposite
        // order exactly when Swap is set; the target is two pixels wider so that column 0 and the
        // last column must stay 0xEE.
        TFileInfo src = LineInfo(sb, pixels + 1, c.SrcCh, c.Bits, true);
        TFileInfo dst = LineInfo(db, pixels + 2, c.DstCh, c.Bits, !c.Swap);
        std::copy(c.Src.begin(), c.Src.end(), sb.begin() + src.BytesPerPixel);
        TOmbrix::ConvertLine(src, 1, dst, 1, pixels);
        // Everything outside column 1 of the target is expected to remain untouched filler.
        std::vector<uint8_t> want(db.size(), 0xEE);
        std::copy(c.Want.begin(), c.Want.end(), want.begin() + dst.BytesPerPixel);
        EXPECT_EQ(db, want) << int(c.Bits) << " bits " << int(c.SrcCh) << "->" << int(c.DstCh)
                            << (c.Swap ? " swapped" : "");
    }
}

TEST(ConvertLine, CropColumnsAndNeverWritesOutsideTheLine)
{
    std::vector<uint8_t> sb, db;
    TFileInfo src = LineInfo(sb, 300, 3, 8, true);
    // Byte i becomes i * 7 truncated to eight bits, so neighbouring bytes differ and any shifted
    // copy would fail the comparison.
    for (size_t i = 0; i < sb.size(); ++i)
        sb[i] = static_cast<uint8_t>(i * 7);
    TFileInfo dst = LineInfo(db, 100, 3, 8, true);
    // Source column 100 at three bytes per pixel begins at byte 300, which is why the target is
    // compared against sb from offset 300.
    TOmbrix::ConvertLine(src, 100, dst, 0, 100);
    EXPECT_TRUE(std::equal(db.begin(), db.end(), sb.begin() + 300));

    // A 16-bit source into an 8-bit line of the same width would need twice its bytes: the
    // conversion stops at the end of the target line. The canary behind it stays.
    std::vector<uint8_t> wide, narrow;
    // Ten 16-bit RGB pixels take 60 bytes, whereas the 8-bit target line holds 30, followed by 64
    // canary bytes.
    TFileInfo s16 = LineInfo(wide, 10, 3, 16, true);
    TFileInfo d8 = LineInfo(narrow, 10, 3, 8, true, 64);
    TOmbrix::ConvertLine(s16, 0, d8, 0, 10);
    for (size_t i = d8.ScanLineSize; i < narrow.size(); ++i)
        ASSERT_EQ(narrow[i], 0xCD) << i;
    // Counts and positions past either line copy only what fits; negative ones copy nothing.
    TOmbrix::ConvertLine(s16, 8, d8, 0, 1000);
    TOmbrix::ConvertLine(s16, -1, d8, 0, 1);
    // Column 1 << 30 at three bytes per pixel is byte 3,221,225,472, beyond a signed 32-bit int.
    TOmbrix::ConvertLine(s16, 0, d8, 1 << 30, 5);
    for (size_t i = d8.ScanLineSize; i < narrow.size(); ++i)
        ASSERT_EQ(narrow[i], 0xCD) << i;
    // Unknown depths copy nothing.
    std::vector<uint8_t> odd;
    // Built as an 8-bit line so that its sizes are consistent, and only then given a depth that
    // ConvertLine does not handle.
    TFileInfo s12 = LineInfo(odd, 4, 3, 8, true);
    s12.Bits = 12;
    const auto before = narrow;
    TOmbrix::ConvertLine(s12, 0, d8, 0, 4);
    EXPECT_EQ(narrow, before);
}

// ---------------------------------------------------------------------------------------------
// Output creation

struct TOutFixture {
    TTempDir dir;
    TScriptedDialogs dialogs;
    TRecorder rec;
    TOmbrix om;
    // The probe gives InInfo a 4 x 4 RGB input at the requested depth, and OverwriteAll is cleared
    // so that an existing output leads to the question.
    explicit TOutFixture(uint8_t bits = 8)
    {
        // Set before probing so that any message from the probe reaches the scripted dialogs.
        om.Boxes = &dialogs;
        WriteTiff(dir / "in.tif", MakePattern(4, 4, 3, bits));
        EXPECT_TRUE(Probe(om, dir / "in.tif"));
        rec.Attach(om);
        om.OverwriteAll = false;
    }
    // Sets the output kind and size and, when creation succeeds, finishes at once without writing
    // any line, so the file holds only what creation writes; the result of FinishOutFile is
    // ignored.
    bool Create(FileType kind, uint32_t w, uint32_t h, const std::string& name)
    {
        om.OutInfo.ImageType = kind;
        om.OutInfo.Width = w;
        om.OutInfo.Height = h;
        const bool ok = om.CreateOutFile(name);
        if (ok)
            (void)om.FinishOutFile();
        return ok;
    }
};

TEST(CreateOutFile, ClassicOrBigTiffBySize)
{
    TOutFixture f;
    const std::string base = f.dir.Prefix() + "out";
    // 40000 x 40000 RGB is 4,800,000,000 bytes: BigTIFF. Exactly 4,000,000,000 stays classic.
    // Nothing is written beyond the header, so the sizes cost no disk.
    struct TCase {
        uint32_t W, H;
        uint8_t Bits;
        bool Force;
        const char* Ext;
    } cases[] = {
        {20000, 20000, 8, false, ".tif"},
        {40000, 40000, 8, false, ".big.tif"},
        {50000, 26666, 8, false, ".tif"},      // 3,999,900,000 bytes
        {50000, 26667, 8, false, ".big.tif"},  // 4,000,050,000 bytes
        {10, 10, 8, true, ".big.tif"},
    };
    for (const TCase& c : cases) {
        f.om.ForceBigTiff = c.Force;
        ASSERT_TRUE(f.Create(TIF, c.W, c.H, base)) << c.W << "x" << c.H;
        EXPECT_EQ(f.om.OutInfo.FileName, base + c.Ext);
        EXPECT_EQ(f.om.BigTiff, std::string(c.Ext) == ".big.tif");
        // Removed so that the next case does not meet an existing file and raise an overwrite
        // question that has no scripted answer.
        fs::remove(f.om.OutInfo.FileName);
    }
    f.om.ForceBigTiff = false;
}

TEST(CreateOutFile, TagsAsTiffinfoShowsThem)
{
    TOutFixture f(16);
    f.om.Lzw = true;
    f.om.OutInfo.ImageType = TIF;
    f.om.OutInfo.Width = 4;
    f.om.OutInfo.Height = 2;
    ASSERT_TRUE(f.om.CreateOutFile(f.dir.Prefix() + "tags"));
    for (int32_t y = 0; y < 2; ++y)
        ASSERT_EQ(f.om.WriteOutLine(y), 4 * 6);
    ASSERT_TRUE(f.om.FinishOutFile());
    // Needs the tiffinfo tool on the PATH; stderr is merged so that its complaints appear in the
    // failure message.
    const std::string cmd = "tiffinfo " + f.dir.Prefix() + "tags.tif 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    ASSERT_EQ(::pclose(p), 0) << out;
    for (const char* want : {"Image Width: 4 Image Length: 2", "Resolution: 240, 240 pixels/inch", "Bits/Sample: 16",
                             "Compression Scheme: LZW", "Photometric Interpretation: RGB color",
                             "Samples/Pixel: 3", "Rows/Strip: 1", "Planar Configuration: single image plane"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    // LZW is written without a predictor tag, and three samples carry no extra-sample tag.
    EXPECT_EQ(out.find("Predictor"), std::string::npos);
    EXPECT_EQ(out.find("Extra Samples"), std::string::npos);
}

TEST(CreateOutFile, TheInputIsNeverOverwrittenUnderAnySpelling)
{
    TOutFixture f;
    const auto original = ReadBytes(f.dir / "in.tif");
    fs::create_symlink(f.dir / "in.tif", f.dir / "link.tif");
    fs::create_hard_link(f.dir / "in.tif", f.dir / "hard.tif");
    fs::create_directories(f.dir / "sub");
    const std::string cwd = fs::current_path();
    // Changing the working directory lets "./in" name the input; creation adds ".tif", and every
    // spelling here, including the symlink, the hard link and "sub/../in", reaches the same file.
    fs::current_path(f.dir.Path());
    // Four All answers are scripted, but the refusal comes before any question, so none is used.
    f.dialogs.Answers = {TAnswer::All, TAnswer::All, TAnswer::All, TAnswer::All};
    for (const std::string& name : {f.dir.Prefix() + "in", std::string("./in"), f.dir.Prefix() + "link",
                                   f.dir.Prefix() + "hard", f.dir.Prefix() + "sub/../in"}) {
        f.dialogs.Messages.clear();
        EXPECT_FALSE(f.Create(TIF, 4, 4, name)) << name;
        EXPECT_EQ(f.dialogs.Messages, std::vector<std::string>{msg::CannotOverwriteInput}) << name;
    }
    // Restored before the final checks; the EXPECTs above do not stop the test, so this line
    // always runs.
    fs::current_path(cwd);
    EXPECT_TRUE(f.dialogs.Questions.empty());  // refused before any question
    EXPECT_EQ(ReadBytes(f.dir / "in.tif"), original);
}

TEST(CreateOutFile, OverwriteQuestionYesNoAll)
{
    TOutFixture f;
    const std::string out = f.dir.Prefix() + "out";
    WriteBytes(out + ".raw", {1, 2, 3});

    // Answering No returns false but leaves the file, shows no message and reports no error:
    // declining is not a failure.
    f.dialogs.Answers = {TAnswer::No};
    EXPECT_FALSE(f.Create(RAW, 4, 4, out));
    EXPECT_EQ(ReadBytes(out + ".raw"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(f.dialogs.Messages.empty());
    EXPECT_TRUE(f.rec.Errors.empty());

    f.dialogs.Answers = {TAnswer::Yes};
    // Yes replaces this one file only, so OverwriteAll stays false and two questions have now been
    // asked.
    EXPECT_TRUE(f.Create(RAW, 4, 4, out));
    EXPECT_FALSE(f.om.OverwriteAll);
    EXPECT_EQ(f.dialogs.Questions, std::vector<std::string>(2, msg::OutputExists));

    // All: this and every later existing output is replaced without a question.
    f.dialogs.Answers = {TAnswer::All};
    EXPECT_TRUE(f.Create(RAW, 4, 4, out));
    EXPECT_TRUE(f.om.OverwriteAll);
    WriteBytes(out + ".kro", std::vector<uint8_t>(1000, 7));
    EXPECT_TRUE(f.Create(KRO4, 4, 4, out));
    EXPECT_EQ(f.dialogs.Questions.size(), 3u);
    // The 1000-byte file shrinks to the 20 bytes that creation writes, because Create finishes
    // without writing any line.
    EXPECT_EQ(ReadBytes(out + ".kro").size(), 20u);  // fully replaced, not overwritten in place
    // The count kept by the scripted dialogs must reach at least the three questions asked.
    EXPECT_GE(f.dialogs.CursorResets, 3);
}

TEST(CreateOutFile, RefusalsLeaveTheOutputClosed)
{
    TOutFixture f;
    // no free space where the directory cannot be asked
    EXPECT_FALSE(f.Create(RAW, 4, 4, "/no/such/dir/out"));
    EXPECT_EQ(f.rec.Errors, std::vector<std::string>{msg::NoSpace});
    EXPECT_FALSE(f.om.OutOpen);
    // more pixel data than any disk here holds
    f.rec.Errors.clear();
    // 100,000,000 squared times three bytes is 3 x 10^16 bytes; this is refused as NoSpace rather
    // than TooLarge, and no file with the size in its name is left behind.
    EXPECT_FALSE(f.Create(RAW, 100'000'000, 100'000'000, f.dir.Prefix() + "huge"));
    EXPECT_EQ(f.rec.Errors, std::vector<std::string>{msg::NoSpace});
    EXPECT_FALSE(fs::exists(f.dir / "huge_100000000X100000000.raw"));
    // a directory that cannot be written
    fs::create_directories(f.dir / "ro");
    fs::permissions(f.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // Root can write even into a read-only directory, so the check would not hold there.
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(f.Create(KRO4, 4, 4, (f.dir / "ro" / "x").string()));
        EXPECT_EQ(f.dialogs.Messages.back(), msg::WriteError);
    }
    // a side past the limit is refused before any buffer is sized
    f.dialogs.Messages.clear();
    // TooLarge arrives as a dialog message, not through the error slot.
    EXPECT_FALSE(f.Create(RAW, kMaxSide + 1, 1, f.dir.Prefix() + "wide"));
    EXPECT_EQ(f.dialogs.Messages, std::vector<std::string>{msg::TooLarge});
}

TEST(Engine, EmptySlotsDoNothingAndFilledOnesAreCalled)
{
    TOmbrix om;
    // With no slot set, each Do call must simply return.
    om.DoShowError("e");
    om.DoShowStatus("s");
    om.DoShowProgress(3, "d");
    om.DoUpdateProgress(1);
    om.DoHideProgress();
    std::vector<std::string> seen;
    om.OnShowStatus = [&](const std::string& m) { seen.push_back("status " + m); };
    om.OnHideProgress = [&] { seen.push_back("hide"); };
    om.DoShowError("e");
    om.DoShowStatus("s");
    // Only the status and hide slots are filled, so the error and update calls still add nothing
    // to seen.
    om.DoUpdateProgress(2);
    om.DoHideProgress();
    EXPECT_EQ(seen, (std::vector<std::string>{"status s", "hide"}));
}

TEST(Engine, InputChangedSinceProbeIsNotRead)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    WriteTiff(dir / "in.tif", MakePattern(8, 8, 3, 8));
    ASSERT_TRUE(Probe(om, dir / "in.tif"));
    // The new lines are 64 x 4 x 2 = 512 bytes, against the 24 that were probed.
    WriteTiff(dir / "in.tif", MakePattern(64, 8, 4, 16));  // now far wider lines
    EXPECT_FALSE(om.OpenInFile(om.InInfo.FileName));
    // After the refusal no input line buffer is left.
    EXPECT_EQ(om.InInfo.ScanLine, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Bad input

// Each bad input gets a clear message, and converting it leaves nothing in the output folder.
TEST(Engine, BadInputGetsAMessageAndWritesNothing)
{
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Make;
        const char* ProbeMessage;  // shown by the probe, or null when the probe accepts the file
        const char* JobError;      // reported by the job through its error slot
    };
    const TPixels img = MakePattern(10, 10, 3, 16);
    const std::vector<TCase> cases = {
        // a KRO whose header promises more lines than the file holds
        {"lying.kro", [&](const fs::path& p) {
             WriteKro(p, img);
             fs::resize_file(p, 20 + 10 * 8 * 3 + 5);
         }, nullptr, msg::ReadError},
        // a RAW whose last line is only partly there
        {"short_10X10.raw", [&](const fs::path& p) {
             WriteRaw(p, img);
             fs::resize_file(p, 10 * 10 * 6 - 2);
         }, msg::InvalidRaw, msg::FileNotFound},
        {"notatiff.tif", [](const fs::path& p) { WriteBytes(p, std::vector<uint8_t>(64, 'x')); }, msg::NotATiff,
         msg::FileNotFound},
        {"empty.kro", [](const fs::path& p) { WriteBytes(p, {}); }, msg::KroHeaderError, msg::FileNotFound},
        {"empty.tif", [](const fs::path& p) { WriteBytes(p, {}); }, msg::NotATiff, msg::FileNotFound},
        // an LZW TIFF whose second strip is garbage
        {"garbled.tif", [&](const fs::path& p) {
             WriteTiff(p, img, TTiffFlavour::Lzw);
             TIFF* t = TIFFOpen(p.c_str(), "r");
             ASSERT_NE(t, nullptr);
             const uint64_t offset = TIFFGetStrileOffset(t, 1);
             const uint64_t count = TIFFGetStrileByteCount(t, 1);
             TIFFClose(t);
             auto bytes = ReadBytes(p);
             // Overwrites exactly the bytes of strip 1 with 0xFF; the probe still accepts the
             // file, and decoding fails only when the job reaches that strip.
             std::fill(bytes.begin() + long(offset), bytes.begin() + long(offset + count), 0xFF);
             WriteBytes(p, bytes);
         }, nullptr, msg::ReadError},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        const fs::path in = dir / c.Name;
        c.Make(in);
        const auto before = ReadBytes(in);
        fs::create_directories(dir / "out");
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        TRecorder rec;
        rec.Attach(om);
        // The name is set directly instead of going through Probe, so that the job still runs
        // after the probe has rejected the file.
        om.InInfo.FileName = in.string();
        om.ProbeFile(false);
        if (c.ProbeMessage)
            EXPECT_EQ(dialogs.Messages, std::vector<std::string>{c.ProbeMessage}) << c.Name;
        else
            EXPECT_TRUE(dialogs.Messages.empty()) << c.Name;
        om.OutInfo.ImageType = TIF;
        om.ConvertAndCrop(0, 0, 10, 10, (dir / "out").string() + "/", "");
        EXPECT_TRUE(om.Aborted) << c.Name;
        EXPECT_EQ(rec.Errors, std::vector<std::string>{c.JobError}) << c.Name;
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.Name;
        EXPECT_EQ(ReadBytes(in), before) << c.Name;
    }
}

TEST(Engine, UnreadableInputIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    TTempDir dir;
    TScriptedDialogs dialogs;
    WriteKro(dir / "locked.kro", MakePattern(4, 4, 4, 8));
    // With no permissions at all, the open fails, and for a KRO this is reported as a header
    // error.
    fs::permissions(dir / "locked.kro", fs::perms::none);
    TOmbrix om;
    om.Boxes = &dialogs;
    EXPECT_FALSE(Probe(om, dir / "locked.kro"));
    EXPECT_EQ(dialogs.Messages, std::vector<std::string>{msg::KroHeaderError});
}

// ---------------------------------------------------------------------------------------------
// Memory

TEST(Engine, MemoryIsAFewLinesWhateverTheStripLayout)
{
    TTempDir dir;
    // 4000 x 3000 RGB: 36 MB of pixels in a single strip, plain and LZW.
    const TPixels src = MakePattern(4000, 3000, 3, 8);
    for (const auto flavour : {TTiffFlavour::OneStrip, TTiffFlavour::OneStripLzw}) {
        const fs::path in = dir / "one.tif";
        WriteTiff(in, src, flavour);
        for (const FileType kind : {RAW, TIF}) {
            const fs::path out = dir / "out";
            fs::create_directories(out);
            // A negative result means the measurement itself failed, hence the ASSERT before the
            // bound.
            const long kib = ChildPeakGrowthKiB(in, kind, out);
            ASSERT_GE(kib, 0);
            // the stream buffers (256 KiB each) and a few lines; the image itself is 36 MB
            EXPECT_LT(kib, 16 * 1024) << "flavour " << int(flavour) << " kind " << int(kind);
            // Removed so that the next kind starts in an empty folder without an overwrite
            // question.
            fs::remove_all(out);
        }
    }
}

}  // namespace
