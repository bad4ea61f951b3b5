// RGNInfo (see region_filter.h).
#include "grid/region_filter.h"

#include <cstdio>

#include "baseutil/memory.h"
#include "grid/grid_module.h"
#include "grid/internal/grid_units.h"
#include "grid/internal/store_files.h"

using mapgrid::format::kLevelCodes;

namespace {

// Coordinates wrap in 32 bits, as everywhere in the map's arithmetic.
int32_t Offset(int32_t v, int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)); }

}  // namespace

RGNInfo::RGNInfo() : RGNInfo(mapgrid::detail::ModuleGridDirectory()) {}

RGNInfo::RGNInfo(const char* directory) {
  std::snprintf(directory_, sizeof directory_, "%s", directory ? directory : "");
  for (uint32_t code : kLevelCodes) masks_[code >> 28] = ReadRGN(static_cast<int>(code), count_[code >> 28]);
}

RGNInfo::~RGNInfo() {
  for (uint32_t* masks : masks_) custom_free(masks);
}

uint32_t* RGNInfo::ReadRGN(int levelCode, uint32_t& count) const {
  return mapgrid::detail::LoadLevelWords(directory_, static_cast<uint32_t>(levelCode), "rgn", count);
}

void RGNInfo::SetRegionAnd(uint8_t level, uint32_t mask) {
  if (level < GRID_LEVEL_SLOTS) and_[level] = mask;
}

void RGNInfo::AddRegionAnd(uint8_t level, uint32_t mask) {
  if (level < GRID_LEVEL_SLOTS) and_[level] |= mask;
}

void RGNInfo::SetRegionOverride(bool on) { override_ = on ? 0xFFFFFFFF : 0; }

uint32_t RGNInfo::GetRegion(uint8_t level, long index) const {
  if (level >= GRID_LEVEL_SLOTS || !masks_[level] || index < 0 || index >= static_cast<long>(count_[level]))
    return override_;
  return masks_[level][index];
}

bool RGNInfo::GridIsValid(uint8_t level, long index) const {
  return level < GRID_LEVEL_SLOTS && (GetRegion(level, index) & and_[level]) != 0;
}

void RGNInfo::SetRegionMinor(int32_t x, int32_t y, int32_t radius) {
  const int32_t d = mapgrid::detail::MilesToGridUnits(radius);
  const TGLongRect rect(Offset(x, -d), Offset(y, -d), Offset(x, d), Offset(y, d));
  for (uint32_t code : kLevelCodes) SetRegionMinor(code, rect);
}

void RGNInfo::SetRegionMinor(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const TGLongRect rect(x1, y1, x2, y2);
  for (uint32_t code : kLevelCodes) SetRegionMinor(code, rect);
}

void RGNInfo::SetRegionMinor(uint32_t levelCode, TGLongRect rect) {
  GridManager* manager = Grid_GetManager();
  GridSystem* system = manager ? manager->Level(levelCode) : nullptr;
  const uint8_t l = GetGridLevel(levelCode);
  if (!system) return;
  GridVector grids;
  system->GetGridsInRect(rect, grids);
  if (!masks_[l]) {
    // No region file: words of its own, one per grid of the catalogue, in no
    // region until the minor bit is written below.
    GridVector all;
    const int32_t n = system->GetFathomedGrids(all);
    count_[l] = n > 0 ? static_cast<uint32_t>(n) : 0;
    masks_[l] = static_cast<uint32_t*>(custom_malloc(count_[l] * 4u, "SetRegionMinor", false));
    for (uint32_t i = 0; i < count_[l]; ++i) masks_[l][i] = 0;
  }
  for (uint32_t i = 0; i < count_[l]; ++i) masks_[l][i] &= ~GRID_REGION_MINOR;
  for (int32_t g = 0; g < grids.Count(); ++g) {
    const int32_t i = manager->HashGetIndex(grids.Items()[g]);
    if (i >= 0 && static_cast<uint32_t>(i) < count_[l]) masks_[l][i] = GRID_REGION_MINOR;
  }
  SetRegionAnd(l, GRID_REGION_MINOR);
}
