// The regions of the sample world (see regions.h).
#include "tools/gridtool/regions.h"

#include <cmath>

#include "grid/internal/quad_tree.h"

namespace mapgrid::gridtool {

// Boxes are rounded to a tenth of a degree; neighbouring boxes overlap, as
// the grids along a border belong to both regions.
const SampleRegion kSampleRegions[kRegionCount] = {
    {"Portugal", -9.5, 36.9, -6.2, 42.2},
    {"Spain", -9.3, 36.0, 3.3, 43.8},
    {"France", -4.8, 42.3, 8.2, 51.1},
    {"Belgium", 2.5, 49.5, 6.4, 51.5},
    {"Netherlands", 3.3, 50.7, 7.2, 53.6},
    {"Germany", 5.9, 47.3, 15.0, 55.1},
    {"Switzerland", 5.9, 45.8, 10.5, 47.8},
    {"Austria", 9.5, 46.4, 17.2, 49.0},
    {"Italy", 6.6, 36.6, 18.5, 47.1},
    {"Denmark", 8.0, 54.5, 12.7, 57.8},
    {"Norway", 4.6, 57.9, 31.1, 71.2},
    {"Sweden", 11.1, 55.3, 24.2, 69.1},
    {"Finland", 20.5, 59.8, 31.6, 70.1},
    {"Poland", 14.1, 49.0, 24.2, 54.9},
    {"Czech Republic", 12.1, 48.5, 18.9, 51.1},
    {"Ireland", -10.5, 51.4, -6.0, 55.4},
    {"United Kingdom", -8.2, 49.9, 1.8, 60.9},
    {"Greece", 19.4, 34.8, 28.3, 41.8},
    {"Washington", -124.8, 45.5, -116.9, 49.0},
    {"Oregon", -124.6, 42.0, -116.5, 46.3},
    {"California", -124.4, 32.5, -114.1, 42.0},
    {"Nevada", -120.0, 35.0, -114.0, 42.0},
    {"Arizona", -114.8, 31.3, -109.0, 37.0},
    {"Texas", -106.6, 25.8, -93.5, 36.5},
    {"Florida", -87.6, 24.5, -80.0, 31.0},
    {"New York", -79.8, 40.5, -71.8, 45.0},
    {"Illinois", -91.5, 37.0, -87.5, 42.5},
    {"Ontario", -95.2, 41.7, -74.3, 56.9},
    {"Japan", 129.4, 31.0, 145.5, 45.5},
    {"South Korea", 126.1, 33.1, 129.6, 38.6},
    {"New Zealand", 166.4, -47.3, 178.6, -34.4},
    {"South Africa", 16.5, -34.8, 32.9, -22.1},
};

namespace {

int32_t Millionths(double degrees) { return static_cast<int32_t>(std::lround(degrees * 1e6)); }

}  // namespace

QuadRect RegionRect(const SampleRegion& region) {
  return {Millionths(region.west), Millionths(region.south), Millionths(region.east), Millionths(region.north)};
}

uint32_t RegionMask(const QuadRect& area) {
  uint32_t mask = 0;
  for (int r = 0; r < kRegionCount; ++r)
    if (mapgrid::detail::DoRectsOverlap(area, RegionRect(kSampleRegions[r]))) mask |= 1u << r;
  return mask;
}

}  // namespace mapgrid::gridtool
