// The 32 regions of the sample world: real areas (countries, states and
// provinces) by approximate bounding boxes in degrees, one bit each.
#pragma once

#include <cstdint>

#include "grid/grid_id.h"

namespace mapgrid::gridtool {

struct SampleRegion {
  const char* name;
  double west, south, east, north;  // degrees
};

constexpr int kRegionCount = 32;
extern const SampleRegion kSampleRegions[kRegionCount];

// The region's box in millionths of a degree.
QuadRect RegionRect(const SampleRegion& region);

// The mask word of a grid covering `area`: bit r set when the area shares
// more than an edge with region r's box.
uint32_t RegionMask(const QuadRect& area);

}  // namespace mapgrid::gridtool
