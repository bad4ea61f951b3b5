// The four-level grid directory of the grid net's tests (see grid_world.h).
#include "testsupport/grid_world.h"

#include <cstring>

#include "baseutil/little_endian.h"
#include "baseutil/memory.h"
#include "grid/grid_id.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"

namespace mapgrid::test {

namespace {

uint32_t LE32(const std::string& b, size_t at) { return mapgrid::detail::Load32(b.data() + at); }

// A block whose one table is noise, so that deflate cannot shrink it.
std::string Incompressible(uint32_t gridNumber) {
  std::string noise(6000, '\0');
  uint32_t s = 12345;
  for (char& c : noise) {
    s = s * 1103515245u + 12345u;
    c = static_cast<char>(s >> 23);
  }
  return GridBlock(4, gridNumber, {{20, 1, noise}});
}

}  // namespace

uint32_t WorldSecondLevelMask(uint32_t i) { return i == 1 ? 0 : (1u << (i % 4)) | (i % 7 == 0 ? 0x100u : 0u); }

const std::string& GridWorld::Block(int l, size_t index) const {
  const WorldLevel& level = levels[l];
  if (!level.agd.empty() && !level.agd[index].empty()) return level.agd[index];
  static const std::string none;
  return level.cgd.empty() ? none : level.cgd[index];
}

uint32_t GridWorld::Mask(int l, size_t index, uint32_t override) const {
  const WorldLevel& level = levels[l];
  return level.masks.empty() ? override : level.masks[index];
}

GridWorld WriteGridWorld(const std::string& dir) {
  GridWorld world;
  const std::string trees[4] = {QdBytes("0F 00 00 00 00"), QuadTreeWithGrids(20), QuadTreeWithGrids(7),
                                QuadTreeWithGrids(16)};
  for (int l = 0; l < 4; ++l) {
    WorldLevel& level = world.levels[l];
    level.code = GRID_LEVEL_IDS[l];
    level.ids = WriteGridLevel(dir, level.code, trees[l]);
    const uint8_t nibble = static_cast<uint8_t>(level.code >> 28);
    const size_t n = level.ids.size();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t number = GetGridNumber(level.ids[i]);
      const uint32_t size = 600 + 150 * static_cast<uint32_t>(i % 5);
      switch (l) {
        case 0:
          level.agd.push_back(SampleGridBlock(nibble, number, 1, size));
          break;
        case 1:
          level.cgd.push_back(i % 5 == 4 ? "" : SampleGridBlock(nibble, number, 2, size));
          level.masks.push_back(WorldSecondLevelMask(static_cast<uint32_t>(i)));
          break;
        case 2:
          level.agd.push_back(i % 2 == 0 ? SampleGridBlock(nibble, number, 3, size) : "");
          level.cgd.push_back(SampleGridBlock(nibble, number, 4, size));
          level.masks.push_back(0xFFFFFFFF);
          break;
        default:
          level.cgd.push_back(i == 3 ? Incompressible(number) : SampleGridBlock(nibble, number, 5, size));
          break;
      }
    }
    if (l == 0) level.masks = {1, 2, 0, 3};
    if (!level.agd.empty()) WriteAgdStore(dir, level.code, level.agd);
    if (!level.cgd.empty()) WriteCgdStore(dir, level.code, level.cgd);
    if (!level.masks.empty()) WriteRegionFile(dir, level.code, level.masks);
  }
  WriteVersionFile(dir, "1.0");
  return world;
}

GridHeader ParsedBlock(uint32_t id, const std::string& bytes, uint32_t spare) {
  const uint32_t size = static_cast<uint32_t>(bytes.size()) + spare;
  void* block = custom_malloc(size, "test block", false);
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return GridHeader(new GridHeaderData(id, block, size));
}

std::vector<ParsedTable> ModelTables(const std::string& bytes) {
  std::vector<ParsedTable> tables;
  if (bytes.size() < 16) return tables;
  const uint32_t n = LE32(bytes, 12);
  uint32_t offset = 16 + 12 * n;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t id = LE32(bytes, 16 + 12 * t), count = LE32(bytes, 20 + 12 * t), length = LE32(bytes, 24 + 12 * t);
    tables.push_back({id, offset, count});
    offset += count * length + (4 - count * length % 4) % 4;
  }
  return tables;
}

std::vector<int32_t> ModelSparseIndex(const std::string& bytes, const ParsedTable& table) {
  std::vector<int32_t> index;
  const uint32_t length = TableRecordLength(table.id);
  for (uint32_t i = 0; i < table.count; ++i) {
    const size_t at = table.offset + size_t{i} * length;
    const uint16_t key = mapgrid::detail::Load16(bytes.data() + at);
    if (index.size() <= key) index.resize(size_t{key} + 1, -1);
    index[key] = static_cast<int32_t>(i);
  }
  return index;
}

}  // namespace mapgrid::test
