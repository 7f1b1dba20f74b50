// Inputs the fuzz targets (fuzz/) found faults with, kept as plain unit cases so that every
// build checks them, with or without the sanitizers. Byte inputs replayed by the fuzz targets
// themselves live in fuzz/regressions/<target>/.
#include "app/FrontEndChecks.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace ombrix;

namespace {

// fuzz_front_end: a typed width or height near the int64 limit overflowed the sum "x + width",
// and the wrapped, negative sum let the rectangle pass the check.
TEST(FuzzRegression, CropSizesAtTheInt64LimitAreRefused)
{
    EXPECT_EQ(CheckCropRect(5, 0, INT64_MAX, 1, 1000, 500), "Width must > 0 and <= 995");
    EXPECT_EQ(CheckCropRect(5, 7, 10, INT64_MAX, 1000, 500), "Height must > 0 and <= 493");
    EXPECT_EQ(CheckCropRect(999, 499, 1, 1, 1000, 500), "");
    EXPECT_EQ(CheckCropRect(0, 0, INT64_MIN, 1, 1000, 500), "Width must > 0 and <= 1000");
}

}  // namespace
