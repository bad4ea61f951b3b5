// Whether a level's catalogue files, given as their bytes, make one sound
// catalogue: the check an install makes of a source before it copies
// anything that the catalogue indexes (layouts at the top of
// grid/grid_system.h).
//
//   .qd   holds one whole tree, ending at the file's last byte: every node
//         read has its place in the node array, the tree is no deeper than
//         the grid library reads, and no byte follows it.  A file that the
//         grid library would read as cut short or damaged is refused here.
//   .hsh  a whole number of slots that maps every grid of the tree to its
//         catalogue index and holds no other entry.
#pragma once

#include <cstdint>
#include <vector>

#include "baseutil/export.h"

namespace mapgrid {

enum class CatalogueFault {
  kNone,
  kTree,  // the .qd is not one whole tree
  kHash,  // the .hsh does not map the tree's grids to their indexes
};

struct LevelCatalogue {
  CatalogueFault fault = CatalogueFault::kNone;
  // The grid identifiers in catalogue order (empty when the tree is not
  // whole).
  std::vector<uint32_t> grids;
};

// Checks the catalogue of the level `levelCode` from the bytes of its .qd
// and .hsh files.
MAPGRID_API LevelCatalogue Grid_CheckLevelCatalogue(const std::vector<unsigned char>& qd,
                                                    const std::vector<unsigned char>& hsh, uint32_t levelCode);

// The .hsh that the grid library writes for the catalogue of the tree `qd`
// of the level `levelCode` (GridSystem::HashCreateTable: 2N + 1 slots, the
// grids entered in catalogue order); empty when `qd` is not one whole tree.
MAPGRID_API std::vector<unsigned char> Grid_HashFileOfTree(const std::vector<unsigned char>& qd, uint32_t levelCode);

}  // namespace mapgrid
