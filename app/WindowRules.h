// The desktop window's arithmetic that needs no toolkit: the split fields and the progress
// gauge's percentage. The resize height is the resize job's own rule (ResizeHeightFor), and the
// checks Start runs are shared with the command line (app/FrontEndChecks.h).
#pragma once

#include "resize/ResizePlan.h"  // ResizeHeightFor, shared with the job and the command line

#include <cstdint>
#include <string>

namespace ombrix {

// ceil(total / part); 0 when part is 0.
int64_t CeilDiv(int64_t total, int64_t part);

// The gauge's percentage: position x 100 / max, truncated; 0 when max is 0. The position is
// kept between 0 and max first.
int32_t GaugePercent(int64_t position, int64_t max);

namespace msg {
inline constexpr const char* MustBeBetween = " must be between ";
inline constexpr const char* RangeAnd = " and ";
} // namespace msg

// Why a field's value cannot be used: "<name> must be between <lower> and <upper>", the limits
// with thousands separators; empty when the value lies within them.
std::string FieldRangeError(const std::string& name, int64_t value, int64_t lower, int64_t upper);

} // namespace ombrix
