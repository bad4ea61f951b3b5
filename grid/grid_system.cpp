// GridSystem: loading one level (its hash table, quad tree and catalogue)
// and its reference count.  The layouts and rules are at the top of
// grid/grid_system.h; the hash table is in grid_hash.cpp and the queries in
// quad_tree.cpp.
#include "grid/grid_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/grid_manager.h"
#include "grid/internal/level_files.h"

namespace {

// The first-child index has 24 bits, which is also the most nodes a tree can
// have: bytes of a .qd file past this many are never read.
constexpr uint32_t kMaxNodes = 1u << 24;
constexpr uint32_t kFirstChildMask = kMaxNodes - 1;

int ChildCount(unsigned char b) { return __builtin_popcount(b & 0x0F); }

}  // namespace

GridSystem::GridSystem(GridManager& manager, const char* directory, uint32_t level)
    : manager_(&manager), level_(level & GRID_LEVEL_MASK), root_(manager.GetBoundingRect()) {
  char dir[MAX_PATH_LEN];
  std::snprintf(dir, sizeof dir, "%s", directory ? directory : "");
  FileAppendSlash(dir);
  if (!FileDoesDirExist(dir)) return;

  char path[MAX_PATH_LEN];
  if (mapgrid::detail::LevelFileName(path, dir, level_, "hsh")) HashReadTable(path);
  // For a table of 2N + 1 slots this is N + 1: the catalogue list reaches its
  // full size in one allocation.  Without a table it grows one by one.
  growthStep_ = static_cast<int32_t>((slotCount_ + 2) / 2);
  if (mapgrid::detail::LevelFileName(path, dir, level_, "qd")) BuildQuadTree(path);
}

GridSystem::~GridSystem() {
  custom_free(catalogue_);
  custom_free(slots_);
  custom_free(nodes_);
}

uint32_t GridSystem::AddRef() { return ++references_; }

uint32_t GridSystem::Release() {
  if (--references_ == 0) {
    delete this;
    return 0;
  }
  return references_;
}

int32_t GridSystem::GetFathomedGrids(GridVector& grids) {
  grids.Attach(catalogue_, gridCount_);
  return gridCount_;
}

void GridSystem::BuildQuadTree(const char* path) {
  FILE* stream = FileOpen(path, eRead, eBinary);
  if (!stream) return;
  long length = FileLength(stream);
  uint32_t wanted = length <= 0 ? 0 : length > static_cast<long>(kMaxNodes) ? kMaxNodes : static_cast<uint32_t>(length);
  unsigned char* bytes = nullptr;
  uint32_t got = 0;
  if (wanted > 0) {
    bytes = static_cast<unsigned char*>(custom_malloc(wanted, "GridSystem quad tree", false));
    got = static_cast<uint32_t>(FileRead(stream, bytes, wanted, 1));
  }
  FileClose(stream);
  if (got == 0) {
    custom_free(bytes);
    return;
  }

  nodes_ = static_cast<uint32_t*>(custom_malloc(got * sizeof(uint32_t), "GridSystem nodes", true));
  if (!nodes_) {
    MessageScreen("Error!  Out of memory!  (GridMgr 1)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    custom_free(bytes);
    return;
  }
  std::memset(nodes_, 0, got * sizeof(uint32_t));
  nodeCount_ = got;

  uint32_t position = 0;
  uint32_t nextFree = 1;
  AddToQuadTree(bytes, level_, 0, position, 0, nextFree, got);
  custom_free(bytes);
}

// Reads the node at `position` into the word at `index`, then its subtree.
// Setting position to length stops the whole reading.
void GridSystem::AddToQuadTree(const unsigned char* bytes, uint32_t id, uint8_t depth, uint32_t& position,
                               uint32_t index, uint32_t& nextFree, uint32_t length) {
  if (position >= length) return;
  // A file that declares more children than it has bytes: the node has no
  // room in the array.
  if (index >= nodeCount_) {
    position = length;
    return;
  }
  const unsigned char b = bytes[position];
  ++position;
  ++depth;
  if (b == 0) {
    AppendToCatalogue(id);
    return;
  }
  const uint32_t first = nextFree;
  // More than 16777216 nodes: the first-child index would not fit.
  if (first > kFirstChildMask) {
    position = length;
    return;
  }
  nodes_[index] = (static_cast<uint32_t>(b) << 24) | first;
  nextFree += ChildCount(b);

  uint32_t child = first;
  for (int q = 0; q < 4; ++q) {
    if (!(b & (1 << q))) continue;
    AddToQuadTree(bytes, AddQuadToID(q, depth, id), depth, position, child, nextFree, length);
    ++child;
  }
}

void GridSystem::AppendToCatalogue(uint32_t id) {
  if (gridCount_ == gridCapacity_) {
    // A level never has more grids than nodes, which bounds the growth that a
    // large hash file asks for.
    int64_t grown = static_cast<int64_t>(gridCapacity_) + growthStep_;
    if (grown > static_cast<int64_t>(nodeCount_)) grown = nodeCount_;
    if (grown <= gridCapacity_) grown = gridCapacity_ + 1;
    catalogue_ = static_cast<uint32_t*>(custom_realloc(
        catalogue_, static_cast<unsigned>(grown) * sizeof(uint32_t), "GridSystem catalogue", false));
    gridCapacity_ = static_cast<int32_t>(grown);
  }
  catalogue_[gridCount_++] = id;
}

uint32_t GridSystem::AddQuadToID(int quadrant, uint8_t depth, uint32_t id) {
  if (depth > GRID_MAX_DEPTH) {
    std::printf("Too many depths!\n");
    // A failure status: the level could not be loaded.
    std::exit(-1);
  }
  return id + (static_cast<uint32_t>(quadrant) << (2 * depth - 2));
}
