// The record tables of a grid data block: their IDs, fixed record lengths,
// keys and default records.
//
// The system knows 22 tables, IDs 1 to 22.  The keyed ones (5, 6, 10, 13, 14
// and 22) begin every record with an unsigned 16-bit little-endian key and
// keep their records in ascending key order; the others are plain arrays.
// IDs run in a space of 27 slots (0 to 26); slots 0 and 23 to 26 describe no
// table: record length 0, no key, no default record.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

enum TableIDs : int {
  TABLE_ID_NONE = 0,
  TABLE_ID_1 = 1,
  TABLE_ID_2,
  TABLE_ID_3,
  TABLE_ID_4,
  TABLE_ID_5,
  TABLE_ID_6,
  TABLE_ID_7,
  TABLE_ID_8,
  TABLE_ID_9,
  TABLE_ID_10,
  TABLE_ID_11,
  TABLE_ID_12,
  TABLE_ID_13,
  TABLE_ID_14,
  TABLE_ID_15,
  TABLE_ID_16,
  TABLE_ID_17,
  TABLE_ID_18,
  TABLE_ID_19,
  TABLE_ID_20,
  TABLE_ID_21,
  TABLE_ID_22,
  // First ID past the known tables, and the size of the ID space.
  TABLE_ID_KNOWN_END = 23,
  TABLE_ID_SLOTS = 27,
};

// The key of a keyed table's record (its first two bytes); 0xFFFF for null.
typedef uint16_t (*GridRecordKey)(const void* record);

// One entry of the table list, indexed by table ID.
struct GridTableInfo {
  int tableId;
  uint32_t recordLength;       // 0 for slots without a table
  const void* defaultRecord;   // null for slots without a table
  GridRecordKey key;           // null for plain tables
};

// The table list: TABLE_ID_SLOTS entries, entry i for table ID i.
MAPGRID_API const GridTableInfo* Grid_TableList();

// The default record of table `tableId` (all zero bytes of its record
// length, except table 5, whose byte 2 is 3); null outside 1..22.
MAPGRID_API void* Grid_GetDefaultRecord(int tableId);
