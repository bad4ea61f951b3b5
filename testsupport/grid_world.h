// A grid directory of all four levels with stores and region files, and
// what each grid must read as: the fixture of the grid net's tests.
//
//   first level  (0x00000000)  4 grids   AGD only; region words 1, 2, 0, 3
//   second level (0x10000000) 20 grids   CGD only, every fifth grid left out
//                                        (size 0); region words below
//   third level  (0x20000000)  7 grids   AGD for the even grids, CGD for all
//                                        (with other contents, so the store
//                                        that served a grid shows); words
//                                        0xFFFFFFFF
//   fourth level (0x40000000) 16 grids   CGD only, no region file; grid 3
//                                        does not compress (its frame is
//                                        longer than its block)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_header.h"

namespace mapgrid::test {

struct WorldLevel {
  uint32_t code;
  std::vector<uint32_t> ids;       // catalogue order
  std::vector<std::string> agd;    // "" where the AGD store lacks the grid
  std::vector<std::string> cgd;    // "" where the CGD store lacks the grid
  std::vector<uint32_t> masks;     // empty: no region file
};

struct GridWorld {
  WorldLevel levels[4];

  // The block that reading grid `index` of level `l` (0..3) gives, ignoring
  // the region filter: the AGD block if there is one, else the CGD block,
  // else "".
  const std::string& Block(int l, size_t index) const;
  // The region word of the grid (the override without a region file).
  uint32_t Mask(int l, size_t index, uint32_t override) const;
};

// The second level's region word of grid i.
uint32_t WorldSecondLevelMask(uint32_t i);

// Writes the directory into `dir` (.qd, .hsh, stores, region files and
// version.dat) and returns its description.
GridWorld WriteGridWorld(const std::string& dir);

// A GridHeaderData of grid `id` over a heap copy (custom_malloc) of
// `bytes` plus `spare` bytes of capacity, held by the returned handle.
GridHeader ParsedBlock(uint32_t id, const std::string& bytes, uint32_t spare = 0);

// Independent checks of a parsed block against its bytes, for tests: every
// listed table's records address (as an offset from the block start) and
// count, and every keyed table's key -> position map.  "" when `block`
// (used length `used`, memory block start `start`) agrees with `bytes`,
// else a description of the first difference.
struct ParsedTable {
  uint32_t id;
  uint32_t offset;
  uint32_t count;
};
std::vector<ParsedTable> ModelTables(const std::string& bytes);
// For a keyed table's records: position of the last record with each key
// 0..last key, -1 for keys without one.
std::vector<int32_t> ModelSparseIndex(const std::string& bytes, const ParsedTable& table);

}  // namespace mapgrid::test
