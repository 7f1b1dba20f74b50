// The shared helpers: number formatting, the byte swap, forgiving integers, file sizes.
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace ombrix;

namespace {

// The count is scaled down by 1000 per unit step and only then rounded to two places, so 999999
// stays in Kilopixels as 999.999 and prints as "1000.00 Kilopixels" instead of moving up to
// Megapixels; negative counts are never scaled, and INT64_MAX reaches Exapixels.
TEST(Formatting, PixelCountDividesThenRounds)
{
    EXPECT_EQ(FormatPixelCount(0), "0.00 Pixels");
    EXPECT_EQ(FormatPixelCount(999), "999.00 Pixels");
    EXPECT_EQ(FormatPixelCount(1000), "1.00 Kilopixels");
    EXPECT_EQ(FormatPixelCount(999999), "1000.00 Kilopixels");
    EXPECT_EQ(FormatPixelCount(1500000000), "1.50 Gigapixels");
    EXPECT_EQ(FormatPixelCount(-5), "-5.00 Pixels");
    EXPECT_EQ(FormatPixelCount(10'000'000'000'000'000), "10.00 Petapixels");
    EXPECT_EQ(FormatPixelCount(INT64_MAX), "9.22 Exapixels");
}

TEST(Formatting, ThousandsSeparators)
{
    // The numeric locale is pinned to "C" so the expected text does not depend on the locale the
    // test runner starts with.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatThousands(0), "0");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(1000), "1,000");
    EXPECT_EQ(FormatThousands(12345678), "12,345,678");
    EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
    // INT64_MIN is the one int64 whose magnitude has no positive int64, so this case checks that
    // the formatter gets its digits without negating the value first.
    EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST(Formatting, SwapAndForgivingIntegers)
{
    EXPECT_EQ(SwapBytes32(0x01020304u), 0x04030201u);
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
    // Leading blanks and a sign are accepted, but trailing characters and values outside int32
    // give 0: "2147483648" is one past INT32_MAX and gives 0, while "-2147483648" is exactly
    // INT32_MIN.
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0}, {"12", 12}, {"-3", -3}, {"+4", 4}, {" 7", 7}, {"7 ", 0}, {"12a", 0}, {"abc", 0},
        {"-", 0}, {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"99999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToIntOrZero(text), value) << '"' << text << '"';
}

TEST(Files, SizeAndFreeSpace)
{
    test::TTempDir dir;
    // A missing file has size -1 rather than 0, and free space under a folder that does not exist
    // is 0.
    EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
    test::WriteBytes(dir / "five", {1, 2, 3, 4, 5});
    EXPECT_EQ(FileSizeOf((dir / "five").string()), 5);
    EXPECT_GT(FreeDiskSpace(dir.Prefix()), 0);
    EXPECT_EQ(FreeDiskSpace("/no/such/dir/"), 0);
}

}  // namespace
