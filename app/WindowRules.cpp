#include "app/WindowRules.h"

namespace ombrix {

int64_t CeilDiv(int64_t total, int64_t part)
{
    if (part == 0) return 0;
    return total / part + (total % part != 0 ? 1 : 0);
}

int32_t GaugePercent(int64_t position, int64_t max)
{
    if (max <= 0) return 0;
    if (position < 0) position = 0;
    if (position > max) position = max;
    return static_cast<int32_t>(position * 100 / max);
}

} // namespace ombrix
