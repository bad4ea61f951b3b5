// The grid data block check with what the exported Grid_CheckBlock does not
// offer: a choice of the key-order pass, and the layout it finds, which
// GridHeaderData adopts instead of reading the descriptors again (internal
// to the grid library).
#pragma once

#include <cstdint>

#include "grid/grid_header.h"

namespace mapgrid::detail {

// Where the tables of a sound block lie.
struct GridBlockLayout {
  // Bit `id` set for each table ID 1..26 that the block lists; the entries
  // of `table` and `start` are set for these IDs only (the check does not
  // clear the others, so that a block of a few tables costs a few entries).
  uint32_t ids;
  // Per listed table ID, the descriptor that counts: the last one listing
  // the ID.
  GridTableDisk table[TABLE_ID_SLOTS];
  // Per listed ID, the offset of its records from the block start (its last
  // listing's area).
  uint32_t start[TABLE_ID_SLOTS];
  // The listed IDs 1..26 in the order of their first listing.
  uint8_t order[TABLE_ID_SLOTS];
  uint32_t listed;      // entries of order
  uint32_t tableCount;  // descriptors of the block, ID 0 and repeats included
  uint32_t used;        // the used length: the end of the last area
};

// Grid_CheckBlock; with keyOrder false the key order of keyed tables is not
// looked at (GridHeaderData checks it while it builds the sparse indexes,
// with the same report, so it needs no second pass over the records).  For
// a sound block, `layout` (when given) receives the layout.
bool CheckGridBlock(uint32_t code, const void* block, uint32_t size, char (&report)[GRID_BLOCK_REPORT_SIZE],
                    bool keyOrder, GridBlockLayout* layout = nullptr);

}  // namespace mapgrid::detail
