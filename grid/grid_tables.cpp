// The table list and the default records (see grid_tables.h).
#include "grid/grid_tables.h"

#include "baseutil/little_endian.h"

namespace {

uint16_t RecordKey(const void* record) {
  if (!record) return 0xFFFF;
  return mapgrid::detail::Load16(record);
}

// Default records: zero bytes of each table's length; table 5 carries a 3 in
// byte 2.  The longest record is 56 bytes (table 22).
unsigned char defaults[TABLE_ID_KNOWN_END][56] = {
    {}, {}, {}, {}, {}, {0, 0, 3},
};

#define PLAIN(id, length) {id, length, defaults[id], nullptr}
#define KEYED(id, length) {id, length, defaults[id], RecordKey}

const GridTableInfo tableList[TABLE_ID_SLOTS] = {
    {0, 0, nullptr, nullptr},
    PLAIN(1, 12), PLAIN(2, 12), PLAIN(3, 12), PLAIN(4, 16), KEYED(5, 8),   KEYED(6, 8),
    PLAIN(7, 4),  PLAIN(8, 16), PLAIN(9, 12), KEYED(10, 14), PLAIN(11, 12), PLAIN(12, 3),
    KEYED(13, 4), KEYED(14, 4), PLAIN(15, 4), PLAIN(16, 2),  PLAIN(17, 12), PLAIN(18, 4),
    PLAIN(19, 4), PLAIN(20, 1), PLAIN(21, 12), KEYED(22, 56),
    {23, 0, nullptr, nullptr}, {24, 0, nullptr, nullptr}, {25, 0, nullptr, nullptr}, {26, 0, nullptr, nullptr},
};

#undef PLAIN
#undef KEYED

}  // namespace

const GridTableInfo* Grid_TableList() { return tableList; }

void* Grid_GetDefaultRecord(int tableId) {
  if (tableId < 1 || tableId >= TABLE_ID_KNOWN_END) return nullptr;
  return defaults[tableId];
}
