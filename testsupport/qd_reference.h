// A plain recursive reader of .qd bytes, kept as the oracle that the grid
// library's fast, non-recursive level loader is checked against (fuzz/qd).
// It follows the reading rules word for word, one node per call, and is
// header-only so that any test or fuzz target can use it without linking.
//
// Rules (grid/grid_system.h has the layouts): the bytes are the nodes in
// depth-first pre-order; a byte 0 is a leaf (a grid, appended to the
// catalogue); any other byte is an internal node whose word is
// (byte << 24) | first-child index, the children taking the next free
// indexes in quadrant order (the next free index starts at 1).  The child
// in quadrant q of a node at depth d has the identifier
// id + (q << 2(d + 1) - 2); a node at depth 14 with a child to read makes
// the tree too deep.  The reading stops at the end of the bytes (at most
// 16777216 are read), at a node whose index lies beyond the node array (one
// word per byte), and at a node whose first-child index would pass 24 bits,
// which is read but stays 0.  Words never written are 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapgrid::test {

struct QuadTreeReference {
  std::vector<uint32_t> nodes;      // one word per byte read into the array
  std::vector<uint32_t> catalogue;  // the leaves' identifiers in reading order
  uint32_t stop = 0;                // bytes read when the reading ended
  bool tooDeep = false;
};

class QuadTreeReferenceReader {
 public:
  QuadTreeReferenceReader(const unsigned char* bytes, size_t length) : bytes_(bytes) {
    count_ = length > kMaxNodes ? kMaxNodes : static_cast<uint32_t>(length);
    tree_.nodes.assign(count_, 0);
  }

  QuadTreeReference Read(uint32_t level) {
    ReadNode(level & 0xF0000000u, 0, 0);
    tree_.stop = position_;
    return tree_;
  }

 private:
  static constexpr uint32_t kMaxNodes = 1u << 24;
  static constexpr int kMaxDepth = 14;

  // Reads the node at index `index`, of depth `depth` and identifier `id`,
  // and its subtree.
  void ReadNode(uint32_t id, int depth, uint32_t index) {
    if (position_ >= count_ || index >= count_) {
      stopped_ = true;
      return;
    }
    const uint32_t b = bytes_[position_++];
    if (b == 0) {
      tree_.catalogue.push_back(id);
      return;
    }
    const uint32_t first = nextFree_;
    if (first > kMaxNodes - 1) {
      stopped_ = true;
      return;
    }
    tree_.nodes[index] = b << 24 | first;
    for (int q = 0; q < 4; ++q)
      if (b >> q & 1) ++nextFree_;
    uint32_t child = first;
    for (int q = 0; q < 4; ++q) {
      if (!(b >> q & 1)) continue;
      if (depth + 1 > kMaxDepth) {
        tree_.tooDeep = true;
        stopped_ = true;
        return;
      }
      ReadNode(id + (static_cast<uint32_t>(q) << (2 * (depth + 1) - 2)), depth + 1, child++);
      if (stopped_) return;
    }
  }

  const unsigned char* bytes_;
  uint32_t count_ = 0;
  uint32_t position_ = 0;
  uint32_t nextFree_ = 1;
  bool stopped_ = false;
  QuadTreeReference tree_;
};

inline QuadTreeReference ReadQuadTreeReference(const unsigned char* bytes, size_t length, uint32_t level) {
  return QuadTreeReferenceReader(bytes, length).Read(level);
}

}  // namespace mapgrid::test
