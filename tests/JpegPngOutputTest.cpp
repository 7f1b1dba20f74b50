// JPEG and PNG outputs of convert, crop and merge, read back with libjpeg and libpng: PNG pixels
// exactly (8 and 16 bits), JPEG pixels exactly as the same library compresses the same lines in
// memory with the same settings, the resolution and the ICC profile of the input, the
// compression settings, and the JPEG size limit refused before anything is written.
#include "app/JobRunner.h"
#include "engine/BandPipe.h"
#include "engine/Messages.h"
#include "engine/TiffMeta.h"
#include "engine/WriteJpegPng.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A well-formed RGB display profile of `bytes` bytes (no tags, zero padding): libpng checks the
// header before it stores a profile, and a large one spans several JPEG markers.
std::vector<uint8_t> MakeIccProfile(uint32_t bytes)
{
    std::vector<uint8_t> p(bytes, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    auto tag = [&](size_t at, const char* s) { std::memcpy(&p[at], s, 4); };
    be32(0, bytes);
    be32(8, 0x02100000);
    tag(12, "mntr");
    tag(16, "RGB ");
    tag(20, "XYZ ");
    tag(36, "acsp");
    be32(68, 0x0000F6D6);  // the D50 illuminant
    be32(72, 0x00010000);
    be32(76, 0x0000D32D);
    for (size_t i = 132; i < bytes; ++i)
        p[i] = uint8_t(i * 13 + 5);  // no tags follow the count: the rest is only carried
    be32(128, 0);
    return p;
}

// A striped TIFF of the pixels with the metadata, written with libtiff directly.
void WriteTiffWithMeta(const fs::path& path, const TPixels& px, const TImageMeta& meta)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, px.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, px.Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(px.Bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    WriteTiffMeta(t, meta);
    const size_t samples = size_t(px.Width) * 3;
    std::vector<uint8_t> line(samples * (px.Bits / 8));
    for (uint32_t y = 0; y < px.Height; ++y) {
        for (size_t i = 0; i < samples; ++i) {
            const uint16_t v = px.Samples[y * samples + i];
            if (px.Bits == 8)
                line[i] = uint8_t(v);
            else
                std::memcpy(&line[2 * i], &v, 2);  // libtiff takes samples in the host's order
        }
        ASSERT_EQ(TIFFWriteScanline(t, line.data(), y, 0), 1);
    }
    TIFFClose(t);
}

// ---- reading back ----------------------------------------------------------------------------

struct TDecoded {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    int DensityUnit = -1, XDensity = 0, YDensity = 0;
    std::vector<uint8_t> Icc;
};

struct TJpegErr {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<TJpegErr*>(c->err)->Jump, 1); }

// Decodes a JPEG held in memory with libjpeg's defaults; false when the library refuses it.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, TDecoded& out)
{
    jpeg_decompress_struct d {};
    TJpegErr err;
    d.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegFail;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    JOCTET* icc = nullptr;
    unsigned int iccLen = 0;
    if (jpeg_read_icc_profile(&d, &icc, &iccLen)) {
        out.Icc.assign(icc, icc + iccLen);
        std::free(icc);
    }
    out.DensityUnit = d.saw_JFIF_marker ? d.density_unit : -1;
    out.XDensity = d.X_density;
    out.YDensity = d.Y_density;
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.Width = d.output_width;
    out.Height = d.output_height;
    out.Rgb.resize(size_t(out.Width) * out.Height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out.Rgb[size_t(d.output_scanline) * out.Width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// The pixels compressed in memory as an output of that quality must be: RGB, libjpeg's defaults.
std::vector<uint8_t> CompressJpeg(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, int quality)
{
    jpeg_compress_struct c {};
    TJpegErr err;
    c.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegFail;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&c);
        std::free(mem);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(mem, mem + size);
    std::free(mem);
    return bytes;
}

struct TPngRead {
    TPixels Px;
    png_uint_32 XPerUnit = 0, YPerUnit = 0;
    int Unit = -1;
    std::vector<uint8_t> Icc;
};

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool ReadPng(const fs::path& path, TPngRead& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_pHYs(png, info, &out.XPerUnit, &out.YPerUnit, &out.Unit);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccLen = 0;
    if (png_get_iCCP(png, info, &name, &compression, &icc, &iccLen))
        out.Icc.assign(icc, icc + iccLen);
    TPixels& px = out.Px;
    px.Width = png_get_image_width(png, info);
    px.Height = png_get_image_height(png, info);
    px.Bits = png_get_bit_depth(png, info);
    px.Channels = png_get_channels(png, info);
    const bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
                    png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; ok && y < px.Height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (size_t i = 0; i < size_t(px.Width) * px.Channels; ++i)
            px.Samples.push_back(px.Bits == 16 ? uint16_t(row[2 * i] << 8 | row[2 * i + 1]) : row[i]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// The 8-bit RGB bytes a JPEG output is made from: 16-bit samples give their high byte.
std::vector<uint8_t> JpegSource(const TPixels& p)
{
    std::vector<uint8_t> rgb;
    for (uint16_t v : p.Samples)
        rgb.push_back(p.Bits == 16 ? uint8_t(v >> 8) : uint8_t(v));
    return rgb;
}

// ---- the table -------------------------------------------------------------------------------

struct TOutCase {
    const char* Name;
    TJobKind Job;  // Convert, Crop or Merge
    FileType Kind;
    uint8_t Bits;
    int Setting;   // JPEG quality or PNG level; 0: the default
};

void PrintTo(const TOutCase& c, std::ostream* os) { *os << c.Name; }

class EncodedOutput : public ::testing::TestWithParam<TOutCase> {};

TEST_P(EncodedOutput, DecodesToTheExpectedPixelsWithTheInputsMetadata)
{
    const TOutCase c = GetParam();
    TTempDir dir;
    const TPixels src = MakePattern(61, 47, 3, c.Bits, 7);
    TImageMeta meta;
    meta.HasResolution = true;
    meta.XResolution = 300;
    meta.YResolution = 150;
    meta.ResolutionUnit = 2;
    meta.IccProfile = MakeIccProfile(70'000);  // two APP2 markers in a JPEG
    WriteTiffWithMeta(dir / "in.tif", src, meta);
    fs::create_directories(dir / "out");

    TScriptedDialogs dialogs;
    TJobInputs in;
    in.Kind = c.Job;
    in.Output = c.Kind == JPG ? TOutputChoice::Jpeg : TOutputChoice::Png;
    in.OutputDir = (dir / "out").string() + "/";
    if (c.Setting != 0)
        (c.Kind == JPG ? in.OutputJpegQuality : in.OutputPngCompression) = c.Setting;
    TPixels expected = src;
    if (c.Job == TJobKind::Merge) {
        // Tiles made by a split; the merge takes the first tile's metadata.
        TOmbrix om;
        om.Boxes = &dialogs;
        ASSERT_TRUE(Probe(om, dir / "in.tif"));
        TJobContext splitCtx;
        splitCtx.Dialogs = &dialogs;
        TJobInputs split;
        split.Kind = TJobKind::Split;
        split.Input = om.InInfo;
        split.OutputDir = (dir / "tiles").string() + "/";
        split.TileWidth = 25;
        split.TileHeight = 20;
        fs::create_directories(dir / "tiles");
        const TOutcome tiles = RunJob(split, splitCtx);
        ASSERT_TRUE(tiles.Succeeded()) << tiles.Message;
        in.Tiles = tiles.Written;
        in.MergeCols = tiles.Grid.Cols;
        in.MergeRows = tiles.Grid.Rows;
        ASSERT_EQ(in.Tiles.size(), 9u);
    } else {
        TOmbrix om;
        om.Boxes = &dialogs;
        ASSERT_TRUE(Probe(om, dir / "in.tif"));
        in.Input = om.InInfo;
        if (c.Job == TJobKind::Crop) {
            in.CropX = 5, in.CropY = 7, in.CropWidth = 40, in.CropHeight = 33;
            expected = Crop(src, 5, 7, 40, 33);
        }
    }
    TJobContext ctx;
    ctx.Dialogs = &dialogs;
    const TOutcome out = RunJob(in, ctx);
    ASSERT_TRUE(out.Succeeded()) << out.Message << " " << out.Reason;
    ASSERT_EQ(out.Written.size(), 1u);
    const fs::path file = out.Written.front();
    EXPECT_EQ(file.extension(), c.Kind == JPG ? ".jpg" : ".png");
    EXPECT_TRUE(dialogs.Messages.empty());

    if (c.Kind == PNG) {
        TPngRead png;
        ASSERT_TRUE(ReadPng(file, png));
        EXPECT_EQ(png.Px, expected);
        EXPECT_EQ(png.Unit, PNG_RESOLUTION_METER);
        EXPECT_EQ(png.XPerUnit, 11811u);  // 300 dpi
        EXPECT_EQ(png.YPerUnit, 5906u);   // 150 dpi
        EXPECT_EQ(png.Icc, meta.IccProfile);
        if (c.Bits == 8) {
            EXPECT_EQ(ReadPngFacts(file).ZlibLevelClass, c.Setting == 9 ? 3 : c.Setting == 1 ? 0 : 2);
        }
    } else {
        const int quality = c.Setting != 0 ? c.Setting : kDefaultJpegQuality;
        TDecoded written, reference;
        ASSERT_TRUE(DecodeJpeg(ReadBytes(file), written));
        ASSERT_TRUE(DecodeJpeg(CompressJpeg(JpegSource(expected), expected.Width, expected.Height, quality),
                               reference));
        EXPECT_EQ(written.Width, expected.Width);
        EXPECT_EQ(written.Height, expected.Height);
        EXPECT_TRUE(written.Rgb == reference.Rgb) << "the pixels differ from libjpeg's own compression";
        EXPECT_EQ(written.DensityUnit, 1);
        EXPECT_EQ(written.XDensity, 300);
        EXPECT_EQ(written.YDensity, 150);
        EXPECT_EQ(written.Icc, meta.IccProfile);
        EXPECT_EQ(JpegFirstQuant(file), quality == 50 ? 16 : 3);
    }
    // Nothing but the output is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, EncodedOutput,
    ::testing::Values(TOutCase{"ConvertPng8", TJobKind::Convert, PNG, 8, 0},
                      TOutCase{"ConvertPng16", TJobKind::Convert, PNG, 16, 0},
                      TOutCase{"CropPng8Level9", TJobKind::Crop, PNG, 8, 9},
                      TOutCase{"MergePng16", TJobKind::Merge, PNG, 16, 0},
                      TOutCase{"MergePng8Level1", TJobKind::Merge, PNG, 8, 1},
                      TOutCase{"ConvertJpeg8", TJobKind::Convert, JPG, 8, 0},
                      TOutCase{"ConvertJpeg16HighByte", TJobKind::Convert, JPG, 16, 0},
                      TOutCase{"CropJpegQuality50", TJobKind::Crop, JPG, 8, 50},
                      TOutCase{"MergeJpeg16", TJobKind::Merge, JPG, 16, 0}),
    [](const ::testing::TestParamInfo<TOutCase>& i) { return std::string(i.param.Name); });

// An input without a resolution gives the same default as a TIFF output, in each format's units.
TEST(EncodedOutputRules, DefaultResolutionWhenTheInputHasNone)
{
    TTempDir dir;
    WriteRaw(dir / "in_20X10.raw", MakePattern(20, 10, 3, 8));
    TScriptedDialogs dialogs;
    const std::string png = Convert(dir / "in_20X10.raw", PNG, dir.Path(), false, &dialogs);
    const std::string jpg = Convert(dir / "in_20X10.raw", JPG, dir.Path(), false, &dialogs);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());
    TPngRead p;
    ASSERT_TRUE(ReadPng(png, p));
    EXPECT_EQ(p.XPerUnit, 9449u);  // 240 dpi
    EXPECT_TRUE(p.Icc.empty());
    TDecoded j;
    ASSERT_TRUE(DecodeJpeg(ReadBytes(jpg), j));
    EXPECT_EQ(j.DensityUnit, 1);
    EXPECT_EQ(j.XDensity, 240);
    EXPECT_TRUE(j.Icc.empty());
}

// JPEG stores its sides in 16 bits: a larger output is refused with the sizes before the job
// reads a line or creates a file; PNG takes it.
TEST(EncodedOutputRules, JpegSideLimitIsRefusedBeforeAnyWork)
{
    EXPECT_EQ(EncodedSizeRefusal(JPG, 65'535, 65'535), "");
    EXPECT_EQ(EncodedSizeRefusal(JPG, 65'536, 1), std::string(msg::JpegTooLarge) + "65,536 x 1");
    EXPECT_EQ(EncodedSizeRefusal(JPG, 3, 100'000), std::string(msg::JpegTooLarge) + "3 x 100,000");
    EXPECT_EQ(EncodedSizeRefusal(PNG, 100'000, 100'000), "");

    TTempDir dir;
    WriteRaw(dir / "wide_70000X2.raw", MakePattern(70'000, 2, 3, 8));
    fs::create_directories(dir / "out");
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    ASSERT_TRUE(Probe(om, dir / "wide_70000X2.raw"));
    TJobInputs in;
    in.Kind = TJobKind::Convert;
    in.Input = om.InInfo;
    in.Output = TOutputChoice::Jpeg;
    in.OutputDir = (dir / "out").string() + "/";
    TJobContext ctx;
    ctx.Dialogs = &dialogs;
    int started = 0;
    ctx.Starting = [&] { ++started; };
    const TOutcome out = RunJob(in, ctx);
    EXPECT_EQ(out.Kind, TOutcome::Failed);
    EXPECT_EQ(out.Message, std::string(msg::JpegTooLarge) + "70,000 x 2");
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // The engine itself refuses it too (a merge learns its size only from its tiles).
    TOmbrix engine;
    engine.Boxes = &dialogs;
    engine.InInfo.Bits = 8;
    engine.OutInfo.ImageType = JPG;
    engine.OutInfo.Width = 10;
    engine.OutInfo.Height = 65'536;
    EXPECT_FALSE(engine.CreateOutFile((dir / "out" / "tall").string()));
    EXPECT_EQ(dialogs.Messages, std::vector<std::string>{std::string(msg::JpegTooLarge) + "10 x 65,536"});
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// ---- the second thread -----------------------------------------------------------------------

// Restores the machine's choice of a second codec thread when a test ends.
struct TCodecThreadGuard {
    ~TCodecThreadGuard() { SetCodecThread(TCodecThread::ByCores); }
};

// Sizes around the bands of 16 lines the codecs hand between threads: one line, a band less one,
// one band, a band and one, and heights that end in a partial band.
struct TBandSize {
    uint32_t Width, Height;
    uint8_t Bits;
};
const TBandSize kBandSizes[] = {{61, 1, 8},  {61, 15, 16}, {61, 16, 8},   {61, 17, 16},
                                {300, 47, 8}, {8, 100, 16}, {129, 130, 8}};

// A convert or crop to `kind` stopped at its first report of progress; true when it ran.
bool StoppedConvert(const fs::path& in, FileType kind, const fs::path& out)
{
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Init();
    TRecorder rec;
    rec.Attach(om);
    if (!Probe(om, in))
        return false;
    om.OutInfo.ImageType = kind;
    om.OnUpdateProgress = [&om](int32_t) { om.Aborted = true; };
    om.ConvertAndCrop(0, 0, int32_t(om.InInfo.Width), int32_t(om.InInfo.Height), out.string() + "/", "");
    return om.Aborted;
}

// A second thread for at most as many readers and writers at once as there are cores: a merge
// keeps a reader open for every tile of a band, and the others work alone.
TEST(CodecThread, AtMostOnePerCoreAtOnce)
{
    TCodecThreadGuard guard;
    const unsigned cores = std::thread::hardware_concurrency();
    SetCodecThread(TCodecThread::ByCores);
    unsigned taken = 0;
    while (taken < cores + 1 && ClaimCodecThread())
        ++taken;
    EXPECT_EQ(taken, cores < 2 ? 0u : cores);
    if (taken > 0) {
        ReturnCodecThread();
        EXPECT_TRUE(ClaimCodecThread()) << "a thread given back is free again";
    }
    SetCodecThread(TCodecThread::Never);
    EXPECT_FALSE(ClaimCodecThread());
    SetCodecThread(TCodecThread::Always);
    ASSERT_TRUE(ClaimCodecThread());
    ReturnCodecThread();
    for (unsigned i = 0; i < taken; ++i)
        ReturnCodecThread();
}

// JPEG out: the file written with the second thread is the one written without it, byte for
// byte, and holds libjpeg's own compression of the lines; a stopped job leaves nothing.
TEST(CodecThread, JpegOutputHasTheBytesOfTheOneThreadPath)
{
    TCodecThreadGuard guard;
    for (const TBandSize& c : kBandSizes) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " " << int(c.Bits) << " bits");
        TTempDir dir;
        const TPixels src = MakePattern(c.Width, c.Height, 3, c.Bits, c.Height);
        WriteTiff(dir / "in.tif", src);
        std::vector<uint8_t> bytes[2];
        for (const TCodecThread use : {TCodecThread::Never, TCodecThread::Always}) {
            SetCodecThread(use);
            const fs::path out = dir / (use == TCodecThread::Never ? "one" : "two");
            fs::create_directories(out);
            const std::string file = Convert(dir / "in.tif", JPG, out);
            ASSERT_FALSE(file.empty());
            bytes[use == TCodecThread::Always] = ReadBytes(file);
            fs::create_directories(dir / "stopped");
            EXPECT_TRUE(StoppedConvert(dir / "in.tif", JPG, dir / "stopped"));
            EXPECT_TRUE(fs::is_empty(dir / "stopped"));
        }
        EXPECT_TRUE(bytes[1] == bytes[0]) << "the second thread changed the file";
        TDecoded written, reference;
        ASSERT_TRUE(DecodeJpeg(bytes[0], written));
        ASSERT_TRUE(DecodeJpeg(CompressJpeg(JpegSource(src), c.Width, c.Height, kDefaultJpegQuality), reference));
        EXPECT_TRUE(written.Rgb == reference.Rgb);
    }
}

// JPEG in: the lines decoded ahead on the second thread are those libjpeg decodes line by line,
// for a whole convert and for a crop that starts and stops inside bands; a file cut short fails
// with the read error and writes nothing, with and without the thread.
TEST(CodecThread, JpegInputGivesTheLinesOfTheOneThreadPath)
{
    TCodecThreadGuard guard;
    for (const TBandSize& c : kBandSizes) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
        TTempDir dir;
        const TPixels src = MakePattern(c.Width, c.Height, 3, 8, c.Height);
        const std::vector<uint8_t> jpeg = CompressJpeg(JpegSource(src), c.Width, c.Height, 85);
        WriteBytes(dir / "in.jpg", jpeg);
        TDecoded decoded;
        ASSERT_TRUE(DecodeJpeg(jpeg, decoded));
        TPixels expected = src;
        expected.Samples.assign(decoded.Rgb.begin(), decoded.Rgb.end());
        // the lines from a third of the way down to two thirds, all but the first 3 columns
        const uint32_t top = c.Height / 3, height = std::max(1u, c.Height / 3);
        const TPixels expectedCrop = Crop(expected, 3, top, c.Width - 3, height);
        for (const TCodecThread use : {TCodecThread::Never, TCodecThread::Always}) {
            SCOPED_TRACE(use == TCodecThread::Never ? "one thread" : "two threads");
            SetCodecThread(use);
            const fs::path out = dir / (use == TCodecThread::Never ? "one" : "two");
            fs::create_directories(out);
            const std::string raw = Convert(dir / "in.jpg", RAW, out);
            ASSERT_FALSE(raw.empty());
            EXPECT_EQ(ReadRaw(raw, c.Width, c.Height, 8), expected);

            TScriptedDialogs dialogs;
            TOmbrix om;
            om.Init();
            TRecorder rec;
            rec.Attach(om);
            ASSERT_TRUE(Probe(om, dir / "in.jpg"));
            om.OutInfo.ImageType = RAW;
            fs::create_directories(out / "crop");
            om.ConvertAndCrop(3, int32_t(top), int32_t(c.Width - 3), int32_t(height), (out / "crop").string() + "/", "");
            ASSERT_FALSE(om.Aborted);
            EXPECT_EQ(ReadRaw(om.OutInfo.FileName, c.Width - 3, height, 8), expectedCrop);

            const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 6 / 10));
            WriteBytes(dir / "cut.jpg", cut);
            fs::create_directories(out / "cut");
            TOmbrix bad;
            TRecorder badRec;
            badRec.Attach(bad);
            if (Probe(bad, dir / "cut.jpg")) {
                bad.OutInfo.ImageType = TIF;
                bad.ConvertAndCrop(0, 0, int32_t(c.Width), int32_t(c.Height), (out / "cut").string() + "/", "");
                EXPECT_TRUE(bad.Aborted);
                EXPECT_EQ(badRec.Errors, std::vector<std::string>{msg::ReadError});
            }
            EXPECT_TRUE(fs::is_empty(out / "cut"));
            fs::create_directories(dir / "stopped");
            EXPECT_TRUE(StoppedConvert(dir / "in.jpg", TIF, dir / "stopped"));
            EXPECT_TRUE(fs::is_empty(dir / "stopped"));
        }
    }
}

}  // namespace
