// CountedBlock: a grid block without tables that counts how many of its kind
// are alive, for the cache tests (which check when the cache lets go of the
// blocks it held).
#pragma once

#include <atomic>
#include <cstdint>

#include "grid/grid_header.h"

namespace mapgrid::test {

class CountedBlock : public GridHeaderData {
 public:
  explicit CountedBlock(uint32_t id) : GridHeaderData(id, nullptr, 0) { alive.fetch_add(1); }

  // CountedBlocks alive in the process.
  static inline std::atomic<int> alive{0};

 protected:
  ~CountedBlock() override { alive.fetch_sub(1); }
};

// A handle on a new CountedBlock.
inline GridHeader CountedGrid(uint32_t id) { return GridHeader(new CountedBlock(id)); }

}  // namespace mapgrid::test
