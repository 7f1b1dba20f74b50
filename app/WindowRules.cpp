/*
 * Toolkit-free arithmetic and a range message for the desktop window.
 */
#include "app/WindowRules.h"

#include "engine/OmbrixUtils.h"

#include <cmath>

namespace ombrix {

int64_t CeilDiv(int64_t total, int64_t part)
{
    if (part == 0) return 0;
    // With a part of 3, a total of 10 gives 3 + 1 = 4, while a total of 9 gives exactly 3.
    return total / part + (total % part != 0 ? 1 : 0);
}

int32_t GaugePercent(int64_t position, int64_t max)
{
    if (max <= 0) return 0;
    if (position < 0) position = 0;
    if (position > max) position = max;
    // A position of 50 out of 200 gives 25.
    return static_cast<int32_t>(position * 100 / max);
}

} // namespace ombrix

namespace ombrix {

std::string FieldRangeError(const std::string& name, int64_t value, int64_t lower, int64_t upper)
{
    if (value >= lower && value <= upper) return {};
    // Bounds are inclusive and shown with thousands separators.
    return name + msg::MustBeBetween + FormatThousands(lower) + msg::RangeAnd + FormatThousands(upper);
}

} // namespace ombrix
