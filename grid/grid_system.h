// GridSystem: one level of a grid directory, with its catalogue and its quad
// tree.
//
// Catalogue.  The level's grids in depth-first leaf order of its quad tree;
// a grid's position in that list is its catalogue index, the key of every
// per-level array (store indexes, region masks).  The <level>.hsh file maps
// a grid number to its catalogue index: a bare sequence of 8-byte
// little-endian slots (key = grid number, 0xFFFFFFFF when empty; index =
// catalogue index, negative when empty), no header, slot count = file length
// / 8.  Key k has its home slot at k modulo the slot count and sits in the
// first slot at or after it (wrapping to slot 0) that was empty when it was
// entered.  A lookup visits each slot at most once, so a damaged table
// without an empty slot still answers.
//
// Quad tree.  The <level>.qd file holds one byte per node in depth-first
// pre-order (a node, then the subtrees of its present children in quadrant
// order 0-3).  Bits 0-3 of a byte tell which children are present; a byte 0
// is a leaf, i.e. a grid; a non-zero byte without bits 0-3 is a node without
// children that holds no grid.  In memory each node is one 32-bit word:
//
//   leaf:      0
//   internal:  bits 28-31  the byte's bits 4-7 (never read)
//              bits 24-27  child mask (the byte's bits 0-3)
//              bits  0-23  index of the first present child (for a node
//                          without children: the next index handed out)
//
// The present children of a node sit at consecutive indexes in quadrant
// order, so the child in quadrant q is at first + (number of present
// quadrants below q).  Indexes are handed out while reading: each internal
// node takes as many consecutive indexes as it has children, starting at 1
// (the root is 0).  The 24-bit first-child index limits a tree to 16777216
// nodes.
//
// Quadrants of a rectangle r split it at mx = (left + right) / 2 and
// my = (bottom + top) / 2: 0 north-west (left..mx, my..top), 1 south-west
// (left..mx, bottom..my), 2 north-east (mx..right, my..top), 3 south-east
// (mx..right, bottom..my).  A point lies in r when left <= x < right and
// bottom < y <= top: the west and north edges belong to r, the east and
// south edges do not, so a point on a middle line belongs to the eastern or
// southern quadrants.  Two rectangles overlap only when they share more than
// an edge or a corner.  The root rectangle is the manager's bounding
// rectangle, copied when the level is built.
//
// Damaged files.  A .qd file that ends before its tree does stops the
// reading at its end: nodes never read keep the word 0 and behave as leaves,
// but they are not in the catalogue.  Reading also stops at the first node
// whose index lies beyond the node array (a file that declares more children
// than it has bytes) or whose children would need a first-child index beyond
// 24 bits (more than 16777216 nodes); such a node stays 0.  Bytes past the
// 16777216th are not read.  The queries read a child index beyond the array
// as a leaf.  A tree deeper than 14 prints "Too many depths!" to standard
// output and ends the process with status -1 (255), while the level loads.
//
// A level is read once, at construction; afterwards only HashCreateTable
// changes it.  A tree that ends within its .qd bytes (the common case: no
// damage, not too deep) is checked at construction and its node words and
// catalogue are filled in on the first call that needs them, once, under the
// level's own lock; the bytes are held until then.  The hash table needs no
// tree, so lookups never wait for it.  Lookups and queries only read
// otherwise, so any number of threads may use one level at a time.  The reference count is a plain counter: AddRef
// and Release on one level from several threads need outside serialisation.
#pragma once

#include <atomic>
#include <cstdint>

#include "baseutil/annotated_mutex.h"
#include "baseutil/export.h"
#include "baseutil/geometry.h"
#include "grid/grid_id.h"
#include "grid/grid_vector.h"

class GridManager;

// One slot of a level's hash table, as in the .hsh file.
struct GridHashSlot {
  uint32_t key;   // grid number; 0xFFFFFFFF when empty
  int32_t index;  // catalogue index; negative when empty
};
static_assert(sizeof(GridHashSlot) == 8, "a .hsh slot is 8 bytes");

class MAPGRID_API GridSystem {
 public:
  // Loads the level `level` (only its top four bits are kept) of the grid
  // directory `directory`: reads <dir>/<LEVEL>.hsh, then builds the tree and
  // the catalogue from <dir>/<LEVEL>.qd (LEVEL in eight upper-case hex
  // digits; a whole tree is checked here and its words and catalogue filled
  // in on first use).  A missing directory or file leaves that part empty,
  // as does a file name that would not fit MAX_PATH_LEN.  The
  // reference count starts at 1.  Ends the process when memory for the node
  // array or the hash table runs out, when the tree is deeper than 14, or
  // when a file that is there cannot be opened or read whole ("Could not
  // read '<path>'").
  GridSystem(GridManager& manager, const char* directory, uint32_t level);
  GridSystem(const GridSystem&) = delete;
  GridSystem& operator=(const GridSystem&) = delete;

  // Add or drop one reference; both return the new count.  The Release that
  // reaches 0 destroys the level (and returns 0).
  uint32_t AddRef();
  uint32_t Release();

  // The level identifier (0x00000000, 0x10000000, 0x20000000 or 0x40000000).
  uint32_t Level() const { return level_; }
  // Makes `grids` a view of the catalogue list (no copy) and returns the
  // grid count.  The view is valid while the level lives; Add on it fails.
  int32_t GetFathomedGrids(GridVector& grids);

  // The catalogue index of the grid `id` (its level nibble is ignored), or
  // -1 when it is not in the table or the level has no table.
  int32_t HashGetIndex(uint32_t id) const;

  // Builds a hash table of 2N + 1 slots for the N grids of the catalogue,
  // keeps it in place of the current one, and writes it to `path` (a file
  // that cannot be created is skipped).  Prints "Hash table '<path>'
  // created.  <n> collisions." to standard output, n counting probe steps.
  void HashCreateTable(const char* path);

  // The node array, for inspection: NodeCount() words; NodeWord(i) is 0 for
  // an index beyond the array.
  uint32_t NodeCount() const { return nodeCount_; }
  uint32_t NodeWord(uint32_t index) const;
  // The number of slots of the hash table (0 without one).
  uint32_t SlotCount() const { return slotCount_; }

  // --- Quad-tree queries --------------------------------------------------

  // The grid that holds the point, or 0xFFFFFFFF: no tree, a point outside
  // the root rectangle, or a point in a quadrant that its node lacks (the
  // descent ends at a node that is not a grid).
  uint32_t GetGrid(int32_t x, int32_t y) const;

  // The rectangle of grid `id`: A = (left, bottom), B = (right, top),
  // normalised.  false, with rect unchanged, when there is no tree, when the
  // path of id runs into a quadrant that its node lacks, or when id has bits
  // set beyond the depth of the leaf its path reaches.  The level nibble of
  // id is not examined.
  bool GetGridRect(uint32_t id, TGLongRect& rect) const;

  // Empties `grids` (it becomes owning) and fills it with the grids that
  // overlap the rectangle with corners (x1, y1) and (x2, y2), given in either
  // order, in catalogue order; returns their number.  Grids that only touch
  // the rectangle along an edge or at a corner are not included.
  int32_t GetGridsInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GridVector& grids) const;
  // The same with the corners (rect.A.x, rect.A.y) and (rect.B.x, rect.B.y).
  int32_t GetGridsInRect(const TGLongRect& rect, GridVector& grids) const;

 private:
  // The private members stay inside the library, where they can be inlined.
#define MAPGRID_GRID_PRIVATE __attribute__((visibility("hidden")))
  MAPGRID_GRID_PRIVATE ~GridSystem();  // through Release()

  // Loading.
  MAPGRID_GRID_PRIVATE void HashReadTable(const char* path);
  MAPGRID_GRID_PRIVATE uint32_t HashValue(uint32_t id) const;
  MAPGRID_GRID_PRIVATE void BuildQuadTree(const char* path);
  // Fills in the node words and the catalogue of a tree whose reading was
  // put off, once; every member that reads them calls it first.
  MAPGRID_GRID_PRIVATE void ReadTree() const {
    if (!treeRead_.load(std::memory_order_acquire)) ReadPendingTree();
  }
  MAPGRID_GRID_PRIVATE void ReadPendingTree() const;
  [[noreturn]] MAPGRID_GRID_PRIVATE static void TooDeep();
  MAPGRID_GRID_PRIVATE static uint32_t AddQuadToID(int quadrant, uint8_t depth, uint32_t id);

  // Tree walking (after ReadTree).
  MAPGRID_GRID_PRIVATE uint32_t WordAt(uint32_t index) const { return index < nodeCount_ ? nodes_[index] : 0; }
  MAPGRID_GRID_PRIVATE uint32_t ChildWord(uint32_t node, int quadrant) const;
  MAPGRID_GRID_PRIVATE void AddGrids(const QuadRect& query, uint32_t node, const QuadRect& r, uint32_t id,
                                     uint8_t depth, GridVector& grids) const;
  MAPGRID_GRID_PRIVATE void AddLowestGrids(uint32_t node, uint32_t id, uint8_t depth, GridVector& grids) const;
#undef MAPGRID_GRID_PRIVATE

  // The manager that created the level.  Not handed out: levels are shared
  // by copied managers and may outlive the one that created them.
  [[maybe_unused]] GridManager* manager_;
  uint32_t level_;
  uint32_t* nodes_ = nullptr;
  uint32_t nodeCount_ = 0;
  uint32_t* catalogue_ = nullptr;
  int32_t gridCount_ = 0;
  GridHashSlot* slots_ = nullptr;
  uint32_t slotCount_ = 0;
  uint32_t references_ = 1;
  QuadRect root_;
  // The .qd bytes of a tree not read yet (null once read, or when the tree
  // was read at construction), and whether the tree is read.
  mutable mapgrid::Mutex treeLock_;
  mutable unsigned char* treeBytes_ MAPGRID_GUARDED_BY(treeLock_) = nullptr;
  mutable std::atomic<bool> treeRead_{true};
};
