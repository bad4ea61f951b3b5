// The .hsh table on any bytes, in two ways.
//
// As a table file: every lookup ends within one round of the table, and an
// index it answers is held by a slot with that key.  As a catalogue (the
// bytes as little-endian grid identifiers): the table HashBuildTable makes
// has 2N + 1 slots, finds every grid at its first catalogue position and
// answers -1 for numbers that are not in the catalogue, each lookup within
// one round.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "baseutil/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "grid/internal/level_bytes.h"

using mapgrid::detail::HashLookup;

namespace {

void CheckTableFile(const uint8_t* data, size_t size) {
  const uint32_t count = mapgrid::detail::HashSlotCount(static_cast<long>(size));
  std::vector<GridHashSlot> slots(count);
  if (count) std::memcpy(slots.data(), data, count * 8u);
  mapgrid::detail::HashSlotsFromBytes(slots.data(), count, count * 8u);

  auto lookup = [&](uint32_t id) {
    uint32_t probes = 0;
    const int32_t index = HashLookup(count ? slots.data() : nullptr, count, id, &probes);
    FUZZ_CHECK(probes <= count);
    if (index >= 0) {
      bool held = false;
      for (const GridHashSlot& s : slots) held |= s.key == (id & GRID_NUMBER_MASK) && s.index == index;
      FUZZ_CHECK(held);
    }
  };
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    lookup(slots[i].key);
    lookup(slots[i].key + 1);
    lookup(slots[i].key | 0x40000000u);
  }
  lookup(0);
  lookup(0xFFFFFFFFu);
}

void CheckBuiltTable(const uint8_t* data, size_t size) {
  const int32_t n = static_cast<int32_t>(size / 4);
  std::vector<uint32_t> catalogue(static_cast<size_t>(n));
  std::unordered_map<uint32_t, int32_t> first;  // grid number -> first position
  for (int32_t i = 0; i < n; ++i) {
    catalogue[i] = mapgrid::detail::Load32(data + 4 * i);
    first.emplace(catalogue[i] & GRID_NUMBER_MASK, i);
  }
  uint32_t count = 0;
  long collisions = 0;
  HeapBlock<GridHashSlot> table = mapgrid::detail::HashBuildTable(catalogue.data(), n, &count, &collisions);
  FUZZ_CHECK(count == 2u * static_cast<uint32_t>(n) + 1);
  FUZZ_CHECK(collisions >= 0);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t probes = 0;
    FUZZ_CHECK(HashLookup(table.get(), count, catalogue[i], &probes) == first[catalogue[i] & GRID_NUMBER_MASK]);
    FUZZ_CHECK(probes <= count);
    const uint32_t other = (catalogue[i] + 1) & GRID_NUMBER_MASK;
    if (!first.count(other)) {
      FUZZ_CHECK(HashLookup(table.get(), count, other, &probes) == -1);
      FUZZ_CHECK(probes <= count);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckTableFile(data, size);
  CheckBuiltTable(data, size);
  return 0;
}
