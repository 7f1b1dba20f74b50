// The RAW parameters dialog's rules, without the dialog.
#include "app/RawInfoRules.h"

#include <gtest/gtest.h>

using namespace ombrix;

TEST(RawInfoRules, PixelCountByDepth)
{
    EXPECT_EQ(RawNumPixel(1'500'000, true), 500'000);
    EXPECT_EQ(RawNumPixel(1'500'000, false), 250'000);
    EXPECT_EQ(RawNumPixel(1'500'002, true), 500'000); // the odd bytes at the end are ignored
    EXPECT_EQ(RawNumPixel(1'500'005, false), 250'000);
}

TEST(RawInfoRules, DerivingTheOtherSide)
{
    const struct {
        const char* Text;
        int64_t NumPixel;
        bool Clamp;
        bool Fill;
        const char* Other;
    } cases[] = {
        {"1000", 500'000, false, true, "500"},
        {"99", 500'000, false, false, ""},  // below 100
        {"300", 500'000, false, false, ""}, // does not divide
        {"", 500'000, false, false, ""},
        {"abc", 500'000, false, false, ""},
        {"123456789", 500'000, true, false, ""}, // clamped; 1e8 does not divide
        {"123456789", 200'000'000, true, true, "2"},
        {"100", 10'000'000'000, false, false, ""}, // the other side would be 1e8
        {"1000", 250'000, false, true, "250"},
    };
    for (const auto& c : cases) {
        const TRawDerivation d = DeriveRawSide(c.Text, c.NumPixel);
        EXPECT_EQ(d.Clamp, c.Clamp) << c.Text;
        if (c.Clamp) {
            EXPECT_EQ(d.ClampText, "100000000");
        }
        EXPECT_EQ(d.FillOther, c.Fill) << c.Text;
        if (c.Fill) {
            EXPECT_EQ(d.OtherText, c.Other) << c.Text;
        }
    }
}

TEST(RawInfoRules, KeyFilter)
{
    for (TRawKey k : {TRawKey::Backspace, TRawKey::Tab, TRawKey::End, TRawKey::Home, TRawKey::Left,
                      TRawKey::Right, TRawKey::Delete}) {
        EXPECT_TRUE(RawKeyPasses(k, 0, false));
        EXPECT_TRUE(RawKeyPasses(k, 9, false));
    }
    EXPECT_TRUE(RawKeyPasses(TRawKey::Digit, 8, false));
    EXPECT_FALSE(RawKeyPasses(TRawKey::Digit, 9, false)); // no tenth digit
    EXPECT_TRUE(RawKeyPasses(TRawKey::Digit, 9, true));   // typing replaces the selection
    EXPECT_FALSE(RawKeyPasses(TRawKey::Other, 0, false));
    EXPECT_FALSE(RawKeyPasses(TRawKey::Other, 0, true));
}

TEST(RawInfoRules, AcceptTest)
{
    uint32_t w = 7, h = 7;
    EXPECT_TRUE(RawSizeAccepted("1000", "500", 500'000, w, h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 500u);
    w = h = 7;
    EXPECT_FALSE(RawSizeAccepted("1000", "0", 500'000, w, h));
    EXPECT_FALSE(RawSizeAccepted("1000", "499", 500'000, w, h));
    EXPECT_FALSE(RawSizeAccepted("x", "500", 500'000, w, h));
    EXPECT_FALSE(RawSizeAccepted("-1000", "-500", 500'000, w, h));
    EXPECT_EQ(w, 7u);
    // The product is taken in 64 bits: 100,000 x 100,000 does not wrap to a 32-bit match.
    EXPECT_TRUE(RawSizeAccepted("100000", "100000", 10'000'000'000, w, h));
    EXPECT_FALSE(RawSizeAccepted("100000", "100000", 1'410'065'408, w, h));
}
