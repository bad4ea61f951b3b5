// The parsers of a level's catalogue files, on bytes: the .qd quad tree and
// the .hsh hash table (layouts at the top of grid/grid_system.h).
// GridSystem reads the files and hands their bytes to these; the fuzz
// targets call them directly.  Internal to the grid library.
#pragma once

#include <cstdint>
#include <vector>

#include "baseutil/memory.h"
#include "grid/grid_system.h"

namespace mapgrid::detail {

// A level file that is there (not a directory) but could not be opened or
// read whole ends the process with "Could not read '<path>'": loading it as
// missing or cut short would serve a wrong catalogue without a word.
[[noreturn]] void LevelFileUnreadable(const char* path);
// Whether a file that did not open is there all the same.
bool LevelFileIsThere(const char* path);

// --- .qd ------------------------------------------------------------------

// Bytes the quad-tree walk needs after the last byte of the tree: it looks at
// 64 bytes at a time, and 64 more ahead, and it marks the end with bytes
// that are not 0.
constexpr uint32_t kQuadTreePadding = 128;

// A level's tree and catalogue as read from its .qd bytes.
struct QuadTreeLoad {
  HeapBlock<uint32_t> nodes;      // nodeCount node words (null when 0)
  uint32_t nodeCount = 0;         // one per byte, at most kMaxNodes
  HeapBlock<uint32_t> catalogue;  // gridCount grid identifiers (null when 0)
  int32_t gridCount = 0;
  uint32_t stop = 0;              // bytes read when the reading ended
  bool tooDeep = false;           // a node deeper than 14 has children
};

// Reads the tree in the `length` bytes at `bytes` for the level identifier
// `level` (its top four bits): node words, catalogue in depth-first leaf
// order, and where the reading stopped (see "Damaged files" in
// grid/grid_system.h).  Only the first kMaxNodes bytes are read.  `bytes`
// must have kQuadTreePadding bytes after the tree's that the walk may
// overwrite.  With tooDeep set the rest of the result means nothing: the
// level cannot be loaded.  Ends the process when the node array cannot be
// allocated ("Error!  Out of memory!  (GridMgr 1)").
QuadTreeLoad LoadQuadTree(unsigned char* bytes, uint32_t length, uint32_t level);

// A tree that ends within its bytes: every node it reads has its index in
// the array, no first-child index passes 24 bits and no node at depth 14 has
// children.  Such a tree reads the same whatever follows it, and its
// reading cannot fail.
struct WholeTree {
  uint32_t stop = 0;      // its bytes, from the first
  int32_t gridCount = 0;  // its leaves
};

// Whether the `length` bytes at `bytes` (at most kMaxNodes, with
// kQuadTreePadding bytes after them that are not 0) start with a whole
// tree, and its size.  Writes nothing and allocates nothing: the level's
// load checks its tree with it and reads the tree on first use.
bool ScanWholeTree(const unsigned char* bytes, uint32_t length, WholeTree* shape);
// The same check with the portable code alone, whatever vector and bit-count
// instructions the processor has: ScanWholeTree must give its verdict and
// shape on every input.
bool ScanWholeTreePortable(const unsigned char* bytes, uint32_t length, WholeTree* shape);

// Reads a whole tree: the `length` node words into `nodes` (room for
// length + 4) and the grids into `grids` (room for its grid count + 8), as
// LoadQuadTree would.  false, with the arrays holding anything, for bytes
// that ScanWholeTree does not take.
bool WalkWholeTree(const unsigned char* bytes, uint32_t length, uint32_t level, uint32_t* nodes, uint32_t* grids,
                   WholeTree* shape);

// --- .hsh -----------------------------------------------------------------

// The number of slots of a .hsh file of `length` bytes: length / 8, and 0
// for a file shorter than one slot or too large for the 32-bit allocator
// (such a table is treated as absent).
inline uint32_t HashSlotCount(long length) {
  if (length < static_cast<long>(sizeof(GridHashSlot)) || length / 8 > static_cast<long>(UINT32_MAX / 8)) return 0;
  return static_cast<uint32_t>(length / 8);
}

// Turns the `count` slots whose first `bytesRead` bytes were read from a
// .hsh file into the slot array: the slots the read did not reach become
// empty, and each field gets the host's byte order.
void HashSlotsFromBytes(GridHashSlot* slots, uint32_t count, uint32_t bytesRead);

// The catalogue index of the grid `id` (level nibble ignored) in the table
// of `count` slots, or -1.  A lookup visits each slot at most once, so it
// ends on a damaged table without an empty slot; `probes`, when given,
// receives the number of slots visited.
inline int32_t HashLookup(const GridHashSlot* slots, uint32_t count, uint32_t id, uint32_t* probes = nullptr) {
  if (!slots || count == 0) {
    if (probes) *probes = 0;
    return -1;
  }
  const uint32_t key = id & GRID_NUMBER_MASK;
  uint32_t s = key % count;
  for (uint32_t visited = 1; visited <= count; ++visited) {
    const GridHashSlot& slot = slots[s];
    if (slot.index < 0 || slot.key == key) {
      if (probes) *probes = visited;
      return slot.index < 0 ? -1 : slot.index;
    }
    if (++s == count) s = 0;
  }
  if (probes) *probes = count;
  return -1;
}

// A table of 2N + 1 slots for the N grids of `catalogue`, in catalogue
// order with linear probing; *slotCount receives the slot count and
// *collisions the probe steps taken.  Memory is taken with custom_malloc
// (a failure ends the process).
HeapBlock<GridHashSlot> HashBuildTable(const uint32_t* catalogue, int32_t n, uint32_t* slotCount, long* collisions);

// The .hsh bytes of `count` slots (in the host's order in memory).
std::vector<unsigned char> HashSlotsToBytes(const GridHashSlot* slots, uint32_t count);

}  // namespace mapgrid::detail
