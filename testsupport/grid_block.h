// Grid data blocks written from a description in code: a 16-byte header,
// one 12-byte descriptor per table and the tables' record areas, each
// filled with zero bytes to a multiple of 4.  All integers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapgrid::test {

// One listed table: its ID, the length of one record, and the records back
// to back (records.size() must be a multiple of recordLength, or both 0).
struct BlockTable {
  uint32_t id;
  uint32_t recordLength;
  std::string records;
};

// Record length of a table ID of the grid data format (0 outside 1..22).
uint32_t TableRecordLength(uint32_t id);
// True for the tables keyed by the record's first two bytes (5, 6, 10, 13,
// 14, 22).
bool TableIsKeyed(uint32_t id);

// The block of grid number `gridNumber`: header (level byte, grid number,
// `version`, table count), the descriptors in the order given, then the
// areas in the same order.
std::string GridBlock(uint8_t level, uint32_t gridNumber, const std::vector<BlockTable>& tables,
                      uint32_t version = 2);

// A record of `length` bytes whose first two bytes are `key` (little-endian)
// and whose other bytes come from `seed`.
std::string KeyedRecord(uint16_t key, uint32_t length, uint32_t seed);

// A block with a few tables of plausible records (keyed tables in key
// order), different for every (gridNumber, seed); about `approxBytes` long.
std::string SampleGridBlock(uint8_t level, uint32_t gridNumber, uint32_t seed, uint32_t approxBytes = 2048);

}  // namespace mapgrid::test
