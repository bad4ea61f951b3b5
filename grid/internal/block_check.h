// The grid data block check with a choice the exported Grid_CheckBlock
// does not offer (internal to the grid library).
#pragma once

#include <cstdint>

#include "grid/grid_header.h"

namespace mapgrid::detail {

// Grid_CheckBlock; with keyOrder false the key order of keyed tables is not
// looked at.  GridHeaderData checks the order itself while it builds the
// sparse indexes (the same report), so it needs no second pass over the
// records.
bool CheckGridBlock(uint32_t code, const void* block, uint32_t size, char (&report)[GRID_BLOCK_REPORT_SIZE],
                    bool keyOrder);

}  // namespace mapgrid::detail
