// The check of a grid data block on its bytes (layout at the top of
// grid/grid_header.h), for GridHeaderData and the fuzz targets.  Internal to
// the grid library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mapgrid::detail {

// Room for any report of CheckGridBlock, terminator included.
constexpr size_t kBlockReportSize = 192;

// Checks the `size` bytes at `block` as the data block of grid `code`, in
// the order GridHeaderData reads it: the header (length, data version), the
// descriptors (their extent, table IDs below 27, record lengths), the record
// areas (each within the block) and the key order of keyed tables.  true for
// a sound block (also for null or size 0, a grid without tables); otherwise
// false, with the text GridHeaderData shows before ending the process in
// `report`.  Reads no byte outside the block.
bool CheckGridBlock(uint32_t code, const void* block, uint32_t size, char (&report)[kBlockReportSize]);

}  // namespace mapgrid::detail
