// GridSystem: loading one level (its hash table, quad tree and catalogue)
// and its reference count.  The layouts and rules are at the top of
// grid/grid_system.h; the hash table is in grid_hash.cpp and the queries in
// quad_tree.cpp.
#include "grid/grid_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "grid/grid_manager.h"
#include "grid/internal/level_bytes.h"
#include "grid/internal/quad_tree.h"

using mapgrid::detail::ChildCount;
using mapgrid::detail::kFirstChildMask;
using mapgrid::detail::kMaxNodes;
using mapgrid::detail::kQuadTreePadding;

GridSystem::GridSystem(GridManager& manager, const char* directory, uint32_t level)
    : manager_(&manager), level_(level & GRID_LEVEL_MASK), root_(manager.GetBoundingRect()) {
  char dir[MAX_PATH_LEN];
  std::snprintf(dir, sizeof dir, "%s", directory ? directory : "");
  FileAppendSlash(dir);
  if (!FileDoesDirExist(dir)) return;

  char path[MAX_PATH_LEN];
  if (mapgrid::format::LevelFilePath(path, sizeof path, dir, "", level_, "hsh")) HashReadTable(path);
  if (mapgrid::format::LevelFilePath(path, sizeof path, dir, "", level_, "qd")) BuildQuadTree(path);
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

namespace mapgrid::detail {

void LevelFileUnreadable(const char* path) { MessageScreen_Fatal("Could not read '%s'", path); }

bool LevelFileIsThere(const char* path) { return Platform_PathExists(path) && !Platform_IsDirectory(path); }

}  // namespace mapgrid::detail

void GridSystem::BuildQuadTree(const char* path) {
  FileHandle stream(FileOpen(path, eRead, eBinary));
  if (!stream) {
    if (mapgrid::detail::LevelFileIsThere(path)) mapgrid::detail::LevelFileUnreadable(path);
    return;
  }
  const long length = FileLength(stream.get());
  const uint32_t wanted = length <= 0 ? 0 : length > static_cast<long>(kMaxNodes) ? kMaxNodes : static_cast<uint32_t>(length);
  if (wanted == 0) return;
  HeapBlock<unsigned char> bytes(
      static_cast<unsigned char*>(custom_malloc(wanted + kQuadTreePadding, "GridSystem quad tree", false)));
  const int got = FileRead(stream.get(), bytes.get(), wanted, 1);
  stream.reset();
  if (got != static_cast<int>(wanted)) mapgrid::detail::LevelFileUnreadable(path);

  mapgrid::detail::QuadTreeLoad tree = mapgrid::detail::LoadQuadTree(bytes.get(), static_cast<uint32_t>(got), level_);
  if (tree.tooDeep) TooDeep();
  nodes_ = tree.nodes.release();
  nodeCount_ = tree.nodeCount;
  catalogue_ = tree.catalogue.release();
  gridCount_ = tree.gridCount;
}

namespace mapgrid::detail {
namespace {

// kRunQuadrants[m][i]: the i-th quadrant of the child mask m, 4 past the
// last one.
constexpr uint32_t kRunQuadrants[16][5] = {
    {4, 4, 4, 4, 4}, {0, 4, 4, 4, 4}, {1, 4, 4, 4, 4}, {0, 1, 4, 4, 4}, {2, 4, 4, 4, 4}, {0, 2, 4, 4, 4},
    {1, 2, 4, 4, 4}, {0, 1, 2, 4, 4}, {3, 4, 4, 4, 4}, {0, 3, 4, 4, 4}, {1, 3, 4, 4, 4}, {0, 1, 3, 4, 4},
    {2, 3, 4, 4, 4}, {0, 2, 3, 4, 4}, {1, 2, 3, 4, 4}, {0, 1, 2, 3, 4},
};

// Writes the identifiers of the first four children in the mask m of the
// parent `id`, whose quadrants take `shift`, to out[0..3] (the ones past the
// last child are of no use).
inline void StoreChildIds(uint32_t* out, uint32_t id, uint32_t m, uint32_t shift) {
#if defined(__SSE2__)
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRunQuadrants[m]));
  const __m128i ids = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(id)),
                                    _mm_sll_epi32(q, _mm_cvtsi32_si128(static_cast<int>(shift))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ids);
#else
  for (int i = 0; i < 4; ++i) out[i] = id + (kRunQuadrants[m][i] << shift);
#endif
}

inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Bit i set when byte i of the 64 at p is not 0.
inline uint64_t NonZeroBytes(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * i);
  }
  return ~zeros;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(p[i] != 0) << i;
  return bits;
#endif
}

}  // namespace

// Reads the tree in pre-order, one byte per node, without recursion.
//
// The walk keeps the current parent in locals (its identifier, the index of
// its next child, the quadrants still to read, and the depth of its
// children) and its ancestors on a stack.  It starts at a parent above the
// root whose only child, in quadrant 0 and at index 0, is the root.
//
// The positions of the internal nodes come from a bit mask of the non-zero
// bytes, 64 bytes at a time, so the walk never waits for a byte to learn
// where the next node is.  Between two internal nodes lie the zero bytes,
// the leaves: a run of them is taken as far as the current parent's
// children reach (up to four at once), then the walk goes up.  An internal
// node whose children are all leaves (the next bytes are as many zeros) is
// taken with its children at once, without becoming the parent.  The bytes
// end in padding that is not 0, so the end of the bytes reads as an internal
// node where the reading stops.
//
// Leaf words are never written by the leaf: when an internal node is read,
// the words of the indexes it takes (and of up to four in all, while they
// are in the array) are set to 0.  Indexes past its children are not handed
// out yet, so no word written before is lost, and every index handed out
// reads as a leaf until its node is read.  The catalogue gets four entries
// per run whatever its length; the ones past the run are written again.
//
// The reading stops at the end of the bytes, at a node whose index has no
// room in the array (a file that declares more children than it has bytes),
// and at a node whose first-child index would pass 24 bits (more than
// 16777216 nodes); that node stays 0.  Words that no node took are set to 0
// at the end.
QuadTreeLoad LoadQuadTree(unsigned char* bytes, uint32_t length, uint32_t level) {
  QuadTreeLoad tree;
  if (length > kMaxNodes) length = kMaxNodes;
  if (length == 0) return tree;
  std::memset(bytes + length, 0xFF, kQuadTreePadding);
  tree.nodes.reset(static_cast<uint32_t*>(custom_malloc(length * sizeof(uint32_t), "GridSystem nodes", true)));
  if (!tree.nodes) {
    MessageScreen("Error!  Out of memory!  (GridMgr 1)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    return tree;
  }
  tree.nodeCount = length;
  // A level has at most as many grids as nodes, and the walk writes up to
  // three entries past the last grid; the list is cut to size afterwards.
  tree.catalogue.reset(
      static_cast<uint32_t*>(custom_malloc((length + 4) * sizeof(uint32_t), "GridSystem catalogue", false)));

  struct Parent {
    uint32_t id;
    uint32_t child;
    uint32_t quadrants;
  };
  Parent stack[GRID_MAX_DEPTH + 1];
  int top = 0;

  // The node array and the catalogue are worked on through locals: the
  // stores into them could otherwise be taken to change the members.
  uint32_t* const nodes = tree.nodes.get();
  const uint32_t count = tree.nodeCount;
  uint32_t* const grids = tree.catalogue.get();
  uint32_t gridCount = 0;

  // The next internal node: the lowest bit of `nonZero`, the non-zero bytes
  // of the 64 from `base` not yet passed.
  uint32_t base = 0;
  uint64_t nonZero = NonZeroBytes(bytes);
  auto nextInternal = [&]() {
    while (nonZero == 0) {
      base += 64;
      nonZero = NonZeroBytes(bytes + base);
    }
    const uint32_t p = base + static_cast<uint32_t>(__builtin_ctzll(nonZero));
    nonZero &= nonZero - 1;
    return p;
  };

  uint32_t id = level & GRID_LEVEL_MASK;
  uint32_t child = 0;
  uint32_t quadrants = 1;
  int depth = 0;  // of the parent's children
  uint32_t position = 0;
  uint32_t internal = nextInternal();
  uint32_t nextFree = 1;
  bool complete = false;
  nodes[0] = 0;
  for (;;) {
    if (depth > GRID_MAX_DEPTH) {
      tree.tooDeep = true;
      break;
    }
    // The shift of the children's quadrant; the parent above the root has
    // only quadrant 0, whatever its shift.
    const uint32_t shift = static_cast<uint32_t>(2 * depth - 2) & 31u;
    if (position < internal) {
      // A run of leaves, as far as the parent's children and the array reach.
      uint32_t run = Min(internal - position, ChildCount(quadrants));
      run = Min(run, child < count ? count - child : 0);
      if (run == 0) break;
      StoreChildIds(grids + gridCount, id, quadrants, shift);
      gridCount += run;
      position += run;
      child += run;
      const uint32_t next = kRunQuadrants[quadrants][run];
      quadrants = quadrants >> next << next;
    } else {
      // An internal node, unless the bytes or the array end.
      if (position >= length || child >= count) break;
      const uint32_t b = bytes[position++];
      const uint32_t first = nextFree;
      if (first > kFirstChildMask) break;
      nodes[child++] = (b << 24) | first;
      if (count >= 4 && first <= count - 4) {
        for (uint32_t i = 0; i < 4; ++i) nodes[first + i] = 0;
      } else {
        for (uint32_t i = first; i < count; ++i) nodes[i] = 0;
      }
      const uint32_t children = ChildCount(b);
      nextFree += children;
      const uint32_t nodeId = id + (static_cast<uint32_t>(__builtin_ctz(quadrants)) << shift);
      quadrants &= quadrants - 1;
      internal = nextInternal();
      if (children <= internal - position && depth < GRID_MAX_DEPTH && first + children <= count) {
        StoreChildIds(grids + gridCount, nodeId, b & 0x0F, 2 * static_cast<uint32_t>(depth));
        gridCount += children;
        position += children;
      } else {
        stack[top++] = {id, child, quadrants};
        id = nodeId;
        child = first;
        quadrants = b & 0x0F;
        ++depth;
      }
    }
    // Up to the nearest parent with a quadrant left.
    while (quadrants == 0 && top > 0) {
      --depth;
      --top;
      id = stack[top].id;
      child = stack[top].child;
      quadrants = stack[top].quadrants;
    }
    if (quadrants == 0) {
      complete = nextFree == count;
      break;
    }
  }
  if (!complete && nextFree < count) std::memset(nodes + nextFree, 0, (count - nextFree) * sizeof(uint32_t));
  tree.gridCount = static_cast<int32_t>(gridCount);
  tree.stop = position;
  if (gridCount == 0) {
    tree.catalogue.reset();
  } else {
    tree.catalogue.reset(static_cast<uint32_t*>(custom_realloc(
        tree.catalogue.release(), gridCount * static_cast<unsigned>(sizeof(uint32_t)), "GridSystem catalogue", false)));
  }
  return tree;
}

}  // namespace mapgrid::detail

void GridSystem::TooDeep() {
  std::printf("Too many depths!\n");
  // A failure status: the level could not be loaded.
  std::exit(-1);
}

uint32_t GridSystem::AddQuadToID(int quadrant, uint8_t depth, uint32_t id) {
  if (depth > GRID_MAX_DEPTH) TooDeep();
  return id + (static_cast<uint32_t>(quadrant) << (2 * depth - 2));
}
