// The sample world's regions: real boundaries at their bits, with places
// inside, beside and across them.
#include "tools/gridtool/regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mapgrid::gridtool::Region;
using mapgrid::gridtool::RegionMask;

// A rectangle of about 1 km around a place, in degrees.
QuadRect Around(double lon, double lat) {
  const auto m = [](double v) { return static_cast<int32_t>(v * 1e6); };
  return {m(lon - 0.005), m(lat - 0.005), m(lon + 0.005), m(lat + 0.005)};
}

TEST(SampleRegions, RealBoundariesAtTheirBits) {
  std::vector<Region> regions;
  const mapgrid::Status status = mapgrid::gridtool::SampleRegions(regions);
  ASSERT_TRUE(status.ok()) << status.text();
  ASSERT_EQ(regions.size(), 32u);
  const struct {
    int bit;
    const char* name;
  } named[] = {{0, "Portugal"}, {2, "France"}, {5, "Germany"}, {8, "Italy"}, {14, "Czech Republic"},
               {20, "California"}, {27, "Michigan"}, {30, "New Zealand"}, {31, "South Africa"}};
  for (const auto& n : named) EXPECT_EQ(regions[n.bit].name, n.name);
  for (const Region& region : regions) EXPECT_FALSE(region.shape.empty()) << region.name;

  const struct {
    const char* place;
    double lon, lat;
    uint32_t mask;
  } places[] = {
      {"Paris", 2.35, 48.86, 1u << 2},
      {"Berlin", 13.40, 52.52, 1u << 5},
      {"Rome", 12.50, 41.90, 1u << 8},
      {"Ajaccio, Corsica (France, inside Italy's bounding box)", 8.74, 41.93, 1u << 2},
      {"Los Angeles", -118.24, 34.05, 1u << 20},
      {"Lake Tahoe's Nevada shore", -119.95, 39.10, 1u << 21},
      {"Chatham Islands (New Zealand, east of 180 degrees)", -176.56, -43.95, 1u << 30},
      {"Cayenne, French Guiana (France)", -52.33, 4.93, 1u << 2},
      {"the Bay of Biscay", -5.0, 45.5, 0},
      {"Monaco, between France and Italy", 7.42, 43.74, 0},
      {"Lake Michigan", -87.0, 43.5, 0},
      {"the Gulf of Guinea", 0.0, 0.0, 0},
  };
  for (const auto& p : places) EXPECT_EQ(RegionMask(regions, Around(p.lon, p.lat)), p.mask) << p.place;

  // A rectangle across the border near Strasbourg meets France and
  // Germany; with only Germany as a candidate it meets Germany.
  const QuadRect strasbourg{7'600'000, 48'500'000, 7'900'000, 48'650'000};
  EXPECT_EQ(RegionMask(regions, strasbourg), (1u << 2) | (1u << 5));
  EXPECT_EQ(RegionMask(regions, strasbourg, 1u << 5), 1u << 5);
}

}  // namespace
