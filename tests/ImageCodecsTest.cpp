// The codec's options reach the file: the JPEG quantisation, the PNG row filter and zlib level.
#include "image/ImageCodecs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// A 40 x 30 image with gradients and fine detail, so that every filter and table matters.
struct TOwnedImage {
    TImageOwner Owner;
    TOwnedImage()
    {
        EXPECT_TRUE(AllocImageData(40, 30, ifR8G8B8, *Owner));
        for (int32_t i = 0; i < Owner->Size; ++i)
            Owner->Bits[i] = uint8_t(i * 7 + (i % 13) * 19);
    }
};

TEST(ImageCodecs, OptionsReachTheFileAndPixelsComeBack)
{
    TTempDir dir;
    TOwnedImage img;
    struct TCase {
        TPngFilter Filter;
        int Level;
        int Flevel;
        int FilterByte;
    };
    const TCase pngCases[] = {
        {TPngFilter::Sub, 0, 0, 1}, {TPngFilter::Sub, 4, 1, 1}, {TPngFilter::Paeth, 6, 2, 4},
        {TPngFilter::Paeth, 9, 3, 4}, {TPngFilter::Sub, 42, 3, 1},  // above 9 is 9
    };
    for (const TCase& c : pngCases) {
        const std::string path = (dir / ("p" + std::to_string(c.Level) + ".png")).string();
        TEncodeOptions o;
        o.PngLevel = c.Level;
        o.PngFilter = c.Filter;
        ASSERT_TRUE(SaveEncodedImage(path, *img.Owner, TCodec::Png, o)) << c.Level;
        const TPngFacts facts = ReadPngFacts(path);
        EXPECT_EQ(facts.ZlibLevelClass, c.Flevel) << c.Level;
        EXPECT_EQ(facts.Filters, std::set<int>{c.FilterByte}) << c.Level;
        TImageOwner back;
        ASSERT_TRUE(LoadEncodedImage(path, *back));
        ASSERT_EQ(back->Size, img.Owner->Size);
        EXPECT_EQ(std::vector<uint8_t>(back->Bits, back->Bits + back->Size),
                  std::vector<uint8_t>(img.Owner->Bits, img.Owner->Bits + img.Owner->Size));
    }
    // The codec is the caller's choice, whatever the name says.
    for (const auto& [quality, quant] : std::vector<std::pair<int, int>>{{100, 1}, {90, 3}, {50, 16}}) {
        const std::string path = (dir / ("j" + std::to_string(quality) + ".png")).string();
        TEncodeOptions o;
        o.JpegQuality = quality;
        ASSERT_TRUE(SaveEncodedImage(path, *img.Owner, TCodec::Jpeg, o));
        EXPECT_EQ(JpegFirstQuant(path), quant) << quality;
    }
    // The strategy option reaches zlib: it matters where libpng filters nothing, one pixel wide.
    TImageOwner thin;
    ASSERT_TRUE(AllocImageData(1, 256, ifR8G8B8, *thin));
    for (int32_t i = 0; i < thin->Size; ++i)
        thin->Bits[i] = uint8_t(i * 7 / 5 + (i * 31) % 16);
    TEncodeOptions filtered, library;
    filtered.PngLevel = library.PngLevel = 9;
    library.PngStrategy = TPngStrategy::Library;
    ASSERT_TRUE(SaveEncodedImage((dir / "f.png").string(), *thin, TCodec::Png, filtered));
    ASSERT_TRUE(SaveEncodedImage((dir / "l.png").string(), *thin, TCodec::Png, library));
    EXPECT_NE(ReadBytes(dir / "f.png"), ReadBytes(dir / "l.png"));

    // By extension: the defaults, quality 90 and Paeth at level 5.
    ASSERT_TRUE(SaveEncodedImage((dir / "d.jpg").string(), *img.Owner));
    EXPECT_EQ(JpegFirstQuant((dir / "d.jpg").string()), 3);
    ASSERT_TRUE(SaveEncodedImage((dir / "d.png").string(), *img.Owner));
    const TPngFacts facts = ReadPngFacts(dir / "d.png");
    EXPECT_EQ(facts.ZlibLevelClass, 1);
    EXPECT_EQ(facts.Filters, std::set<int>{4});
}

}  // namespace
