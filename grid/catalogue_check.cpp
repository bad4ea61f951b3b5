// The check of a level's catalogue bytes (grid/catalogue_check.h), through
// the grid library's own readers of the two files.
#include "grid/catalogue_check.h"

#include <cstring>

#include "grid/internal/level_bytes.h"
#include "grid/internal/quad_tree.h"

namespace mapgrid {

namespace {

// The grid identifiers of the tree `qd` in catalogue order; false when it
// is not one whole tree.  The whole-tree walk takes exactly the trees that
// end within their bytes; it must end at the last one.
bool TreeGrids(const std::vector<unsigned char>& qd, uint32_t levelCode, std::vector<uint32_t>& grids) {
  const uint32_t level = levelCode & GRID_LEVEL_MASK;
  if (qd.empty() || qd.size() > detail::kMaxNodes) return false;
  const uint32_t length = static_cast<uint32_t>(qd.size());
  std::vector<unsigned char> bytes(qd.size() + detail::kQuadTreePadding, 0xFF);
  std::memcpy(bytes.data(), qd.data(), qd.size());
  detail::WholeTree whole;
  if (!detail::ScanWholeTree(bytes.data(), length, &whole) || whole.stop != length || whole.gridCount < 0) return false;
  std::vector<uint32_t> nodes(size_t{length} + 4);
  grids.assign(static_cast<size_t>(whole.gridCount) + 8, 0);
  if (!detail::WalkWholeTree(bytes.data(), length, level, nodes.data(), grids.data(), &whole)) return false;
  grids.resize(static_cast<size_t>(whole.gridCount));
  return true;
}

}  // namespace

LevelCatalogue Grid_CheckLevelCatalogue(const std::vector<unsigned char>& qd, const std::vector<unsigned char>& hsh,
                                        uint32_t levelCode) {
  LevelCatalogue result;
  std::vector<uint32_t> grids;
  if (!TreeGrids(qd, levelCode, grids)) {
    result.fault = CatalogueFault::kTree;
    return result;
  }
  result.grids = std::move(grids);
  const std::vector<uint32_t>& tree = result.grids;

  // The hash table: N entries, each grid at its own index.
  const uint32_t slotCount = detail::HashSlotCount(static_cast<long>(hsh.size()));
  if (slotCount == 0 || hsh.size() % sizeof(GridHashSlot) != 0) {
    result.fault = CatalogueFault::kHash;
    return result;
  }
  std::vector<GridHashSlot> slots(slotCount);
  std::memcpy(slots.data(), hsh.data(), hsh.size());
  detail::HashSlotsFromBytes(slots.data(), slotCount, static_cast<uint32_t>(hsh.size()));
  size_t filled = 0;
  for (const GridHashSlot& slot : slots) filled += slot.index >= 0;
  bool fits = filled == tree.size();
  for (size_t i = 0; fits && i < tree.size(); ++i)
    fits = detail::HashLookup(slots.data(), slotCount, tree[i]) == static_cast<int32_t>(i);
  if (!fits) result.fault = CatalogueFault::kHash;
  return result;
}

std::vector<unsigned char> Grid_HashFileOfTree(const std::vector<unsigned char>& qd, uint32_t levelCode) {
  std::vector<uint32_t> grids;
  if (!TreeGrids(qd, levelCode, grids) || grids.size() > INT32_MAX / 2) return {};
  uint32_t count = 0;
  long collisions = 0;
  const HeapBlock<GridHashSlot> slots =
      detail::HashBuildTable(grids.data(), static_cast<int32_t>(grids.size()), &count, &collisions);
  return detail::HashSlotsToBytes(slots.get(), count);
}

}  // namespace mapgrid
