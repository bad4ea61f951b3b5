// Record editing of grid data blocks: insert, modify and delete, the moves
// of later record areas, capacity, the block's own descriptors and the
// sparse indexes, against the worked examples and a randomised model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "baseutil/little_endian.h"
#include "baseutil/memory.h"
#include "grid/grid_header.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_world.h"
#include "testsupport/test_files.h"

using mapgrid::test::BlockTable;
using mapgrid::test::GridBlock;
using mapgrid::test::KeyedRecord;
using mapgrid::test::TableIsKeyed;
using mapgrid::test::TableRecordLength;
using mapgrid::test::WholeLine;

namespace {

constexpr uint32_t kGrid = 0x10000042;

GridHeader Parse(const std::string& bytes, uint32_t spare = 0) {
  return mapgrid::test::ParsedBlock(kGrid, bytes, spare);
}

std::string Keyed(const std::vector<uint16_t>& keys, uint32_t length) {
  std::string out;
  for (uint16_t k : keys) out += KeyedRecord(k, length, 7);
  return out;
}

std::string Plain(uint32_t count, uint32_t length, char first) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) out += std::string(length, static_cast<char>(first + i));
  return out;
}

// Offset of table `id`'s records from the block start.
long Offset(const GridHeader& h, int id) {
  const char* start;
  h.GetAllGridData(start);
  void* records;
  h->GetTableData(id)->GetData(&records);
  return static_cast<const char*>(records) - start;
}

std::string TableBytes(const GridHeader& h, int id) {
  void* records;
  const uint32_t n = h->GetTableData(id)->GetData(&records);
  return std::string(static_cast<const char*>(records), size_t{n} * h->GetTableData(id)->Descriptor().recordLength);
}

uint32_t UsedLength(const GridHeader& h) {
  const char* start;
  return h.GetAllGridData(start);
}

// The block GetAllGridData hands out, parsed again: its descriptors must
// describe its areas.
GridHeader Reparsed(const GridHeader& h) {
  const char* start;
  const uint32_t used = h.GetAllGridData(start);
  return Parse(std::string(start, used));
}

TEST(RecordEditing, PastTheEndAppends) {
  GridHeader h = Parse(GridBlock(1, 1, {{1, 12, Plain(3, 12, 'a')}}));
  const std::string record(12, 'x');
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_1, 1000, record.data()));
  EXPECT_EQ(h->NumRecords(TABLE_ID_1), 4u);
  EXPECT_EQ(TableBytes(h, 1), Plain(3, 12, 'a') + record);
  GridTableOf<1> t;
  h.GetGridTable(t);
  EXPECT_EQ(t.Count(), 4u);
  EXPECT_EQ(Reparsed(h)->NumRecords(TABLE_ID_1), 4u);
}

TEST(RecordEditing, FillBytesTakeARecordThenTheAreaGrows) {
  // Table 12: three 3-byte records and 3 fill bytes; table 1 follows.
  GridHeader h = Parse(GridBlock(1, 1, {{12, 3, Plain(3, 3, 'a')}, {1, 12, Plain(2, 12, 'p')}}));
  const uint32_t used = UsedLength(h);
  const long table1 = Offset(h, 1);
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_12, 3, "ddd"));
  EXPECT_EQ(UsedLength(h), used);
  EXPECT_EQ(Offset(h, 1), table1);
  EXPECT_EQ(h->Size(), used);  // no growth was needed
  EXPECT_EQ(TableBytes(h, 12), "aaabbbcccddd");
  EXPECT_EQ(TableBytes(h, 1), Plain(2, 12, 'p'));

  // The fifth record needs 3 bytes and a fill byte: the block grows by
  // exactly 4.
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_12, 0, "eee"));
  EXPECT_EQ(UsedLength(h), used + 4);
  EXPECT_EQ(h->Size(), used + 4);
  EXPECT_EQ(Offset(h, 1), table1 + 4);
  EXPECT_EQ(TableBytes(h, 12), "eeeaaabbbcccddd");
  EXPECT_EQ(TableBytes(h, 1), Plain(2, 12, 'p'));

  // Deleting gives the bytes back to the used length, never the capacity.
  EXPECT_TRUE(h->DeleteRecord(TABLE_ID_12, 4));
  EXPECT_TRUE(h->DeleteRecord(TABLE_ID_12, 0));
  EXPECT_EQ(UsedLength(h), used);
  EXPECT_EQ(h->Size(), used + 4);
  EXPECT_EQ(Offset(h, 1), table1);
  EXPECT_EQ(TableBytes(h, 12), "aaabbbccc");
  GridHeader again = Reparsed(h);
  EXPECT_EQ(TableBytes(again, 12), "aaabbbccc");
  EXPECT_EQ(TableBytes(again, 1), Plain(2, 12, 'p'));
}

TEST(RecordEditing, InsertMovesTheNextTableUp) {
  GridHeader h = Parse(GridBlock(1, 1, {{1, 12, Plain(2, 12, 'a')}, {4, 16, Plain(2, 16, 'q')}}), 5);
  const uint32_t used = UsedLength(h);
  const long table4 = Offset(h, 4);
  const std::string record(12, 'n');
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_1, 0, record.data()));
  EXPECT_EQ(UsedLength(h), used + 12);
  EXPECT_EQ(h->Size(), used + 12);  // 5 spare bytes were not enough: exactly what is needed
  EXPECT_EQ(Offset(h, 4), table4 + 12);
  EXPECT_EQ(TableBytes(h, 4), Plain(2, 16, 'q'));
  EXPECT_EQ(TableBytes(h, 1), record + Plain(2, 12, 'a'));
  GridHeader again = Reparsed(h);
  EXPECT_EQ(TableBytes(again, 1), record + Plain(2, 12, 'a'));
  EXPECT_EQ(TableBytes(again, 4), Plain(2, 16, 'q'));
}

TEST(RecordEditing, NullRecordInsertsZeroBytes) {
  GridHeader h = Parse(GridBlock(1, 1, {{5, 8, Keyed({2, 5}, 8)}}));
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_5, 0, nullptr));
  EXPECT_EQ(TableBytes(h, 5).substr(0, 8), std::string(8, '\0'));  // not the default record (byte 2 = 3)
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(0), 0);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(2), 1);
}

// Positions of keys 0..max index + 1 in table `id`'s sparse index.
std::vector<int32_t> Entries(const GridHeader& h, int id) {
  std::vector<int32_t> out;
  const GridTableData* t = h->GetTableData(id);
  for (int32_t k = 0; k <= t->MaxIndex() + 1; ++k) out.push_back(t->GetSparseIndex(static_cast<uint16_t>(k)));
  return out;
}

TEST(RecordEditing, SparseIndexFollowsInsertsAndDeletes) {
  GridHeader h = Parse(GridBlock(1, 1, {{5, 8, Keyed({2, 5, 9}, 8)}, {1, 12, Plain(1, 12, 'z')}}));
  const std::string k7 = KeyedRecord(7, 8, 1), k20 = KeyedRecord(20, 8, 2);

  EXPECT_TRUE(h->InsertRecord(TABLE_ID_5, 2, k7.data()));
  //                                  0   1  2   3   4   5   6  7  8   9  10
  EXPECT_EQ(Entries(h, 5), (std::vector<int32_t>{-1, -1, 0, -1, -1, 1, -1, 2, -1, 3, -1}));

  EXPECT_TRUE(h->InsertRecord(TABLE_ID_5, 1000, k20.data()));
  EXPECT_EQ(h->GetTableData(5)->MaxIndex(), 20);
  std::vector<int32_t> expected(22, -1);
  expected[2] = 0, expected[5] = 1, expected[7] = 2, expected[9] = 3, expected[20] = 4;
  EXPECT_EQ(Entries(h, 5), expected);

  EXPECT_TRUE(h->DeleteRecord(TABLE_ID_5, 0));
  EXPECT_EQ(h->GetTableData(5)->MaxIndex(), 20);  // not lowered
  expected[2] = -1, expected[5] = 0, expected[7] = 1, expected[9] = 2, expected[20] = 3;
  EXPECT_EQ(Entries(h, 5), expected);

  // A bound handle sees the edit once bound again.
  GridTableOf<5> t;
  h.GetGridTable(t);
  EXPECT_EQ(t.Count(), 21u);
  EXPECT_EQ(t.GetSparseIndex(20), 3);
  EXPECT_EQ(TableBytes(h, 1), Plain(1, 12, 'z'));
}

TEST(RecordEditing, ModifyChangesTheKeyOrKeepsTheEntries) {
  GridHeader h = Parse(GridBlock(1, 1, {{5, 8, Keyed({2, 5, 9}, 8)}}));
  const std::string six = KeyedRecord(6, 8, 3);
  EXPECT_TRUE(h->ModifyRecord(TABLE_ID_5, 1, six.data()));
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(5), -1);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(6), 1);
  EXPECT_EQ(TableBytes(h, 5).substr(8, 8), six);

  const std::vector<int32_t> before = Entries(h, 5);
  const std::string sameKey = KeyedRecord(6, 8, 99);
  EXPECT_TRUE(h->ModifyRecord(TABLE_ID_5, 1, sameKey.data()));
  EXPECT_EQ(Entries(h, 5), before);
  EXPECT_EQ(TableBytes(h, 5).substr(8, 8), sameKey);

  // A key beyond the max index grows the index.
  const std::string big = KeyedRecord(300, 8, 4);
  EXPECT_TRUE(h->ModifyRecord(TABLE_ID_5, 0, big.data()));
  EXPECT_EQ(h->GetTableData(5)->MaxIndex(), 300);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(300), 0);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(2), -1);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(299), -1);
}

TEST(RecordEditing, RefusedEditsChangeNothing) {
  const std::string block = GridBlock(1, 1, {{5, 8, ""}, {7, 4, Plain(7, 4, 'a')}, {24, 0, ""}});
  GridHeader h = Parse(block);
  const std::string rec(8, 'r');
  EXPECT_FALSE(h->ModifyRecord(TABLE_ID_5, 0, rec.data()));  // no records
  EXPECT_FALSE(h->DeleteRecord(TABLE_ID_5, 0));
  EXPECT_FALSE(h->ModifyRecord(TABLE_ID_7, 7, rec.data()));  // at the count
  EXPECT_FALSE(h->DeleteRecord(TABLE_ID_7, 7));
  EXPECT_FALSE(h->ModifyRecord(TABLE_ID_7, 0, nullptr));
  // Not listed: no descriptor and no area to grow.
  EXPECT_FALSE(h->InsertRecord(TABLE_ID_15, 0, rec.data()));
  // Slots 23 to 26 hold no table: no record length to insert with.
  EXPECT_FALSE(h->InsertRecord(static_cast<TableIDs>(24), 0, rec.data()));
  const char* start;
  ASSERT_EQ(h.GetAllGridData(start), block.size());
  EXPECT_EQ(std::string(start, block.size()), block);
  EXPECT_EQ(h->Size(), block.size());

  // Deleting from a plain table of 7: a table handle bound afterwards
  // counts 6, and the capacity stays.
  EXPECT_TRUE(h->DeleteRecord(TABLE_ID_7, 3));
  GridTableOf<7> t;
  h.GetGridTable(t);
  EXPECT_EQ(t.Count(), 6u);
  EXPECT_EQ(h->Size(), block.size());
  EXPECT_EQ(TableBytes(h, 7), Plain(3, 4, 'a') + Plain(3, 4, 'e'));
}

TEST(RecordEditingDeathTest, RefusedTableIdIsReported) {
  GridHeader h = Parse(GridBlock(1, 1, {{1, 12, Plain(1, 12, 'a')}}));
  EXPECT_EXIT(h->InsertRecord(static_cast<TableIDs>(27), 0, nullptr), ::testing::ExitedWithCode(255),
              WholeLine("Message: Requested tableID unknown: 27"));
  EXPECT_EXIT(h->DeleteRecord(TABLE_ID_NONE, 0), ::testing::ExitedWithCode(255),
              WholeLine("Message: Requested tableID unknown: 0"));
}

TEST(RecordEditing, ListedEmptyTableTakesItsOwnRecordLength) {
  // Listed with no records and record length 0: the records it gets have the
  // table's length, and the block's descriptor says so.
  GridHeader h = Parse(GridBlock(1, 1, {{5, 0, ""}, {1, 12, Plain(1, 12, 'a')}}));
  const std::string rec = KeyedRecord(3, 8, 5);
  EXPECT_TRUE(h->InsertRecord(TABLE_ID_5, 0, rec.data()));
  EXPECT_EQ(h->GetTableData(5)->Descriptor().recordLength, 8u);
  EXPECT_EQ(h->GetTableData(5)->GetSparseIndex(3), 0);
  GridHeader again = Reparsed(h);
  EXPECT_EQ(TableBytes(again, 5), rec);
  EXPECT_EQ(TableBytes(again, 1), Plain(1, 12, 'a'));
}

TEST(RecordEditing, RecordFromTheSameBlock) {
  // The record to insert lies in the block that grows (and moves): it is
  // copied before the bytes shift.
  GridHeader h = Parse(GridBlock(1, 1, {{1, 12, Plain(3, 12, 'a')}, {4, 16, Plain(1, 16, 'q')}}));
  for (int i = 0; i < 20; ++i) {
    void* records;
    h->GetTableData(1)->GetData(&records);
    ASSERT_TRUE(h->InsertRecord(TABLE_ID_1, 0, static_cast<char*>(records) + 2 * 12));  // the current third
  }
  const std::string bytes = TableBytes(h, 1);
  EXPECT_EQ(bytes.size(), 23u * 12);
  EXPECT_EQ(bytes.substr(bytes.size() - 36), Plain(3, 12, 'a'));
  EXPECT_EQ(TableBytes(h, 4), Plain(1, 16, 'q'));
  void* records;
  h->GetTableData(1)->GetData(&records);
  EXPECT_TRUE(h->ModifyRecord(TABLE_ID_1, 0, static_cast<char*>(records) + 22 * 12));
  EXPECT_EQ(TableBytes(h, 1).substr(0, 12), std::string(12, 'c'));
}

// ---- randomised model test -------------------------------------------------

// What one table should hold: its records, and for a keyed table the max
// index its sparse index must cover.
struct ModelTable {
  int id;
  uint32_t length;
  bool keyed;
  std::vector<std::string> records;
  int32_t maxIndex = -1;
};

uint16_t KeyOf(const std::string& record) {
  return mapgrid::detail::Load16(record.data());
}

// Bytes of an area of `count` records of `length` bytes, fill included.
uint32_t AreaBytes(size_t count, uint32_t length) {
  const uint32_t bytes = static_cast<uint32_t>(count) * length;
  return bytes + (4 - bytes % 4) % 4;
}

uint32_t ReadLE32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The differences between the grid and the model, "" when there are none.
std::string Compare(const GridHeader& h, const std::vector<ModelTable>& model, uint32_t capacity) {
  const char* start;
  const uint32_t used = h.GetAllGridData(start);
  uint32_t at = 16 + 12 * static_cast<uint32_t>(model.size());
  if (h->Size() != capacity) return "capacity " + std::to_string(h->Size()) + " != " + std::to_string(capacity);
  for (size_t i = 0; i < model.size(); ++i) {
    const ModelTable& m = model[i];
    const std::string name = "table " + std::to_string(m.id) + ": ";
    const GridTableData* t = h->GetTableData(m.id);
    void* records;
    if (t->GetData(&records) != m.records.size()) return name + "record count";
    if (static_cast<const char*>(records) != start + at) return name + "area address";
    // The block's own descriptor describes the area.
    const char* d = start + 16 + 12 * i;
    if (ReadLE32(d) != static_cast<uint32_t>(m.id) || ReadLE32(d + 4) != m.records.size() ||
        ReadLE32(d + 8) != m.length)
      return name + "descriptor in the block";
    for (size_t r = 0; r < m.records.size(); ++r)
      if (std::memcmp(static_cast<const char*>(records) + r * m.length, m.records[r].data(), m.length) != 0)
        return name + "record " + std::to_string(r);
    if (!m.keyed) {
      if (t->MaxIndex() != static_cast<int32_t>(m.records.size()) - 1) return name + "max index of a plain table";
    } else {
      if (t->MaxIndex() != m.maxIndex) return name + "max index " + std::to_string(t->MaxIndex());
      std::vector<int32_t> expected(static_cast<size_t>(m.maxIndex + 2), -1);
      for (size_t r = 0; r < m.records.size(); ++r) expected[KeyOf(m.records[r])] = static_cast<int32_t>(r);
      for (int32_t k = 0; k <= m.maxIndex + 1; ++k)
        if (t->GetSparseIndex(static_cast<uint16_t>(k)) != expected[static_cast<size_t>(k)])
          return name + "sparse entry " + std::to_string(k);
    }
    at += AreaBytes(m.records.size(), m.length);
  }
  if (used != at) return "used length " + std::to_string(used) + " != " + std::to_string(at);
  return "";
}

class RecordEditingModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RecordEditingModel, LongRandomSequencesMatchTheModel) {
  std::mt19937 rng(GetParam());
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  constexpr uint16_t kKeySpace = 1200;

  // Plain tables of odd record lengths (fill bytes change) and keyed tables.
  std::vector<ModelTable> model;
  for (int id : {12, 5, 1, 20, 22, 13, 16}) {
    ModelTable m{id, TableRecordLength(static_cast<uint32_t>(id)), TableIsKeyed(static_cast<uint32_t>(id)), {}};
    const uint32_t n = below(6);
    std::set<uint16_t> keys;
    while (m.keyed && keys.size() < n) keys.insert(static_cast<uint16_t>(below(kKeySpace)));
    for (uint16_t k : keys) m.records.push_back(KeyedRecord(k, m.length, rng()));
    for (uint32_t r = 0; !m.keyed && r < n; ++r)
      m.records.push_back(KeyedRecord(static_cast<uint16_t>(rng()), m.length, rng()));
    if (m.keyed && !m.records.empty()) m.maxIndex = KeyOf(m.records.back());
    model.push_back(m);
  }
  std::vector<BlockTable> tables;
  for (const ModelTable& m : model) {
    std::string bytes;
    for (const std::string& r : m.records) bytes += r;
    tables.push_back({static_cast<uint32_t>(m.id), m.length, bytes});
  }
  const std::string block = GridBlock(1, 9, tables);
  const uint32_t spare = below(40);
  GridHeader h = Parse(block, spare);
  uint32_t capacity = static_cast<uint32_t>(block.size()) + spare;
  ASSERT_EQ(Compare(h, model, capacity), "");

  // A key that no record of `m` carries.
  auto freshKey = [&](const ModelTable& m) {
    for (;;) {
      const uint16_t k = static_cast<uint16_t>(below(kKeySpace));
      bool used = false;
      for (const std::string& r : m.records) used = used || KeyOf(r) == k;
      if (!used) return k;
    }
  };

  for (int step = 0; step < 3000; ++step) {
    ModelTable& m = model[below(static_cast<uint32_t>(model.size()))];
    const TableIDs id = static_cast<TableIDs>(m.id);
    const uint32_t n = static_cast<uint32_t>(m.records.size());
    const uint32_t op = below(10);
    std::string what;
    if (op < 5 && n < 60) {  // insert, sometimes past the end, sometimes zero bytes
      const uint32_t pos = below(n + 3);
      const bool keyZeroFree = std::none_of(m.records.begin(), m.records.end(),
                                            [](const std::string& r) { return KeyOf(r) == 0; });
      const bool zeros = below(8) == 0 && (!m.keyed || keyZeroFree);
      const uint16_t key = m.keyed ? freshKey(m) : static_cast<uint16_t>(rng());
      const std::string rec = zeros ? std::string(m.length, '\0') : KeyedRecord(key, m.length, rng());
      const uint32_t used = UsedLength(h);
      const uint32_t need = used + AreaBytes(n + 1, m.length) - AreaBytes(n, m.length);
      ASSERT_TRUE(h->InsertRecord(id, pos, zeros ? nullptr : rec.data()));
      capacity = std::max(capacity, need);  // grown to exactly what is needed
      m.records.insert(m.records.begin() + std::min(pos, n), rec);
      if (m.keyed) m.maxIndex = std::max<int32_t>(m.maxIndex, KeyOf(rec));
      what = "insert at " + std::to_string(pos);
    } else if (op < 7) {  // modify, sometimes keeping the key, sometimes out of range
      const uint32_t pos = below(n + 1);
      uint16_t key = m.keyed ? freshKey(m) : static_cast<uint16_t>(rng());
      if (m.keyed && pos < n && below(2) == 0) key = KeyOf(m.records[pos]);
      const std::string rec = KeyedRecord(key, m.length, rng());
      ASSERT_EQ(h->ModifyRecord(id, pos, rec.data()), pos < n);
      if (pos < n) {
        m.records[pos] = rec;
        if (m.keyed) m.maxIndex = std::max<int32_t>(m.maxIndex, key);
      }
      what = "modify at " + std::to_string(pos);
    } else {  // delete, sometimes out of range
      const uint32_t pos = below(n + 1);
      ASSERT_EQ(h->DeleteRecord(id, pos), pos < n);
      if (pos < n) m.records.erase(m.records.begin() + pos);
      what = "delete at " + std::to_string(pos);
    }
    ASSERT_EQ(Compare(h, model, capacity), "") << "step " << step << ": " << what << " in table " << m.id;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecordEditingModel, ::testing::Values(1u, 2u, 3u, 20261231u));

}  // namespace
