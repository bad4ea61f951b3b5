// The reading of a level's .qd bytes into its node words and catalogue
// (LoadQuadTree, declared in grid/internal/level_bytes.h; the layouts and
// the rules for damaged files are at the top of grid/grid_system.h).
//
// Two walks give the same result.  The whole-tree walk takes the common
// case, a tree that ends within the bytes, and gives up at the first sign
// of anything else: a file that ends before its tree, more children
// declared than the array holds, a first-child index past 24 bits, or a
// node at depth 14 with children.  The general walk then reads the bytes
// again from the start and follows the rules for each of those.
//
// The check of a whole tree (ScanWholeTree) tells, without writing
// anything, whether the whole-tree walk would take the bytes: a level's load
// runs it and puts the walk off to the first call that needs the tree.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MAPGRID_QD_AVX2 1
#endif

#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/internal/level_bytes.h"
#include "grid/internal/quad_tree.h"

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
  auto zeros = [&](int i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
  };
  return ~(zeros(0) | zeros(1) << 16 | zeros(2) << 32 | zeros(3) << 48);
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(p[i] != 0) << i;
  return bits;
#endif
}

// The internal nodes of a tree's bytes in order: the places of the bytes
// that are not 0, found 64 bytes at a time (the bytes are padded, so that a
// block may be read past the last node).
class InternalNodes {
 public:
  explicit InternalNodes(const unsigned char* bytes) : bytes_(bytes), nonZero_(NonZeroBytes(bytes)) {}
  uint32_t Next() {
    while (nonZero_ == 0) {
      base_ += 64;
      nonZero_ = NonZeroBytes(bytes_ + base_);
    }
    const uint32_t p = base_ + static_cast<uint32_t>(__builtin_ctzll(nonZero_));
    nonZero_ &= nonZero_ - 1;
    return p;
  }

 private:
  const unsigned char* const bytes_;
  uint32_t base_ = 0;
  uint64_t nonZero_;
};

// --- The whole-tree walk --------------------------------------------------

// The whole-tree walk keeps the nodes whose parent has been read but that
// are not read yet on a stack that grows downwards, the next node to read at
// the lowest address: its identifier in one array, and its index (bits
// 0-23) and depth (bits 24-27) in a word of another.  Above the root's
// entry (kStackTop - 1) there is room for the 8-wide copy of the last
// entries; below the lowest entry, room for the 4-wide push.  With at most
// three siblings waiting at each depth from 1 to 13 and four children pushed
// at once, the entries never reach below kStackTop - 43.
constexpr uint32_t kStackTop = 64;
constexpr uint32_t kStackRoom = kStackTop + 8;
static_assert(kStackTop >= 3 * (GRID_MAX_DEPTH - 1) + 4 + 4, "room for the deepest walk and a 4-wide push");

constexpr uint32_t kIndexMask = 0x00FFFFFF;

// kPushQuadrants[m][j]: the quadrant of the child in lane j of the 4-wide
// push of a node with child mask m.  The children of a node with c of them
// fill the top c lanes (lane 4 - c + k holds child k), so that its first
// child lands at the lowest address; the lanes below belong to no entry.
constexpr uint32_t kPushQuadrants[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 2},
    {0, 0, 1, 2}, {0, 0, 1, 2}, {0, 0, 0, 3}, {0, 0, 0, 3}, {0, 0, 1, 3}, {0, 0, 1, 3},
    {0, 0, 2, 3}, {0, 0, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
};

// Pushes the children of a node with child mask m, identifier id and depth
// depth, whose first child takes index first: the four lanes end at `ids`
// and `places`.
inline void PushChildren(uint32_t* ids, uint32_t* places, uint32_t m, uint32_t id, uint32_t depth, uint32_t first) {
  // Lane j holds child j - (4 - c): its index is first - 4 + c + j.
  const uint32_t place = ((depth + 1) << 24) + first + ChildCount(m) - 4;
#if defined(__SSE2__)
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPushQuadrants[m]));
  const __m128i childIds = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(id)),
                                         _mm_sll_epi32(q, _mm_cvtsi32_si128(static_cast<int>(2 * depth))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ids - 4), childIds);
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(places - 4),
                   _mm_add_epi32(_mm_set1_epi32(static_cast<int>(place)), lanes));
#else
  for (uint32_t j = 0; j < 4; ++j) {
    ids[j - 4] = id + (kPushQuadrants[m][j] << (2 * depth));
    places[j - 4] = place + j;
  }
#endif
}

// Copies n identifiers, 8 at a time: up to 7 past n are read and written.
inline void CopyIds(uint32_t* out, const uint32_t* in, uint32_t n) {
  uint32_t i = 0;
  do {
    std::memcpy(out + i, in + i, 8 * sizeof(uint32_t));
    i += 8;
  } while (i < n);
}

// Writes the identifiers of the children of a node with child mask m and
// identifier id, whose children take the shift `shift`, in quadrant order to
// out[0..3] (the lanes past the last child are of no use).
inline void StoreChildIdsInOrder(uint32_t* out, uint32_t m, uint32_t id, uint32_t shift) {
#if defined(__SSE2__)
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRunQuadrants[m]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_add_epi32(_mm_set1_epi32(static_cast<int>(id)),
                                 _mm_sll_epi32(q, _mm_cvtsi32_si128(static_cast<int>(shift)))));
#else
  for (uint32_t k = 0; k < 4; ++k) out[k] = id + (kRunQuadrants[m][k] << shift);
#endif
}

}  // namespace

// Reads a tree that ends within the bytes, one internal node per step, with
// the node in hand (its identifier, index and depth in locals).  An
// internal node writes its word at its index, sets the words of the four
// indexes from its first child on to 0 (leaves never write their word, as
// in the general walk), and hands its children's identifiers to the
// catalogue at once.  The zero bytes up to the next internal node are
// leaves: as many of them as the node has children are its own first
// children, and what they do not take is taken from the stack.  When the
// next internal node is a child of the node in hand, its later siblings
// are pushed and it becomes the node in hand; otherwise it is popped.
//
// Needs room for 8 catalogue entries past the last grid and 4 words past
// the node array.  false, with the arrays holding anything, when the tree
// is not one that ends within the bytes or the walk meets a case it leaves
// to the general walk; true with the result filled in.
bool WalkWholeTree(const unsigned char* bytes, uint32_t length, uint32_t level, uint32_t* nodes, uint32_t* grids,
                   WholeTree* shape) {
  const uint32_t count = length;
  uint32_t gridCount = 0;

  uint32_t ids[kStackRoom];
  uint32_t places[kStackRoom];
  uint32_t sp = kStackTop;

  InternalNodes scan(bytes);
  auto nextInternal = [&scan]() { return scan.Next(); };

  uint32_t id = level & GRID_LEVEL_MASK;
  uint32_t index = 0;
  uint32_t depth = 0;
  uint32_t nextFree = 1;
  uint32_t position = 0;
  nodes[0] = 0;
  uint32_t p = nextInternal();
  if (p != 0) {
    // The root is a leaf: the tree is one grid.
    grids[0] = id;
    gridCount = 1;
    position = 1;
  } else {
    for (;;) {
      const uint32_t b = bytes[p];
      const uint32_t m = b & 0x0F;
      const uint32_t children = ChildCount(m);
      // More children than the array holds, a first-child index past 24
      // bits or a tree too deep: the general walk knows what to do.
      if (nextFree + children > count || nextFree > kFirstChildMask ||
          (children != 0 && depth >= GRID_MAX_DEPTH))
        return false;
      const uint32_t first = nextFree;
      nextFree += children;
      nodes[index] = (b << 24) | first;
      std::memset(nodes + first, 0, 4 * sizeof(uint32_t));
      StoreChildIdsInOrder(grids + gridCount, m, id, 2 * depth);

      // The leaves up to the next internal node: first this node's own
      // children, then nodes waiting on the stack.
      const uint32_t next = nextInternal();
      const uint32_t leaves = next - p - 1;
      p = next;
      const uint32_t own = leaves < children ? leaves : children;
      gridCount += own;
      const uint32_t pending = kStackTop - sp;
      if (leaves >= pending + children) {
        // They end the tree.
        CopyIds(grids + gridCount, ids + sp, pending);
        gridCount += pending;
        position = p - leaves + children + pending;
        break;
      }
      if (next >= length) return false;  // the bytes end before the tree
      const uint32_t rest = leaves - own;
      if (rest != 0) {
        CopyIds(grids + gridCount, ids + sp, rest);
        gridCount += rest;
      }
      // Push all the children, drop the leaves, and take the next node: a
      // child of this one (just pushed) or a node that was waiting.
      PushChildren(ids + sp, places + sp, m, id, depth, first);
      sp = sp - children + leaves;
      id = ids[sp];
      index = places[sp] & kIndexMask;
      depth = places[sp] >> 24;
      ++sp;
    }
  }
  // nextFree == position: every index handed out was read.
  if (nextFree < count) std::memset(nodes + nextFree, 0, (count - nextFree) * sizeof(uint32_t));
  shape->gridCount = static_cast<int32_t>(gridCount);
  shape->stop = position;
  return true;
}

namespace {

// The same steps as WalkWholeTree, one internal node at a time, keeping
// only the depths of the nodes waiting on the stack (one byte each).
bool ScanEveryNode(const unsigned char* bytes, uint32_t length, WholeTree* shape) {
  uint8_t depths[kStackRoom];
  uint32_t sp = kStackTop;

  InternalNodes scan(bytes);
  auto nextInternal = [&scan]() { return scan.Next(); };

  uint32_t p = nextInternal();
  if (p != 0) {
    shape->gridCount = 1;
    shape->stop = 1;
    return true;
  }
  uint32_t depth = 0;
  uint32_t internals = 0;
  for (;;) {
    const uint32_t children = ChildCount(bytes[p]);
    // A node at depth 14 with children: the general walk knows what to do.
    if (depth + (children != 0) > GRID_MAX_DEPTH) return false;
    ++internals;
    // The children's depth in the four bytes below the stack's lowest entry.
    const uint32_t below = (depth + 1) * 0x01010101u;
    std::memcpy(depths + sp - 4, &below, 4);
    const uint32_t next = nextInternal();
    const uint32_t leaves = next - p - 1;
    p = next;
    const uint32_t pending = kStackTop - sp;
    if (leaves >= pending + children) {
      shape->stop = p - leaves + children + pending;
      shape->gridCount = static_cast<int32_t>(shape->stop - internals);
      return true;
    }
    if (next >= length) return false;
    sp = sp - children + leaves;
    depth = depths[sp];
    ++sp;
  }
}

}  // namespace

// --- The check of a whole tree ------------------------------------------
//
// The check follows the walk's steps keeping only the depths of the nodes
// waiting on the stack (one byte each), and writes nothing else.  It needs
// no check of the indexes handed out: a tree that ends within its bytes has
// handed out as many as it has nodes, and below kMaxNodes none passes 24
// bits.
//
// Most internal nodes are the last ones above the leaves: a byte with c
// children followed by c zero bytes, which are its children.  For the stack
// such a node and its children are one step, as a leaf is: it takes one
// waiting node.  The check by runs finds them 64 bytes at a time from bit
// masks (those with 3 or 4 children; from 32-byte vectors where the
// processor has them), counts them with the leaves as units (with the
// processor's bit count where it has one), and steps only through the other
// internal nodes.  A unit with children must not be deeper than 13; as units
// take only nodes pushed by the others, the check by runs leaves any tree
// with such a node at depth 13 or more to the check of every node.  Every
// form of the check gives the verdict of the portable one
// (ScanWholeTreePortable).

namespace {

// Bits set in x.
inline uint32_t CountBits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The masks of the 64 bytes at p: not 0; 3 and 4 children.
struct ByteClasses {
  uint64_t nonZero = 0;
  uint64_t three = 0;
  uint64_t four = 0;
};

inline ByteClasses ClassifyBytes(const unsigned char* p) {
  ByteClasses c;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi8(0x0F);
  auto bits = [](__m128i v) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))); };
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i m = _mm_and_si128(v, low);
    const __m128i isZero = _mm_cmpeq_epi8(v, zero);
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(m, _mm_set1_epi8(7)), _mm_cmpeq_epi8(m, _mm_set1_epi8(11))),
                                       _mm_or_si128(_mm_cmpeq_epi8(m, _mm_set1_epi8(13)), _mm_cmpeq_epi8(m, _mm_set1_epi8(14))));
    const int shift = 16 * i;
    c.nonZero |= (~bits(isZero) & 0xFFFF) << shift;
    c.three |= bits(three) << shift;
    c.four |= bits(_mm_cmpeq_epi8(m, low)) << shift;
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = 1ull << i;
    const uint32_t n = ChildCount(p[i]);
    if (p[i] != 0) c.nonZero |= bit;
    if (n == 3) c.three |= bit;
    if (n == 4) c.four |= bit;
  }
#endif
  return c;
}

struct PortableClasses {
  ByteClasses operator()(const unsigned char* p) const { return ClassifyBytes(p); }
};

#if defined(MAPGRID_QD_AVX2)
// The same with 32-byte vectors, the child count of each byte looked up
// from its low four bits.
struct Avx2Classes {
  __attribute__((target("avx2"))) ByteClasses operator()(const unsigned char* p) const {
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                            0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    auto bits = [](__m256i v) __attribute__((always_inline, target("avx2"))) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
    };
    ByteClasses c;
    for (int i = 0; i < 2; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const __m256i m = _mm256_and_si256(v, low);
      const __m256i n = _mm256_shuffle_epi8(counts, m);
      const int shift = 32 * i;
      c.nonZero |= (~bits(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) & 0xFFFFFFFFull) << shift;
      c.three |= bits(_mm256_cmpeq_epi8(n, _mm256_set1_epi8(3))) << shift;
      c.four |= bits(_mm256_cmpeq_epi8(m, low)) << shift;
    }
    return c;
  }
};
#endif

// The bytes 64 at a time: which are units (leaves, and nodes whose children
// are all leaves, with those children left out) and which are the other
// internal nodes.  Reads 128 bytes from the start of each block.
template <typename Classify>
class RunBlocks {
 public:
  __attribute__((always_inline)) explicit RunBlocks(const unsigned char* bytes, Classify classify)
      : bytes_(bytes), classify_(classify), next_(classify(bytes)) {}

  // The block at `base`, the blocks before it taken in order.
  __attribute__((always_inline)) void Take(uint32_t base, uint64_t* units, uint64_t* others) {
    const ByteClasses here = next_;
    next_ = classify_(bytes_ + base + 64);
    const uint64_t zeros = ~here.nonZero;
    const uint64_t zerosAfter = ~next_.nonZero;
    // Bit i of after[k]: bytes i+1 .. i+k are 0.
    const uint64_t after1 = zeros >> 1 | zerosAfter << 63;
    const uint64_t after2 = after1 & (zeros >> 2 | zerosAfter << 62);
    const uint64_t after3 = after2 & (zeros >> 3 | zerosAfter << 61);
    const uint64_t after4 = after3 & (zeros >> 4 | zerosAfter << 60);
    const uint64_t withThree = here.three & after3;
    const uint64_t withFour = here.four & after4;
    const uint64_t lowest = withThree | withFour;
    const uint64_t children = lowest << 1 | lowest << 2 | lowest << 3 | withFour << 4 | carried_;
    carried_ = lowest >> 63 | lowest >> 62 | lowest >> 61 | withFour >> 60;
    const uint64_t bottom = lowest;
    *units = bottom | (zeros & ~children);
    *others = here.nonZero & ~bottom;
    nonZero_ = here.nonZero;
  }
  // The bytes that are not 0 in the block last taken.
  uint64_t NonZero() const { return nonZero_; }

 private:
  const unsigned char* bytes_;
  Classify classify_;
  ByteClasses next_;
  uint64_t carried_ = 0;  // children of the last block's nodes in this one
  uint64_t nonZero_ = 0;
};

// The check by runs: 1 whole, 0 not, -1 for the check of every node.
// `count` gives the bits set in a word and `classify` the masks of a block.
template <typename BitCount, typename Classify>
__attribute__((always_inline)) inline int ScanByRunsWith(const unsigned char* bytes, uint32_t length, WholeTree* shape,
                                                         BitCount count, Classify classify) {
  // A root that is a leaf, or whose children are all leaves, is the tree.
  const uint32_t rootChildren = ChildCount(bytes[0]);
  bool rootAlone = true;
  for (uint32_t i = 1; i <= rootChildren && rootAlone; ++i) rootAlone = bytes[i] == 0;
  if (bytes[0] == 0 || rootAlone) {
    shape->stop = bytes[0] == 0 ? 1 : 1 + rootChildren;
    shape->gridCount = bytes[0] == 0 ? 1 : static_cast<int32_t>(rootChildren);
    return 1;
  }
  uint8_t depths[kStackRoom];
  uint32_t sp = kStackTop;
  RunBlocks<Classify> blocks(bytes, classify);
  uint32_t unitsBefore = 0;    // units in the blocks before this one
  uint32_t nonZeroBefore = 0;  // internal nodes in the blocks before this one
  uint32_t p = 0;              // the root, the first of the others
  uint32_t before = 0;         // units before p
  uint32_t depth = 0;
  for (uint32_t base = 0;; base += 64) {
    uint64_t units = 0;
    uint64_t others = 0;
    blocks.Take(base, &units, &others);
    if (base == 0) others &= others - 1;  // the root
    while (others != 0) {
      const uint32_t offset = static_cast<uint32_t>(__builtin_ctzll(others));
      others &= others - 1;
      const uint32_t next = base + offset;
      const uint32_t nextBefore = unitsBefore + count(units & ((1ull << offset) - 1));
      const uint32_t children = ChildCount(bytes[p]);
      if (children != 0 && depth + 1 >= GRID_MAX_DEPTH) return -1;
      const uint32_t below = (depth + 1) * 0x01010101u;
      std::memcpy(depths + sp - 4, &below, 4);
      const uint32_t taken = nextBefore - before;
      before = nextBefore;
      const uint32_t pending = kStackTop - sp;
      if (taken >= pending + children) {
        // The tree ends within these units: step through them.
        uint32_t end = p + 1;
        for (uint32_t left = pending + children; left > 0; --left)
          end += bytes[end] == 0 ? 1 : 1 + ChildCount(bytes[end]);
        // The internal nodes before `end`: those of the blocks before this
        // one and of this one up to `end`, unless the tree ended in an
        // earlier block; then they are counted again from the first byte.
        uint32_t internals = nonZeroBefore;
        uint32_t from = base;
        if (end < base) internals = from = 0;
        for (; from < end; from += 64) {
          const uint64_t inBlock = end - from >= 64 ? ~0ull : (1ull << (end - from)) - 1;
          internals += count(NonZeroBytes(bytes + from) & inBlock);
        }
        shape->stop = end;
        shape->gridCount = static_cast<int32_t>(end - internals);
        return 1;
      }
      if (next >= length) return 0;
      sp = sp - children + taken;
      depth = depths[sp];
      ++sp;
      p = next;
    }
    unitsBefore += count(units);
    nonZeroBefore += count(blocks.NonZero());
  }
}

struct PortableBitCount {
  uint32_t operator()(uint64_t x) const { return CountBits(x); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the processor's bit count, where it has one.
struct BuiltinBitCount {
  __attribute__((always_inline)) uint32_t operator()(uint64_t x) const {
    return static_cast<uint32_t>(__builtin_popcountll(x));
  }
};

__attribute__((target("popcnt"))) int ScanByRunsWithPopcnt(const unsigned char* bytes, uint32_t length,
                                                           WholeTree* shape) {
  return ScanByRunsWith(bytes, length, shape, BuiltinBitCount(), PortableClasses());
}

// Flattened, so that the vector classifier is inlined into the loop.
__attribute__((target("avx2,popcnt"), flatten)) int ScanByRunsWithAvx2(const unsigned char* bytes, uint32_t length,
                                                                       WholeTree* shape) {
  return ScanByRunsWith(bytes, length, shape, BuiltinBitCount(), Avx2Classes());
}
#endif

int ScanByRuns(const unsigned char* bytes, uint32_t length, WholeTree* shape) {
#if defined(MAPGRID_QD_AVX2)
  static const int kind = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? 2
                          : __builtin_cpu_supports("popcnt")                                 ? 1
                                                                                             : 0;
  if (kind == 2) return ScanByRunsWithAvx2(bytes, length, shape);
  if (kind == 1) return ScanByRunsWithPopcnt(bytes, length, shape);
#endif
  return ScanByRunsWith(bytes, length, shape, PortableBitCount(), PortableClasses());
}

}  // namespace

bool ScanWholeTree(const unsigned char* bytes, uint32_t length, WholeTree* shape) {
  if (length >= kMaxNodes) return false;
  const int byRuns = ScanByRuns(bytes, length, shape);
  return byRuns < 0 ? ScanEveryNode(bytes, length, shape) : byRuns == 1;
}

bool ScanWholeTreePortable(const unsigned char* bytes, uint32_t length, WholeTree* shape) {
  if (length >= kMaxNodes) return false;
  const int byRuns = ScanByRunsWith(bytes, length, shape, PortableBitCount(), PortableClasses());
  return byRuns < 0 ? ScanEveryNode(bytes, length, shape) : byRuns == 1;
}

namespace {

// --- The general walk -----------------------------------------------------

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
void WalkAnyTree(const unsigned char* bytes, uint32_t length, uint32_t level, QuadTreeLoad& tree) {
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

  InternalNodes scan(bytes);
  auto nextInternal = [&scan]() { return scan.Next(); };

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
}

}  // namespace

QuadTreeLoad LoadQuadTree(unsigned char* bytes, uint32_t length, uint32_t level) {
  QuadTreeLoad tree;
  if (length > kMaxNodes) length = kMaxNodes;
  if (length == 0) return tree;
  std::memset(bytes + length, 0xFF, kQuadTreePadding);
  // Four words of room past the array for the whole-tree walk's zeroing.
  tree.nodes.reset(static_cast<uint32_t*>(custom_malloc((length + 4) * sizeof(uint32_t), "GridSystem nodes", true)));
  if (!tree.nodes) {
    MessageScreen("Error!  Out of memory!  (GridMgr 1)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    return tree;
  }
  tree.nodeCount = length;
  // A level has at most as many grids as nodes, and the walks write up to
  // seven entries past the last grid; the list is cut to size afterwards.
  tree.catalogue.reset(
      static_cast<uint32_t*>(custom_malloc((length + 8) * sizeof(uint32_t), "GridSystem catalogue", false)));

  WholeTree whole;
  if (WalkWholeTree(bytes, length, level, tree.nodes.get(), tree.catalogue.get(), &whole)) {
    tree.gridCount = whole.gridCount;
    tree.stop = whole.stop;
  } else {
    WalkAnyTree(bytes, length, level, tree);
  }

  if (tree.gridCount == 0) {
    tree.catalogue.reset();
  } else {
    tree.catalogue.reset(static_cast<uint32_t*>(custom_realloc(tree.catalogue.release(),
                                                               static_cast<unsigned>(tree.gridCount) * static_cast<unsigned>(sizeof(uint32_t)),
                                                               "GridSystem catalogue", false)));
  }
  return tree;
}

}  // namespace mapgrid::detail
