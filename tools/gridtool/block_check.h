// Checks a grid data block against the block format: header version 2,
// descriptors within the block, table IDs 1 to 26 (0 is skipped), record
// lengths of the table list wherever a table has records, record areas
// (filled to multiples of 4) within the block, keyed tables in ascending
// key order.
#pragma once

#include <cstdint>
#include <string>

namespace mapgrid::gridtool {

// "" for a sound block of `size` bytes, else what is wrong with it.
std::string CheckBlock(const unsigned char* block, uint32_t size);

}  // namespace mapgrid::gridtool
