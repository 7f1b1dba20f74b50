// Probing: which files are usable, what each probe reports, and in which order.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// The header is built as three magic bytes, one version byte, then width, height, bits and
// channels as four big-endian bytes each, 20 bytes in all; for example, a width of 2 becomes 00 00
// 00 02.
std::vector<uint8_t> KroHeader(const char* magic, uint8_t version, uint32_t w, uint32_t h, uint32_t bits, uint32_t ch)
{
    std::vector<uint8_t> b(magic, magic + 3);
    b.push_back(version);
    for (uint32_t v : {w, h, bits, ch})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    return b;
}

// A TIFF with arbitrary tags, for layouts the engine must refuse.
void WriteOddTiff(const fs::path& path, uint16_t bits, uint16_t spp, uint16_t photometric = PHOTOMETRIC_RGB,
                  uint16_t planar = PLANARCONFIG_CONTIG, uint16_t sampleFormat = SAMPLEFORMAT_UINT, bool tiled = false)
{
    // libtiff is called directly, so tag combinations that the test writer does not produce can
    // still be put on disk.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const uint32_t w = 32, h = 32;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    // At 32 bytes per pixel, the buffer covers every layout used below, the widest being three
    // 16-bit samples (6 bytes per pixel) or one 32-bit float.
    std::vector<uint8_t> buf(w * h * 8 * 4, 0x55);
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        // With 16 x 16 tiles, a 32 x 32 image has 4 tiles, each filled from the same buffer with
        // TIFFTileSize bytes.
        for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            TIFFWriteEncodedTile(t, i, buf.data(), TIFFTileSize(t));
    } else {
        // The whole image is one strip per plane: a contiguous layout has one plane, while a
        // separate planar layout needs one strip for each sample.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        const uint32_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        for (uint32_t s = 0; s < planes; ++s)
            TIFFWriteEncodedStrip(t, s, buf.data(), TIFFStripSize(t));
    }
    TIFFClose(t);
}

// Make creates the file at the given path, Ok is what Probe must return, and Messages lists
// exactly the dialog messages expected, in order.
struct TProbeCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    bool Ok;
    std::vector<std::string> Messages;
};

TEST(Probe, EachKindReportsExactlyItsMessages)
{
    const TPixels rgb8 = MakePattern(6, 4, 3, 8);
    // For the RAW cases, 1000 x 500 is 500,000 pixels, so 1,500,000 bytes fits 3 bytes per pixel
    // and 3,000,000 fits 6, while 1,500,001 fits neither and is refused; an unknown extension such
    // as .gif is refused with no message at all.
    const std::vector<TProbeCase> cases = {
        {"photo.Tif", [&](auto& p) { WriteTiff(p, rgb8); }, true, {}},
        {"photo.TIFF", [&](auto& p) { WriteTiff(p, MakePattern(6, 4, 4, 16)); }, true, {}},
        {"photo.gif", [&](auto& p) { WriteBytes(p, {'G', 'I', 'F', '8', '9', 'a'}); }, false, {}},
        {"photo.jpg", [&](auto& p) { WriteBytes(p, {0xFF, 0xD8, 0xFF}); }, false, {msg::NotAJpeg}},
        {"photo.png", [&](auto& p) { WriteBytes(p, {0x89, 'P', 'N', 'G'}); }, false, {msg::NotAPng}},
        {"pano_1000X500.raw", [](auto& p) { fs::resize_file((WriteBytes(p, {}), p), 1'500'000); }, true, {}},
        {"pano_1000X500.rgb", [](auto& p) { fs::resize_file((WriteBytes(p, {}), p), 3'000'000); }, true, {}},
        {"pano_1000X500.raw", [](auto& p) { fs::resize_file((WriteBytes(p, {}), p), 1'500'001); }, false, {msg::InvalidRaw}},
        {"empty.raw", [](auto& p) { WriteBytes(p, {}); }, false, {msg::InvalidRaw}},
        {"short.kro", [](auto& p) { auto h = KroHeader("KRO", 1, 2, 2, 8, 4); h.pop_back(); WriteBytes(p, h); }, false, {msg::KroHeaderError}},
        {"lower.kro", [](auto& p) { WriteBytes(p, KroHeader("kro", 1, 2, 2, 8, 4)); }, false, {msg::KroHeaderError}},
        {"v2.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 2, 2, 2, 8, 4)); }, false, {msg::KroHeaderError}},
        {"bits.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 1, 2, 2, 12, 4)); }, false, {msg::Bits8or16}},
        {"three.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 1, 2, 2, 8, 3)); }, false, {msg::Channels4}},
        {"zero.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 1, 0, 2, 8, 4)); }, false, {msg::HeightOrWidth0}},
        // a KRO shorter than its header promises is usable; the shortfall shows when reading
        {"short-pixels.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 1, 100, 100, 16, 4)); }, true, {}},
        // a crafted header with an enormous width is refused before any buffer is sized from it
        {"huge.kro", [](auto& p) { WriteBytes(p, KroHeader("KRO", 1, 0xFFFFFFFFu, 1, 16, 4)); }, false, {msg::TooLarge}},
        // grey, planar and tiled images are read (see ReaderTest); these stay refused
        {"grey4.tif", [](auto& p) { WriteOddTiff(p, 4, 1, PHOTOMETRIC_MINISBLACK); }, false, {msg::Bits8or16}},
        {"grey3.tif", [](auto& p) { WriteOddTiff(p, 8, 3, PHOTOMETRIC_MINISBLACK); }, false, {msg::GreyChannels}},
        {"bilevel.tif", [](auto& p) { WriteOddTiff(p, 1, 3); }, false, {msg::Bits8or16}},
        {"float.tif", [](auto& p) { WriteOddTiff(p, 32, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, SAMPLEFORMAT_IEEEFP); }, false, {msg::Bits8or16}},
        {"float16.tif", [](auto& p) { WriteOddTiff(p, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, SAMPLEFORMAT_IEEEFP); }, false, {msg::TiffSampleFormat}},
        {"rgb5.tif", [](auto& p) { WriteOddTiff(p, 8, 5); }, false, {msg::Channels3or4}},
        {"signed.tif", [](auto& p) { WriteOddTiff(p, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, SAMPLEFORMAT_INT); }, false, {msg::TiffSampleFormat}},
        {"separated.tif", [](auto& p) { WriteOddTiff(p, 8, 3, PHOTOMETRIC_SEPARATED); }, false, {msg::TiffPhotometric}},
        {"nottiff.tif", [](auto& p) { WriteBytes(p, {'h', 'e', 'l', 'l', 'o'}); }, false, {msg::NotATiff}},
        {"zero.tif", [](auto& p) { WriteBytes(p, {}); }, false, {msg::NotATiff}},
    };
    for (const TProbeCase& c : cases) {
        // Each case gets its own folder and its own engine, so nothing one probe sets can leak
        // into the next case.
        TTempDir dir;
        const fs::path path = dir / c.Name;
        c.Make(path);
        TScriptedDialogs dialogs;
        TOmbrix om;
        om.Boxes = &dialogs;
        // With the third argument false, a RAW whose size fits no depth gets the InvalidRaw
        // message instead of the size dialog, so RawAsks must stay empty for every case.
        EXPECT_EQ(Probe(om, path, false), c.Ok) << c.Name;
        EXPECT_EQ(dialogs.Messages, c.Messages) << c.Name;
        EXPECT_TRUE(dialogs.RawAsks.empty()) << c.Name;
    }
}

TEST(Probe, DescriptionsOfUsableFiles)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;

    // WriteBytes creates the empty file, the comma expression yields its path, and the resize
    // makes it 1000 * 500 * 6 bytes, which the probe reads as 16 bits and 3 channels.
    fs::resize_file((WriteBytes(dir / "pano_1000X500.raw", {}), dir / "pano_1000X500.raw"), 3'000'000);
    ASSERT_TRUE(Probe(om, dir / "pano_1000X500.raw"));
    EXPECT_EQ(om.InInfo.ImageType, RAW);
    EXPECT_EQ(om.InInfo.ImageTypeDesc, "RAW");
    EXPECT_EQ(om.InInfo.Width, 1000u);
    EXPECT_EQ(om.InInfo.Height, 500u);
    EXPECT_EQ(om.InInfo.Bits, 16);
    EXPECT_EQ(om.InInfo.Channels, 3);
    EXPECT_EQ(om.InInfo.BytesPerPixel, 6);
    // A RAW is expected to be reported least significant byte first, while the KRO below is not.
    EXPECT_TRUE(om.InInfo.IsLsb);
    EXPECT_EQ(om.InInfo.FileSize, 3'000'000);

    // Four 16-bit channels give the 8 bytes per pixel expected below.
    WriteKro(dir / "k.kro", MakePattern(5, 3, 4, 16));
    ASSERT_TRUE(Probe(om, dir / "k.kro"));
    EXPECT_EQ(om.InInfo.ImageType, KRO4);
    EXPECT_EQ(om.InInfo.ImageTypeDesc, "KRO");
    EXPECT_EQ(om.InInfo.Width, 5u);
    EXPECT_EQ(om.InInfo.Height, 3u);
    EXPECT_EQ(om.InInfo.BytesPerPixel, 8);
    EXPECT_FALSE(om.InInfo.IsLsb);

    WriteTiff(dir / "t.tif", MakePattern(7, 2, 4, 8));
    ASSERT_TRUE(Probe(om, dir / "t.tif"));
    EXPECT_EQ(om.InInfo.ImageType, TIF);
    EXPECT_EQ(om.InInfo.ImageTypeDesc, "TIF");
    EXPECT_EQ(om.InInfo.Channels, 4);
    EXPECT_EQ(om.InInfo.BytesPerPixel, 4);
    // Probing a usable file of any of the three kinds shows no message.
    EXPECT_TRUE(dialogs.Messages.empty());
}

TEST(Probe, FieldsSetBeforeAFailureKeepTheirValues)
{
    TTempDir dir;
    TScriptedDialogs dialogs;
    TOmbrix om;
    om.Boxes = &dialogs;
    // The version-2 header is 20 bytes long; the probe fails on the version, but the size and kind
    // it has already set remain.
    WriteBytes(dir / "v2.kro", KroHeader("KRO", 2, 2, 2, 8, 4));
    EXPECT_FALSE(Probe(om, dir / "v2.kro"));
    EXPECT_EQ(om.InInfo.FileSize, 20);
    EXPECT_EQ(om.InInfo.ImageType, KRO4);
    EXPECT_EQ(om.InInfo.ImageTypeDesc, "KRO");
    // For a missing file the size is the -1 that a failed size lookup gives, and the kind still
    // comes from the .raw extension.
    EXPECT_FALSE(Probe(om, dir / "missing.raw"));
    EXPECT_EQ(om.InInfo.FileSize, -1);
    EXPECT_EQ(om.InInfo.ImageType, RAW);
}

TEST(Probe, RawDialogAnswersForANameWithoutUsableSize)
{
    TTempDir dir;
    const fs::path path = dir / "scan.raw";
    // The name carries no size and 1,500,002 bytes fits no depth, so the dialog is asked once with
    // the file size and a width of 0.
    fs::resize_file((WriteBytes(path, {}), path), 1'500'002);

    TScriptedDialogs cancel;  // closed without accepting: no message, unusable
    TOmbrix om;
    om.Boxes = &cancel;
    EXPECT_FALSE(Probe(om, path, true));
    ASSERT_EQ(cancel.RawAsks.size(), 1u);
    EXPECT_EQ(cancel.RawAsks[0].FileSize, 1'500'002);
    EXPECT_EQ(cancel.RawAsks[0].Width, 0u);
    EXPECT_TRUE(cancel.Messages.empty());

    TScriptedDialogs accept;
    accept.RawAccept = true;
    // The accepted width, height and bits become the probe's result as answered.
    accept.RawAnswer = {1000, 250, 16};
    om.Boxes = &accept;
    ASSERT_TRUE(Probe(om, path, true));
    EXPECT_EQ(om.InInfo.Width, 1000u);
    EXPECT_EQ(om.InInfo.Height, 250u);
    EXPECT_EQ(om.InInfo.Bits, 16);

    // A size in the name that does not match the file is passed to the dialog as it was parsed.
    const fs::path named = dir / "scan_640X480.raw";
    // Ten bytes cannot hold 640 x 480 pixels, yet the dialog still receives the parsed size; it is
    // closed without accepting, so the probe fails.
    fs::resize_file((WriteBytes(named, {}), named), 10);
    TScriptedDialogs ask;
    om.Boxes = &ask;
    EXPECT_FALSE(Probe(om, named, true));
    ASSERT_EQ(ask.RawAsks.size(), 1u);
    EXPECT_EQ(ask.RawAsks[0].Width, 640u);
    EXPECT_EQ(ask.RawAsks[0].Height, 480u);
}

}  // namespace
