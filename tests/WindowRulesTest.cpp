// The window's toolkit-free arithmetic: the split fields and the gauge.
#include "app/WindowRules.h"

#include <gtest/gtest.h>

using namespace ombrix;

TEST(WindowRules, SplitArithmetic)
{
    EXPECT_EQ(CeilDiv(10000, 3), 3334);
    EXPECT_EQ(CeilDiv(10000, 256), 40);
    EXPECT_EQ(CeilDiv(10000, 250), 40);
    EXPECT_EQ(CeilDiv(5000, 1000), 5);
    EXPECT_EQ(CeilDiv(5, 0), 0);
}

TEST(WindowRules, GaugePercent)
{
    EXPECT_EQ(GaugePercent(5, 0), 0);
    EXPECT_EQ(GaugePercent(2, 3), 66);
    EXPECT_EQ(GaugePercent(50, 10), 100);
    EXPECT_EQ(GaugePercent(-1, 10), 0);
    // Positions of a 32-bit job near its end do not overflow.
    EXPECT_EQ(GaugePercent(2'147'483'000, 2'147'483'647), 99);
}
