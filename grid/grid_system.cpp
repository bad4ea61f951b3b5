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
#include "grid/internal/little_endian.h"
#include "grid/internal/quad_tree.h"

using mapgrid::detail::ChildCount;
using mapgrid::detail::kFirstChildMask;
using mapgrid::detail::kMaxNodes;
using mapgrid::detail::kQuadrants;

namespace {

// The low n bytes of a 32-bit word.
constexpr uint32_t kLowBytes[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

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
  nodeCount_ = got;
  // A complete tree writes every word.  Otherwise the words that were never
  // read must read as leaves: clear the array and read again.
  if (!AddToQuadTree(bytes, got)) {
    std::memset(nodes_, 0, got * sizeof(uint32_t));
    gridCount_ = 0;
    AddToQuadTree(bytes, got);
  }
  custom_free(bytes);
}

// Reads the tree in pre-order, one byte per node, without recursion.
// `path` holds the internal nodes from the root down to the parent of the
// next node: the node's identifier, the index of its next child and the
// quadrants still to read.  The reading stops at the end of the bytes, at a
// node whose index has no room in the array (a file that declares more
// children than it has bytes), and at a node whose first-child index would
// pass 24 bits (more than 16777216 nodes).  Returns true when the tree was
// read to its end and every word of the array was written.
bool GridSystem::AddToQuadTree(const unsigned char* bytes, uint32_t length) {
  struct Pending {
    uint32_t id;
    uint32_t child;
    uint32_t quadrants;
  };
  Pending path[GRID_MAX_DEPTH + 1];
  int top = -1;

  // The node array and the catalogue are worked on through locals: the
  // stores into them could otherwise be taken to change the members.
  uint32_t* const nodes = nodes_;
  const uint32_t count = nodeCount_;
  uint32_t* grids = catalogue_;
  int32_t gridCount = gridCount_;
  int32_t gridCapacity = gridCapacity_;
  // Makes room for n more grids.
  auto reserve = [&](uint32_t n) {
    while (static_cast<uint32_t>(gridCapacity - gridCount) < n) {
      gridCount_ = gridCount;
      GrowCatalogue();
      grids = catalogue_;
      gridCapacity = gridCapacity_;
    }
  };

  uint32_t position = 0;
  uint32_t nextFree = 1;
  uint32_t index = 0;
  uint32_t id = level_;
  bool complete = false;
  for (;;) {
    if (position >= length || index >= count) break;
    const unsigned char b = bytes[position++];
    if (b == 0) {
      nodes[index] = 0;
      reserve(1);
      grids[gridCount++] = id;
    } else {
      const uint32_t first = nextFree;
      if (first > kFirstChildMask) break;
      nodes[index] = (static_cast<uint32_t>(b) << 24) | first;
      const uint32_t children = ChildCount(b);
      nextFree += children;
      // Most nodes are a parent whose children are all grids: take them at
      // once, as the steps below would read them one by one.  Four words,
      // four catalogue entries and four bytes are touched whatever the
      // number of children; the ones past it are written again later.
      const int depth = top + 1;
      if (depth < GRID_MAX_DEPTH && length - position >= 4 && count >= 4 && first <= count - 4 &&
          (mapgrid::detail::Load32(bytes + position) & kLowBytes[children]) == 0) {
        reserve(4);
        const uint8_t* quadrants = kQuadrants[b & 0x0F];
        const int shift = 2 * depth;
        for (int i = 0; i < 4; ++i) {
          nodes[first + i] = 0;
          grids[gridCount + i] = id + (static_cast<uint32_t>(quadrants[i]) << shift);
        }
        gridCount += static_cast<int32_t>(children);
        position += children;
      } else {
        path[++top] = {id, first, b & 0x0Fu};
      }
    }
    // On to the next quadrant of the deepest node that has one left.
    while (top >= 0 && path[top].quadrants == 0) --top;
    if (top < 0) {
      complete = nextFree == count;
      break;
    }
    Pending& parent = path[top];
    const int q = __builtin_ctz(parent.quadrants);
    parent.quadrants &= parent.quadrants - 1;
    index = parent.child++;
    id = AddQuadToID(q, static_cast<uint8_t>(top + 1), parent.id);
  }
  gridCount_ = gridCount;
  return complete;
}

void GridSystem::GrowCatalogue() {
  // A level never has more grids than nodes, which bounds the growth that a
  // large hash file asks for.
  int64_t grown = static_cast<int64_t>(gridCapacity_) + growthStep_;
  if (grown > static_cast<int64_t>(nodeCount_)) grown = nodeCount_;
  if (grown <= gridCapacity_) grown = gridCapacity_ + 1;
  catalogue_ = static_cast<uint32_t*>(
      custom_realloc(catalogue_, static_cast<unsigned>(grown) * sizeof(uint32_t), "GridSystem catalogue", false));
  gridCapacity_ = static_cast<int32_t>(grown);
}

uint32_t GridSystem::AddQuadToID(int quadrant, uint8_t depth, uint32_t id) {
  if (depth > GRID_MAX_DEPTH) {
    std::printf("Too many depths!\n");
    // A failure status: the level could not be loaded.
    std::exit(-1);
  }
  return id + (static_cast<uint32_t>(quadrant) << (2 * depth - 2));
}
