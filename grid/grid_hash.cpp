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

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/grid_system.h"
#include "grid/internal/little_endian.h"

namespace {

static_assert(offsetof(GridHashSlot, key) == 0 && offsetof(GridHashSlot, index) == 4, ".hsh slot layout");

// The slot array and the file's bytes are the same on a little-endian host;
// elsewhere this turns every field around (in either direction).
void SwapSlotsIfNeeded(GridHashSlot* slots, uint32_t count) {
  if constexpr (!mapgrid::detail::kHostIsLittleEndian) {
    for (uint32_t i = 0; i < count; ++i) {
      slots[i].key = __builtin_bswap32(slots[i].key);
      slots[i].index = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(slots[i].index)));
    }
  } else {
    (void)slots;
    (void)count;
  }
}

}  // namespace

void GridSystem::HashReadTable(const char* path) {
  FILE* stream = FileOpen(path, eRead, eBinary);
  if (!stream) return;
  const long length = FileLength(stream);
  // The allocator takes a 32-bit size: a larger table (no real level has
  // one) is treated as absent.  A trailing partial slot is ignored.
  if (length < static_cast<long>(sizeof(GridHashSlot)) || length / 8 > static_cast<long>(UINT32_MAX / 8)) {
    FileClose(stream);
    return;
  }
  const uint32_t count = static_cast<uint32_t>(length / 8);
  auto* slots = static_cast<GridHashSlot*>(custom_malloc(count * 8u, "GridSystem hash table", true));
  if (!slots) {
    MessageScreen("Error!  Out of memory!  (GridMgr 2)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    FileClose(stream);
    return;
  }
  const uint32_t got = static_cast<uint32_t>(FileRead(stream, slots, count * 8u, 1));
  FileClose(stream);
  // Slots the read did not reach are empty.
  if (got < count * 8u) std::memset(reinterpret_cast<unsigned char*>(slots) + got, 0xFF, count * 8u - got);
  SwapSlotsIfNeeded(slots, count);
  slots_ = slots;
  slotCount_ = count;
}

uint32_t GridSystem::HashValue(uint32_t id) const { return (id & GRID_NUMBER_MASK) % slotCount_; }

int32_t GridSystem::HashGetIndex(uint32_t id) const {
  if (!slots_ || slotCount_ == 0) return -1;
  const uint32_t key = id & GRID_NUMBER_MASK;
  uint32_t s = HashValue(key);
  // One full round at most: a damaged table may have no empty slot.
  for (uint32_t probes = 0; probes < slotCount_; ++probes) {
    const GridHashSlot& slot = slots_[s];
    if (slot.index < 0) return -1;
    if (slot.key == key) return slot.index;
    if (++s == slotCount_) s = 0;
  }
  return -1;
}

void GridSystem::HashCreateTable(const char* path) {
  uint32_t count = 2 * static_cast<uint32_t>(gridCount_);
  if (count % 2 == 0) count += 1;
  auto* slots = static_cast<GridHashSlot*>(custom_malloc(count * 8u, "GridSystem hash table", false));
  std::memset(slots, 0xFF, count * 8u);
  custom_free(slots_);
  slots_ = slots;
  slotCount_ = count;

  long collisions = 0;
  for (int32_t i = 0; i < gridCount_; ++i) {
    const uint32_t key = catalogue_[i] & GRID_NUMBER_MASK;
    uint32_t s = HashValue(key);
    while (slots_[s].index >= 0) {
      ++collisions;
      if (++s == slotCount_) s = 0;
    }
    slots_[s].key = key;
    slots_[s].index = i;
  }

  if (FILE* stream = FileOpen(path, eWrite, eBinary)) {
    SwapSlotsIfNeeded(slots_, slotCount_);
    FileWrite(stream, slots_, slotCount_ * 8u);
    SwapSlotsIfNeeded(slots_, slotCount_);
    FileClose(stream);
  }
  std::printf("Hash table '%s' created.  %ld collisions.\n", path ? path : "", collisions);
}
