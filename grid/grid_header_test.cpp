// Grid data blocks: parsing, table location, sparse indexes, handles, the
// default records and the reports on damaged blocks.
#include "grid/grid_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "baseutil/memory.h"
#include "grid/grid_id.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_world.h"
#include "testsupport/test_files.h"

using mapgrid::test::BlockTable;
using mapgrid::test::GridBlock;
using mapgrid::test::KeyedRecord;
using mapgrid::test::WholeLine;

namespace {

constexpr uint32_t kGrid = 0x20000123;

GridHeader Parse(const std::string& bytes, uint32_t spare = 0) { return mapgrid::test::ParsedBlock(kGrid, bytes, spare); }

std::string Records(uint32_t count, uint32_t length, char fill = 'r') {
  return std::string(static_cast<size_t>(count) * length, fill);
}

std::string Keyed(const std::vector<uint16_t>& keys, uint32_t length) {
  std::string out;
  for (uint16_t k : keys) out += KeyedRecord(k, length, 7);
  return out;
}

TEST(GridHeaderData, EmptyAndNullBlocks) {
  GridHeader none(new GridHeaderData(kGrid, nullptr, 0));
  const char* start = reinterpret_cast<const char*>(1);
  EXPECT_EQ(none.GetAllGridData(start), 0u);
  EXPECT_EQ(none->NumRecords(TABLE_ID_1), 0u);
  EXPECT_EQ(none->GridNum(), 0xFFFFFFFFu);

  GridHeader bare = Parse(GridBlock(9, 77, {}), 20);
  EXPECT_EQ(bare.GetAllGridData(start), 16u);
  EXPECT_EQ(bare->Size(), 36u);
  EXPECT_EQ(bare->GridNum(), 77u);
  // The level byte in memory is the grid ID's level nibble, not the block's.
  EXPECT_EQ(bare->Header().level, 2);

  GridHeader empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.GetAllGridData(start), 0u);
  EXPECT_EQ(start, nullptr);
}

TEST(GridHeaderData, LocatesTablesWithTheirFillBytes) {
  // Table 12 (3-byte records) x 5 = 15 bytes + 1 fill; table 1 follows 16
  // bytes later; table 7 is listed empty; table 15 is not listed.
  const std::string block = GridBlock(2, 5,
                                      {{12, 3, Records(5, 3, 'a')}, {1, 12, Records(2, 12, 'b')}, {7, 4, ""}});
  GridHeader h = Parse(block);
  const char* start;
  ASSERT_EQ(h.GetAllGridData(start), block.size());
  EXPECT_EQ(std::string(start, block.size()), block);

  const uint32_t areas = 16 + 3 * 12;
  void* records;
  EXPECT_EQ(h->GetTableData(12)->GetData(&records), 5u);
  EXPECT_EQ(static_cast<char*>(records) - start, areas);
  EXPECT_EQ(h->GetTableData(1)->GetData(&records), 2u);
  EXPECT_EQ(static_cast<char*>(records) - start, areas + 16);
  EXPECT_EQ(h->GetTableData(7)->GetData(&records), 0u);
  EXPECT_EQ(static_cast<char*>(records) - start, areas + 16 + 24);  // an empty area takes no bytes

  GridTableOf<15> absent;
  EXPECT_TRUE(h.GetGridTable(absent));  // the slot exists ...
  EXPECT_FALSE(absent);                 // ... but holds no table
  EXPECT_EQ(h->GetTableData(15)->GetData(&records), 0u);
  EXPECT_EQ(records, nullptr);

  GridTableOf<1> plain;
  ASSERT_TRUE(h.GetGridTable(plain));
  EXPECT_TRUE(plain);
  EXPECT_EQ(plain.Count(), 2u);
  EXPECT_EQ(plain.GetSparseIndex(0), -1);  // plain tables have no sparse index
  EXPECT_EQ(static_cast<const char*>(plain.Records())[0], 'b');
}

TEST(GridHeaderData, SparseIndexes) {
  GridHeader h = Parse(GridBlock(2, 1, {{5, 8, Keyed({2, 5, 9}, 8)}, {13, 4, Keyed({4, 4}, 4)}}));
  GridTableOf<5> t5;
  ASSERT_TRUE(h.GetGridTable(t5));
  EXPECT_EQ(t5.Count(), 10u);
  struct {
    uint16_t key;
    int32_t position;
  } cases[] = {{2, 0}, {5, 1}, {9, 2}, {3, -1}, {0, -1}, {10, -1}, {0xFFFF, -1}};
  for (auto c : cases) {
    EXPECT_EQ(t5.GetSparseIndex(c.key), c.position) << c.key;
    EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(c.key), c.position) << c.key;
  }
  GridTableOf<13> t13;
  h.GetGridTable(t13);
  EXPECT_EQ(t13.GetSparseIndex(4), 1);  // the later of two equal keys wins
}

// A block parsed with its bookkeeping in `room` bytes after it (0: in an
// allocation of its own).
GridHeader ParseWithRoom(const std::string& bytes, uint32_t room) {
  void* block = custom_malloc(static_cast<unsigned>(bytes.size() + room), "test block", false);
  std::memcpy(block, bytes.data(), bytes.size());
  return GridHeader(new GridHeaderData(kGrid, block, static_cast<uint32_t>(bytes.size()), room));
}

// The positions a sparse index must give: the later record of equal keys,
// -1 for a key without one.
std::vector<int32_t> ModelIndex(const std::vector<uint16_t>& keys, size_t span) {
  std::vector<int32_t> model(span, -1);
  for (size_t i = 0; i < keys.size(); ++i) model[keys[i]] = static_cast<int32_t>(i);
  return model;
}

// The keys `from`, `from` + step, ... below `to`, then `more`.
std::vector<uint16_t> KeyRun(uint16_t from, uint16_t to, uint16_t step, std::vector<uint16_t> more = {}) {
  std::vector<uint16_t> keys;
  for (uint32_t k = from; k < to; k += step) keys.push_back(static_cast<uint16_t>(k));
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

TEST(GridHeaderData, SparseIndexesOfEveryFormWhereverTheBookkeepingLies) {
  const struct {
    const char* name;
    std::vector<uint16_t> keys;
  } cases[] = {
      // Long tables, whose key bits span many words of 64 keys: runs that
      // fill words, skip words and end inside one; a fall inside a word, to
      // an earlier word, and an equal key at a word's end.
      {"long rising runs", KeyRun(0, 150, 1, KeyRun(151, 400, 3, KeyRun(1000, 1010, 1, {4000, 4001, 4100})))},
      {"long, a fall inside a word", KeyRun(0, 64, 1, {65, 67, 66, 68, 69, 70, 71, 72, 300})},
      {"long, a fall to an earlier word", KeyRun(60, 140, 1, {10, 141, 142, 143, 144, 200})},
      {"long, an equal key at a word's end", KeyRun(0, 64, 1, {63, 64, 65, 66, 67, 90})},
      {"short, a fall to an earlier word", KeyRun(60, 70, 1, {10, 71, 72, 200})},
      {"rising", {1, 2, 3, 5, 8, 63, 64, 65, 127, 128, 200}},
      {"rising to the largest key", {0, 0x7FFF, 0xFFFE, 0xFFFF}},
      {"one key", {0}},
      {"equal keys", {3, 3, 7, 7, 7, 9}},
      {"out of order below the last", {9, 2, 5, 40}},
  };
  for (const auto& c : cases)
    for (uint32_t room : {0u, 16u, 8192u, 300000u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", room " << room);
      const std::string block = GridBlock(2, 1, {{1, 12, Records(2, 12)}, {22, 56, Keyed(c.keys, 56)}});
      GridHeader h = ParseWithRoom(block, room);
      const char* start;
      EXPECT_EQ(h.GetAllGridData(start), block.size());
      EXPECT_EQ(std::string(start, block.size()), block);
      EXPECT_EQ(h->Size(), block.size());
      GridTableOf<22> table;
      ASSERT_TRUE(h.GetGridTable(table));
      const std::vector<int32_t> model = ModelIndex(c.keys, size_t{0xFFFF} + 1);
      EXPECT_EQ(table.Count(), static_cast<uint32_t>(c.keys.back()) + 1);
      for (size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(table.GetSparseIndex(static_cast<uint16_t>(k)), model[k]) << k;
        ASSERT_EQ(h->GetTableData(22)->GetSparseIndex(static_cast<uint16_t>(k)), model[k]) << k;
      }
      void* records;
      EXPECT_EQ(h->GetTableData(1)->GetData(&records), 2u);
      EXPECT_EQ(static_cast<char*>(records) - start, 16 + 2 * 12);
    }
}

TEST(GridHeaderData, SparseIndexesOfTablesWhoseKeysRiseBesideOnesWhoseKeysDoNot) {
  // The keys of table 13 do not rise (and it comes between the others in ID
  // order): every table's index is still right.
  const std::vector<uint16_t> keys5 = {2, 4, 70, 300}, keys13 = {6, 1, 6, 9}, keys22 = {0, 64, 65, 1000};
  const std::string block =
      GridBlock(2, 1, {{22, 56, Keyed(keys22, 56)}, {13, 4, Keyed(keys13, 4)}, {5, 8, Keyed(keys5, 8)}});
  for (uint32_t room : {0u, 8192u}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    GridHeader h = ParseWithRoom(block, room);
    for (const auto& [id, keys] : {std::pair<int, std::vector<uint16_t>>{5, keys5}, {13, keys13}, {22, keys22}}) {
      SCOPED_TRACE(id);
      const std::vector<int32_t> model = ModelIndex(keys, 1100);
      for (size_t k = 0; k < model.size(); ++k)
        ASSERT_EQ(h->GetTableData(id)->GetSparseIndex(static_cast<uint16_t>(k)), model[k]) << k;
    }
  }
}

TEST(GridHeaderData, EditsOfABlockWithItsBookkeepingAfterIt) {
  // Inserts that grow the block move the bookkeeping out first; the indexes
  // stay right.
  const std::string block = GridBlock(2, 1, {{5, 8, Keyed({2, 4, 6}, 8)}, {13, 4, Keyed({1, 9}, 4)}});
  GridHeader h = ParseWithRoom(block, 4096);
  for (uint16_t key : {8, 10, 12, 3}) {
    const std::string record = KeyedRecord(key, 8, 1);
    ASSERT_TRUE(h->InsertRecord(TABLE_ID_5, 100, record.data()));
  }
  ASSERT_TRUE(h->DeleteRecord(TABLE_ID_13, 0));
  GridTableOf<5> t5;
  GridTableOf<13> t13;
  h.GetGridTable(t5);
  h.GetGridTable(t13);
  const std::vector<int32_t> model5 = ModelIndex({2, 4, 6, 8, 10, 12, 3}, 13);
  for (uint16_t k = 0; k < 13; ++k) EXPECT_EQ(t5.GetSparseIndex(k), model5[k]) << k;
  EXPECT_EQ(t13.GetSparseIndex(1), -1);
  EXPECT_EQ(t13.GetSparseIndex(9), 0);
  EXPECT_EQ(h->NumRecords(TABLE_ID_5), 7u);
}

TEST(GridHeaderData, BookkeepingOutsideTheBlockIsSmall) {
  EXPECT_LE(sizeof(GridHeaderData), 256u);
  // A block from the grid reader shares its allocation with the grid's
  // slots and indexes: a 2 KiB block's fit in its room.
  const std::string block = mapgrid::test::SampleGridBlock(2, 1, 1, 2048);
  const uint32_t size = static_cast<uint32_t>(block.size());
  // The first grids of a level teach the estimate what they need; then the
  // bookkeeping of grids alike fits the room.
  for (int i = 0; i < 20; ++i) ParseWithRoom(block, GridHeaderData::BookkeepingRoom(2, size));
  const uint32_t room = GridHeaderData::BookkeepingRoom(2, size);
  EXPECT_LE(room, 320u);
  void* area = custom_malloc(size + room, "test block", false);
  std::memcpy(area, block.data(), size);
  GridHeader h(new GridHeaderData(kGrid, area, size, room));
  EXPECT_EQ(h->Size(), size);
  GridTableOf<5> t5;
  h.GetGridTable(t5);
  // Its sparse index lies in the room after the block.
  EXPECT_GE(reinterpret_cast<uintptr_t>(t5.Records()), reinterpret_cast<uintptr_t>(area));
  EXPECT_TRUE(h->GetTableData(5) >= static_cast<const void*>(static_cast<char*>(area) + size) &&
              h->GetTableData(5) < static_cast<const void*>(static_cast<char*>(area) + size + room));
}

TEST(GridHeaderData, TableHandleKeepsTheGridAlive) {
  GridTableOf<1> table;
  {
    GridHeader h = Parse(GridBlock(2, 1, {{1, 12, Records(3, 12, 'z')}}));
    h.GetGridTable(table);
  }
  ASSERT_TRUE(table);
  EXPECT_EQ(static_cast<const char*>(table.Records())[35], 'z');  // still readable (ASan checks)
  GridTableOf<1> copy(table);
  table = GridTableOf<1>();
  EXPECT_FALSE(table);
  EXPECT_EQ(copy.Count(), 3u);
}

TEST(GridTables, DefaultRecordsAndTableList) {
  const unsigned char five[8] = {0, 0, 3, 0, 0, 0, 0, 0};
  ASSERT_NE(Grid_GetDefaultRecord(5), nullptr);
  EXPECT_EQ(std::memcmp(Grid_GetDefaultRecord(5), five, 8), 0);
  const std::string zeros(56, '\0');
  EXPECT_EQ(std::memcmp(Grid_GetDefaultRecord(22), zeros.data(), 56), 0);
  for (int id : {0, 23, 26, 27, -1}) EXPECT_EQ(Grid_GetDefaultRecord(id), nullptr) << id;
  for (int id = 0; id < TABLE_ID_SLOTS; ++id) {
    const GridTableInfo& info = Grid_TableList()[id];
    EXPECT_EQ(info.tableId, id);
    EXPECT_EQ(info.recordLength, mapgrid::test::TableRecordLength(static_cast<uint32_t>(id))) << id;
    EXPECT_EQ(info.key != nullptr, mapgrid::test::TableIsKeyed(static_cast<uint32_t>(id))) << id;
  }
  const unsigned char rec[2] = {0x34, 0x12};
  EXPECT_EQ(Grid_TableList()[5].key(rec), 0x1234);
  EXPECT_EQ(Grid_TableList()[5].key(nullptr), 0xFFFF);
}

// Damaged blocks end the process with one report, and nothing outside the
// block is touched on the way (the address sanitizer would say so).
TEST(GridHeaderDataDeathTest, ReportsDamagedBlocks) {
  std::string tooLong = GridBlock(2, 1, {{1, 12, Records(4, 12)}});
  tooLong.resize(tooLong.size() - 12);  // the area claims 12 bytes more than the block has
  std::string manyTables = GridBlock(2, 1, {});
  manyTables[12] = 100;  // 100 descriptors in a 16-byte block
  // An area past the block before a descriptor with a wrong record length:
  // the descriptor is reported.
  std::string badAfterTooLong = GridBlock(2, 1, {{1, 12, Records(4, 12)}, {4, 12, Records(1, 12)}});
  badAfterTooLong.resize(badAfterTooLong.size() - 24);
  std::string hugeCount = GridBlock(2, 1, {{1, 12, Records(1, 12)}});
  hugeCount[20] = hugeCount[21] = hugeCount[22] = hugeCount[23] = '\xFF';
  struct Case {
    std::string block;
    std::string message;
  } cases[] = {
      {GridBlock(2, 1, {}, 3), "Incorrect grid data version:3"},
      {GridBlock(2, 1, {{4, 12, Records(1, 12)}}), "Incorrect record length for table 4.  Expected: 16.  Found: 12"},
      {GridBlock(2, 1, {{23, 4, Records(1, 4)}}), "Incorrect record length for table 23.  Expected: 0.  Found: 4"},
      {GridBlock(2, 1, {{5, 8, Keyed({3, 7, 2}, 8)}}), "Sparse records out of order in table: 5"},
      // A key above the last one among a long table's rising keys.
      {GridBlock(2, 1, {{5, 8, Keyed(KeyRun(0, 80, 1, {900, 81, 82, 83, 84, 800}), 8)}}),
       "Sparse records out of order in table: 5"},
      // Of two tables out of order, the first listed.
      {GridBlock(2, 1, {{13, 4, Keyed({9, 1}, 4)}, {5, 8, Keyed({3, 7, 2}, 8)}}),
       "Sparse records out of order in table: 13"},
      {tooLong, "Corrupt data block of grid 20000123: record areas of 76 bytes in a block of 64"},
      {badAfterTooLong, "Incorrect record length for table 4.  Expected: 16.  Found: 12"},
      {manyTables, "Corrupt data block of grid 20000123: 1216 bytes of table descriptors in a block of 16"},
      {hugeCount, "Corrupt data block of grid 20000123: record areas of 51539607568 bytes in a block of 40"},
      {GridBlock(2, 1, {{27, 0, ""}}), "Corrupt data block of grid 20000123: unknown table ID 27"},
      {std::string("\2\0\0\0\1\0\0\0", 8), "Corrupt data block of grid 20000123: 8 bytes, shorter than its header"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(Parse(c.block), ::testing::ExitedWithCode(255), WholeLine("Message: " + c.message)) << c.message;

  GridHeader h = Parse(GridBlock(2, 1, {}));
  for (int id : {0, 27, -3})
    EXPECT_EXIT(h->GetTableData(id), ::testing::ExitedWithCode(255),
                WholeLine("Message: Requested tableID unknown: " + std::to_string(id)));
}

TEST(GridHeaderData, ATableListedTwiceLiesAtItsLastListing) {
  // Every listing's area is as long as the last descriptor says (two
  // records), and the table is the one of the last listing.
  std::string block = GridBlock(2, 1, {{1, 12, Records(2, 12, 'a')}, {1, 12, Records(2, 12, 'b')}});
  block[20] = 1;  // the first descriptor's record count
  char report[GRID_BLOCK_REPORT_SIZE];
  ASSERT_TRUE(Grid_CheckBlock(kGrid, block.data(), static_cast<uint32_t>(block.size()), report)) << report;
  GridHeader h = Parse(block);
  void* records;
  ASSERT_EQ(h->GetTableData(1)->GetData(&records), 2u);
  const char* start;
  EXPECT_EQ(h.GetAllGridData(start), block.size());
  EXPECT_EQ(static_cast<char*>(records) - start, 16 + 2 * 12 + 2 * 12);
  EXPECT_EQ(static_cast<char*>(records)[0], 'b');
  EXPECT_EQ(h->GetTableData(2)->GetData(nullptr), 0u);
}

TEST(GridHeaderData, SkipsDescriptorsOfTableZero) {
  GridHeader h = Parse(GridBlock(2, 1, {{0, 0, ""}, {1, 12, Records(1, 12, 'q')}}));
  void* records;
  EXPECT_EQ(h->GetTableData(1)->GetData(&records), 1u);
  EXPECT_EQ(*static_cast<char*>(records), 'q');
}

}  // namespace
