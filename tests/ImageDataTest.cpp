// The image buffer: allocation limits, RAW files, rectangle copies, and the JPEG/PNG codecs with
// the settings the viewer's tiles are written with.
#include "image/ImageCodecs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>

using namespace ombrix;
using namespace ombrix::test;

namespace {

struct TImageOwner {
    TImageData D;
    TImageOwner() { ClearImageData(D); }
    ~TImageOwner() { ReleaseImageData(D); }
    TImageOwner(const TImageOwner&) = delete;
    TImageOwner& operator=(const TImageOwner&) = delete;
};

void Fill(TImageData& img, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < img.Size; ++i)
        img.Bits[i] = uint8_t(rng());
}

std::vector<uint8_t> Bytes(const TImageData& img) { return {img.Bits, img.Bits + img.Size}; }

// A smooth picture: JPEG keeps it within a few levels.
void FillSmooth(TImageData& img)
{
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            uint8_t* p = img.Bits + (size_t(y) * img.Width + x) * 3;
            p[0] = uint8_t(x * 255 / img.Width);
            p[1] = uint8_t(y * 255 / img.Height);
            p[2] = uint8_t(128 + (x - y) / 4);
        }
}

TEST(ImageBuffer, AllocationKnowsItsLimits)
{
    TImageOwner img;
    ASSERT_TRUE(AllocImageData(5, 3, ifR16G16B16, img.D));
    EXPECT_TRUE(IsValidImage(img.D));
    EXPECT_EQ(img.D.Size, 5 * 3 * 6);
    EXPECT_EQ(Bytes(img.D), std::vector<uint8_t>(90, 0));  // zeroed

    struct TCase {
        int32_t W, H;
        TImageFormat F;
    };
    // Unknown format, empty, negative, and 2 GiB of pixel data or more: refused, record empty.
    for (const TCase c : {TCase{5, 3, 88}, TCase{0, 3, ifR8G8B8}, TCase{5, 0, ifR8G8B8}, TCase{-5, -3, ifR8G8B8},
                          TCase{50000, 20000, ifR8G8B8}, TCase{357913942, 1, ifR16G16B16},
                          TCase{65536, 65536, ifR8G8B8}}) {
        EXPECT_FALSE(AllocImageData(c.W, c.H, c.F, img.D)) << c.W << "x" << c.H;
        EXPECT_EQ(img.D.Bits, nullptr);
        EXPECT_EQ(img.D.Size, 0);
        EXPECT_FALSE(IsValidImage(img.D));
    }
}

TEST(ImageBuffer, RawFilesRoundTripRowByRow)
{
    TTempDir dir;
    for (TImageFormat f : {ifR8G8B8, ifR16G16B16}) {
        TImageOwner img, back;
        ASSERT_TRUE(AllocImageData(7, 5, f, img.D));
        Fill(img.D, f);
        const std::string name = (dir / "t_7X5.raw").string();
        WriteRawPixels(name, img.D);
        EXPECT_EQ(ReadBytes(name), Bytes(img.D));  // headerless, nothing between rows
        ReadRawPixels(name, 7, 5, f, back.D);
        EXPECT_EQ(Bytes(back.D), Bytes(img.D));
    }
}

TEST(ImageBuffer, ShortRawFileKeepsWhatItLacks)
{
    TTempDir dir;
    const std::string name = (dir / "short.raw").string();
    std::vector<uint8_t> bytes(4 * 3 * 3 - 3 * 3 - 2);  // one row and two bytes short
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    WriteBytes(name, bytes);

    TImageOwner img;
    ReadRawPixels(name, 3, 4, ifR8G8B8, img.D);  // fresh: the missing part stays 0
    std::vector<uint8_t> want = bytes;
    want.resize(36, 0);
    EXPECT_EQ(Bytes(img.D), want);

    // An image of that size already: missing bytes keep their previous content.
    std::memset(img.D.Bits, 0xEE, size_t(img.D.Size));
    ReadRawPixels(name, 3, 4, ifR8G8B8, img.D);
    want = bytes;
    want.resize(36, 0xEE);
    EXPECT_EQ(Bytes(img.D), want);

    // Extra bytes after the last row are ignored.
    ReadRawPixels(name, 2, 2, ifR8G8B8, img.D);
    EXPECT_EQ(Bytes(img.D), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12));
}

TEST(ImageBuffer, RawErrorsAreRaised)
{
    TTempDir dir;
    TImageOwner img;
    EXPECT_THROW(ReadRawPixels((dir / "missing.raw").string(), 3, 3, ifR8G8B8, img.D), std::runtime_error);
    ASSERT_TRUE(AllocImageData(2, 2, ifR8G8B8, img.D));
    EXPECT_THROW(WriteRawPixels((dir / "no" / "dir.raw").string(), img.D), std::runtime_error);
    if (fs::exists("/dev/full")) {
        ASSERT_TRUE(AllocImageData(3000, 1000, ifR8G8B8, img.D));
        EXPECT_THROW(WriteRawPixels("/dev/full", img.D), std::runtime_error);
    }
    // A file whose size in its name makes 2 GiB or more is refused, not read short.
    WriteBytes(dir / "huge.raw", {1, 2, 3});
    EXPECT_THROW(ReadRawPixels((dir / "huge.raw").string(), 50000, 50000, ifR8G8B8, img.D), std::runtime_error);
}

TEST(ImageBuffer, CopyRectClipsAgainstBothImages)
{
    struct TCase {
        int32_t SrcX, SrcY, W, H, DstX, DstY;
        bool Copies;
    };
    const TCase cases[] = {
        {0, 0, 4, 3, 0, 0, true},      // whole source into the corner
        {1, 1, 2, 2, 3, 2, true},      // inner part
        {-2, -1, 4, 3, 0, 0, true},    // starts left of and above the source
        {2, 1, 10, 10, 4, 3, true},    // runs past both images
        {0, 0, 4, 3, -3, -2, true},    // starts outside the target
        {0, 0, 4, 3, 6, 0, false},     // wholly right of the target
        {4, 0, 1, 1, 0, 0, false},     // wholly right of the source
        {0, 0, 0, 3, 0, 0, false},     // empty
    };
    for (const TCase& c : cases) {
        TImageOwner src, dst;
        ASSERT_TRUE(AllocImageData(4, 3, ifR8G8B8, src.D));
        ASSERT_TRUE(AllocImageData(6, 5, ifR8G8B8, dst.D));
        Fill(src.D, 1);
        std::memset(dst.D.Bits, 0xAB, size_t(dst.D.Size));
        EXPECT_EQ(CopyImageRect(src.D, c.SrcX, c.SrcY, c.W, c.H, dst.D, c.DstX, c.DstY), c.Copies);
        // Each target pixel is either its source pixel (inside the clipped rectangle) or untouched.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const int sx = x - c.DstX + c.SrcX, sy = y - c.DstY + c.SrcY;
                const bool inside = x - c.DstX >= 0 && x - c.DstX < c.W && y - c.DstY >= 0 && y - c.DstY < c.H &&
                                    sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                for (int k = 0; k < 3; ++k) {
                    const uint8_t got = dst.D.Bits[(y * 6 + x) * 3 + k];
                    const uint8_t want = inside ? src.D.Bits[(sy * 4 + sx) * 3 + k] : 0xAB;
                    ASSERT_EQ(got, want) << "case " << &c - cases << " at " << x << "," << y;
                }
            }
    }
    TImageOwner a, empty;
    ASSERT_TRUE(AllocImageData(2, 2, ifR8G8B8, a.D));
    EXPECT_FALSE(CopyImageRect(empty.D, 0, 0, 1, 1, a.D, 0, 0));
    EXPECT_FALSE(CopyImageRect(a.D, 0, 0, 1, 1, empty.D, 0, 0));
}

TEST(ImageBuffer, CopyRectConvertsBetweenFormats)
{
    TImageOwner s8, d16, back;
    ASSERT_TRUE(AllocImageData(3, 2, ifR8G8B8, s8.D));
    Fill(s8.D, 9);
    ASSERT_TRUE(AllocImageData(3, 2, ifR16G16B16, d16.D));
    ASSERT_TRUE(CopyImageRect(s8.D, 0, 0, 3, 2, d16.D, 0, 0));
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(d16.D.Bits[2 * i], s8.D.Bits[i]);       // v × 257: both bytes equal v
        EXPECT_EQ(d16.D.Bits[2 * i + 1], s8.D.Bits[i]);
    }
    ASSERT_TRUE(AllocImageData(3, 2, ifR8G8B8, back.D));
    ASSERT_TRUE(CopyImageRect(d16.D, 0, 0, 3, 2, back.D, 0, 0));
    EXPECT_EQ(Bytes(back.D), Bytes(s8.D));
}

// ---- Codecs ---------------------------------------------------------------------------------

// The bytes of each PNG row's filter type, found by inflating the IDAT chunks.
std::vector<uint8_t> PngRowFilters(const std::vector<uint8_t>& png, uint32_t rowBytes)
{
    std::vector<uint8_t> z;
    for (size_t p = 8; p + 12 <= png.size();) {
        const uint32_t len = uint32_t(png[p]) << 24 | uint32_t(png[p + 1]) << 16 | uint32_t(png[p + 2]) << 8 | png[p + 3];
        if (std::memcmp(&png[p + 4], "IDAT", 4) == 0)
            z.insert(z.end(), png.begin() + long(p + 8), png.begin() + long(p + 8 + len));
        p += 12 + len;
    }
    std::vector<uint8_t> raw(1 << 20);
    uLongf rawLen = raw.size();
    if (uncompress(raw.data(), &rawLen, z.data(), z.size()) != Z_OK)
        return {};
    std::vector<uint8_t> filters;
    for (size_t p = 0; p < rawLen; p += rowBytes + 1)
        filters.push_back(raw[p]);
    return filters;
}

TEST(ImageCodecs, PngIsLosslessRgbWithPaethOnEveryRow)
{
    TTempDir dir;
    TImageOwner img, back;
    ASSERT_TRUE(AllocImageData(33, 17, ifR8G8B8, img.D));
    Fill(img.D, 4);
    const std::string name = (dir / "tile.PNG").string();  // extensions ignore case
    ASSERT_TRUE(SaveEncodedImage(name, img.D));
    const std::vector<uint8_t> file = ReadBytes(name);
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 2);  // colour type RGB
    EXPECT_EQ(PngRowFilters(file, 33 * 3), std::vector<uint8_t>(17, 4));
    ASSERT_TRUE(LoadEncodedImage(name, back.D));
    EXPECT_EQ(back.D.Format, ifR8G8B8);
    EXPECT_EQ(back.D.Width, 33);
    EXPECT_EQ(back.D.Height, 17);
    EXPECT_EQ(Bytes(back.D), Bytes(img.D));
}

TEST(ImageCodecs, JpegIsBaselineQuality90)
{
    TTempDir dir;
    TImageOwner img, back;
    ASSERT_TRUE(AllocImageData(64, 40, ifR8G8B8, img.D));
    FillSmooth(img.D);
    for (const char* ext : {".jpg", ".jpeg", ".JFIF", ".jpe", ".jif"}) {
        const std::string name = (dir / (std::string("tile") + ext)).string();
        ASSERT_TRUE(SaveEncodedImage(name, img.D)) << ext;
        const std::vector<uint8_t> f = ReadBytes(name);
        bool sof0 = false, sof2 = false;
        int dc = -1;
        for (size_t p = 2; p + 4 < f.size() && f[p] == 0xFF;) {
            const uint8_t marker = f[p + 1];
            const size_t len = size_t(f[p + 2]) << 8 | f[p + 3];
            sof0 |= marker == 0xC0;
            sof2 |= marker == 0xC2;
            if (marker == 0xDB && dc < 0)
                dc = f[p + 5];  // first luminance quantiser: 16 scaled to quality 90 is 3
            if (marker == 0xDA)
                break;
            p += 2 + len;
        }
        EXPECT_TRUE(sof0 && !sof2) << ext;
        EXPECT_EQ(dc, 3) << ext;
        ASSERT_TRUE(LoadEncodedImage(name, back.D)) << ext;
        ASSERT_EQ(back.D.Size, img.D.Size);
        for (int32_t i = 0; i < img.D.Size; ++i)
            ASSERT_NEAR(back.D.Bits[i], img.D.Bits[i], 6) << ext << " byte " << i;
    }
}

TEST(ImageCodecs, CodecFollowsExtensionThenSignature)
{
    TTempDir dir;
    TImageOwner img, back;
    ASSERT_TRUE(AllocImageData(8, 8, ifR8G8B8, img.D));
    Fill(img.D, 2);

    // Saving goes by the extension alone; an unknown one writes nothing.
    EXPECT_FALSE(SaveEncodedImage((dir / "tile.bmp").string(), img.D));
    EXPECT_FALSE(SaveEncodedImage((dir / "tile").string(), img.D));
    EXPECT_FALSE(fs::exists(dir / "tile.bmp"));
    EXPECT_FALSE(fs::exists(dir / "tile"));

    // A PNG under a JPEG name still loads, by its signature.
    ASSERT_TRUE(SaveEncodedImage((dir / "a.png").string(), img.D));
    fs::rename(dir / "a.png", dir / "a.jpg");
    ASSERT_TRUE(LoadEncodedImage((dir / "a.jpg").string(), back.D));
    EXPECT_EQ(Bytes(back.D), Bytes(img.D));

    // No codec accepts the bytes: false, the record as it was.
    WriteBytes(dir / "b.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
    const uint8_t* kept = back.D.Bits;
    EXPECT_FALSE(LoadEncodedImage((dir / "b.png").string(), back.D));
    EXPECT_FALSE(LoadEncodedImage((dir / "missing.png").string(), back.D));
    EXPECT_EQ(back.D.Bits, kept);
    EXPECT_TRUE(IsValidImage(back.D));
}

TEST(ImageCodecs, DamagedFilesFailAndLeaveTheRecordEmpty)
{
    TTempDir dir;
    TImageOwner img, back;
    ASSERT_TRUE(AllocImageData(40, 30, ifR8G8B8, img.D));
    FillSmooth(img.D);
    for (const char* name : {"t.png", "t.jpg"}) {
        ASSERT_TRUE(SaveEncodedImage((dir / name).string(), img.D));
        std::vector<uint8_t> bytes = ReadBytes(dir / name);
        bytes.resize(bytes.size() / 3);
        WriteBytes(dir / name, bytes);
        ASSERT_TRUE(AllocImageData(2, 2, ifR8G8B8, back.D));
        // libjpeg only warns about a truncated stream and pads it with grey: refused as well.
        EXPECT_FALSE(LoadEncodedImage((dir / name).string(), back.D)) << name;
        EXPECT_FALSE(IsValidImage(back.D));
        EXPECT_EQ(back.D.Bits, nullptr);
    }
}

TEST(ImageCodecs, SixteenBitImagesSave)
{
    TTempDir dir;
    TImageOwner img, back;
    ASSERT_TRUE(AllocImageData(5, 4, ifR16G16B16, img.D));
    for (int i = 0; i < 60; ++i) {
        img.D.Bits[2 * i] = uint8_t(i * 3);
        img.D.Bits[2 * i + 1] = uint8_t(i * 4);  // the high byte rules the 8-bit value
    }
    ASSERT_TRUE(SaveEncodedImage((dir / "w.png").string(), img.D));
    ASSERT_TRUE(LoadEncodedImage((dir / "w.png").string(), back.D));  // loads as 8-bit
    ASSERT_EQ(back.D.Format, ifR8G8B8);
    for (int i = 0; i < 60; ++i)
        EXPECT_NEAR(back.D.Bits[i], (img.D.Bits[2 * i + 1] * 256 + img.D.Bits[2 * i]) / 257.0, 1.0);
    EXPECT_TRUE(SaveEncodedImage((dir / "w.jpg").string(), img.D));
}

}  // namespace
