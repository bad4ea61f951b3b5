// The commands of gridtool; each returns the program's exit status.
#pragma once

#include <string>

namespace mapgrid::gridtool {

// Prints what the grid directory holds per level: grids in the catalogue,
// grids and bytes of each store, grids carrying each region bit and how many
// of them a store holds.  0, or 1 when dir is
// no directory.
int Info(const std::string& dir);

// Checks every grid of every level of the grid directory: catalogue and
// hash file agree, indexes and region files have one entry per grid and are
// consistent with their data files, frames inflate to their recorded size,
// blocks parse; then reads each grid the stores hold and a region selects
// through the grid library and compares it with the store's block.  One
// line per problem on standard output; 0 when there is none, else 1.
int Verify(const std::string& dir);

}  // namespace mapgrid::gridtool
