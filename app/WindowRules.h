// The desktop window's arithmetic that needs no toolkit: the split fields and the progress
// gauge's percentage. The resize height is the resize job's own rule (ResizeHeightFor), and the
// checks Start runs are shared with the command line (app/FrontEndChecks.h).
#pragma once

#include "resize/ResizePlan.h"  // ResizeHeightFor, shared with the job and the command line

#include <cstdint>

namespace ombrix {

// ceil(total / part); 0 when part is 0.
int64_t CeilDiv(int64_t total, int64_t part);

// The gauge's percentage: position x 100 / max, truncated; 0 when max is 0. The position is
// kept between 0 and max first.
int32_t GaugePercent(int64_t position, int64_t max);

} // namespace ombrix
