// Checks of grid data blocks (see block_check.h).
#include "tools/gridtool/block_check.h"

#include "grid/internal/little_endian.h"
#include "tools/gridwrite/grid_block.h"

namespace mapgrid::gridtool {

std::string CheckBlock(const unsigned char* block, uint32_t size) {
  using mapgrid::detail::Load32;
  if (size < 16) return "block of " + std::to_string(size) + " bytes is shorter than its header";
  const uint32_t version = Load32(block + 8), tables = Load32(block + 12);
  if (version != 2) return "block version " + std::to_string(version) + ", not 2";
  if (tables > (size - 16) / 12) return std::to_string(tables) + " table descriptors do not fit the block";
  uint64_t at = 16 + 12ull * tables;
  for (uint32_t t = 0; t < tables; ++t) {
    const unsigned char* d = block + 16 + 12 * t;
    const uint32_t id = Load32(d), count = Load32(d + 4), length = Load32(d + 8);
    if (id == 0) continue;  // skipped by the parse, takes no bytes
    const std::string table = "table " + std::to_string(id);
    if (id > 26) return table + ": no such table";
    const uint32_t expected = gridwrite::TableRecordLength(id);
    if (count && length != expected)
      return table + ": records of " + std::to_string(length) + " bytes, not " + std::to_string(expected);
    const uint64_t bytes = uint64_t{count} * length;
    if (at + bytes > size) return table + ": records run past the end of the block";
    if (gridwrite::TableIsKeyed(id) && count) {
      uint32_t previous = 0;
      for (uint32_t r = 0; r < count; ++r) {
        const unsigned char* record = block + at + uint64_t{r} * length;
        const uint32_t key = record[0] | uint32_t{record[1]} << 8;
        if (key < previous) return table + ": keys not in ascending order";
        previous = key;
      }
    }
    at += bytes + (4 - bytes % 4) % 4;
    if (at > size) return table + ": fill bytes run past the end of the block";
  }
  return "";
}

}  // namespace mapgrid::gridtool
