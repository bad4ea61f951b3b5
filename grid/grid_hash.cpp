// GridSystem: the level's hash table, which maps a grid number to its
// catalogue index (the .hsh layout is at the top of grid/grid_system.h).
//
// In memory the table is the file's slot array as it stands; on a
// little-endian host that is the file's bytes, elsewhere each field is
// turned around after reading and before writing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "baseutil/file_access.h"
#include "baseutil/little_endian.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/grid_system.h"
#include "grid/internal/level_bytes.h"

namespace {

static_assert(offsetof(GridHashSlot, key) == 0 && offsetof(GridHashSlot, index) == 4, ".hsh slot layout");

// The slot array and the file's bytes are the same on a little-endian host;
// elsewhere this turns every field around (in either direction).
void SwapSlotsIfNeeded(GridHashSlot* slots, uint32_t count) {
  static_assert(sizeof(GridHashSlot) == 8, "a .hsh slot is two 32-bit words");
  mapgrid::detail::LittleWordsToHost(reinterpret_cast<uint32_t*>(slots), size_t{count} * 2);
}

}  // namespace

namespace mapgrid::detail {

void HashSlotsFromBytes(GridHashSlot* slots, uint32_t count, uint32_t bytesRead) {
  const uint32_t size = count * 8u;
  if (bytesRead < size) std::memset(reinterpret_cast<unsigned char*>(slots) + bytesRead, 0xFF, size - bytesRead);
  SwapSlotsIfNeeded(slots, count);
}

HeapBlock<GridHashSlot> HashBuildTable(const uint32_t* catalogue, int32_t n, uint32_t* slotCount, long* collisions) {
  uint32_t count = 2 * static_cast<uint32_t>(n > 0 ? n : 0);
  if (count % 2 == 0) count += 1;
  HeapBlock<GridHashSlot> slots(static_cast<GridHashSlot*>(custom_malloc(count * 8u, "GridSystem hash table", false)));
  GridHashSlot* table = slots.get();
  std::memset(table, 0xFF, count * 8u);
  long steps = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t key = catalogue[i] & GRID_NUMBER_MASK;
    uint32_t s = key % count;
    while (table[s].index >= 0) {
      ++steps;
      if (++s == count) s = 0;
    }
    table[s].key = key;
    table[s].index = i;
  }
  *slotCount = count;
  *collisions = steps;
  return slots;
}

std::vector<unsigned char> HashSlotsToBytes(const GridHashSlot* slots, uint32_t count) {
  std::vector<unsigned char> bytes(size_t{count} * 8u);
  if (count == 0) return bytes;
  std::memcpy(bytes.data(), slots, bytes.size());
  SwapSlotsIfNeeded(reinterpret_cast<GridHashSlot*>(bytes.data()), count);
  return bytes;
}

}  // namespace mapgrid::detail

void GridSystem::HashReadTable(const char* path) {
  FileHandle stream(FileOpen(path, eRead, eBinary));
  if (!stream) {
    if (mapgrid::detail::LevelFileIsThere(path)) mapgrid::detail::LevelFileUnreadable(path);
    return;
  }
  const uint32_t count = mapgrid::detail::HashSlotCount(FileLength(stream.get()));
  if (count == 0) return;
  auto* slots = static_cast<GridHashSlot*>(custom_malloc(count * 8u, "GridSystem hash table", true));
  if (!slots) {
    MessageScreen("Error!  Out of memory!  (GridMgr 2)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    return;
  }
  const int got = FileRead(stream.get(), slots, count * 8u, 1);
  if (got != static_cast<int>(count * 8u)) mapgrid::detail::LevelFileUnreadable(path);
  mapgrid::detail::HashSlotsFromBytes(slots, count, count * 8u);
  slots_ = slots;
  slotCount_ = count;
}

uint32_t GridSystem::HashValue(uint32_t id) const { return (id & GRID_NUMBER_MASK) % slotCount_; }

int32_t GridSystem::HashGetIndex(uint32_t id) const { return mapgrid::detail::HashLookup(slots_, slotCount_, id); }

void GridSystem::HashCreateTable(const char* path) {
  ReadTree();
  long collisions = 0;
  uint32_t count = 0;
  HeapBlock<GridHashSlot> slots = mapgrid::detail::HashBuildTable(catalogue_, gridCount_, &count, &collisions);
  custom_free(slots_);
  slots_ = slots.release();
  slotCount_ = count;

  if (FileHandle stream{FileOpen(path, eWrite, eBinary)}) {
    const std::vector<unsigned char> bytes = mapgrid::detail::HashSlotsToBytes(slots_, slotCount_);
    FileWrite(stream.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::printf("Hash table '%s' created.  %ld collisions.\n", path ? path : "", collisions);
}
