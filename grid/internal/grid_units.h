// Distances in grid units (millionths of a degree).
#pragma once

#include <cstdint>

namespace mapgrid::detail {

// Millionths of a degree per statute mile: 21600 nautical miles around the
// earth, 6076.11549 feet to the nautical mile, 5280 feet to the mile.
constexpr double kGridUnitsPerMile = 360000000.0 / (21600.0 * 6076.11549 / 5280.0);

// x miles as the integer part of x * k + 0.5 (1 mile: 14483).
inline int32_t MilesToGridUnits(double miles) { return static_cast<int32_t>(miles * kGridUnitsPerMile + 0.5); }

}  // namespace mapgrid::detail
