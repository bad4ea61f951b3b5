// Grid data blocks on any bytes.  Input: one byte picking the level, then
// the block.  A block that Grid_CheckBlock refuses carries a report; one that
// it accepts is taken by GridHeaderData without ending the process, and then
// every table view lies inside the block: each listed table's records, the
// used length, and every sparse index entry, which names a record of its
// table holding that key.
#include <cstring>

#include "baseutil/memory.h"
#include "fuzz/fuzz_check.h"
#include "grid/grid_header.h"
#include "grid/grid_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kCodes[4] = {0x00000007, 0x10000123, 0x20000000, 0x40FFFFFF};
  const uint32_t code = kCodes[data[0] & 3];
  const uint32_t length = static_cast<uint32_t>(size - 1);

  char report[GRID_BLOCK_REPORT_SIZE];
  if (!Grid_CheckBlock(code, data + 1, length, report)) {
    FUZZ_CHECK(report[0] != '\0');
    FUZZ_CHECK(::strnlen(report, sizeof report) < sizeof report);
    return 0;
  }
  if (length == 0) return 0;

  // Exactly the block's bytes, so that the sanitizer sees a step outside.
  char* block = static_cast<char*>(custom_malloc(length, "fuzz block", false));
  std::memcpy(block, data + 1, length);
  GridHeader grid(new GridHeaderData(code, block, length));
  const char* const end = block + length;

  const char* used = nullptr;
  FUZZ_CHECK(grid->GetAllGridData(used) <= length && used == block);
  const GridTableInfo* list = Grid_TableList();
  for (int id = 1; id < TABLE_ID_SLOTS; ++id) {
    const GridTableData* table = grid->GetTableData(id);
    void* recordsAddress = nullptr;
    const uint32_t count = table->GetData(&recordsAddress);
    const char* records = static_cast<const char*>(recordsAddress);
    if (!records) continue;
    const uint64_t bytes = uint64_t{count} * list[id].recordLength;
    FUZZ_CHECK(records >= block && records <= end && bytes <= static_cast<uint64_t>(end - records));
    if (!list[id].key) continue;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t key = list[id].key(records + uint64_t{i} * list[id].recordLength);
      const int32_t at = table->GetSparseIndex(key);
      FUZZ_CHECK(at >= 0 && static_cast<uint32_t>(at) < count);
      FUZZ_CHECK(list[id].key(records + uint64_t(at) * list[id].recordLength) == key);
    }
    FUZZ_CHECK(table->MaxIndex() == 0xFFFF || table->GetSparseIndex(static_cast<uint16_t>(table->MaxIndex() + 1)) == -1);
  }
  return 0;
}
