// GridHeaderData, GridTableData and their handles (see grid_header.h).
#include "grid/grid_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/grid_id.h"
#include "grid/internal/block_check.h"
#include "grid/internal/little_endian.h"

namespace {

using mapgrid::detail::Load32;

constexpr uint32_t kHeaderSize = sizeof(GridHeaderDisk);
constexpr uint32_t kDescriptorSize = sizeof(GridTableDisk);

uint32_t FillBytes(uint64_t bytes) { return static_cast<uint32_t>((4 - bytes % 4) % 4); }

}  // namespace

// --- GridTableData ----------------------------------------------------------

GridTableData::~GridTableData() {
  if (sparse_) custom_free(sparse_);
}

uint32_t GridTableData::GetData(void** records) const {
  if (records) *records = records_;
  return desc_.recordCount;
}

int32_t GridTableData::GetSparseIndex(uint16_t key) const {
  if (!sparse_ || key > maxIndex_) return -1;
  return sparse_[key];
}

void* GridTableData::GetNextTableAddr() const {
  if (!records_) return nullptr;
  const uint64_t bytes = uint64_t{desc_.recordCount} * desc_.recordLength;
  return records_ + bytes + FillBytes(bytes);
}

int GridTableData::Get4ByteAlignFillBytes(int extra) const {
  const uint32_t length = desc_.recordLength;
  if (length % 4 == 0) return 0;
  const int64_t n = desc_.recordCount;
  return static_cast<int>(FillBytes(static_cast<uint64_t>(n + extra) * length)) -
         static_cast<int>(FillBytes(static_cast<uint64_t>(n) * length));
}

void GridTableData::ConstructSparseIndexes() {
  const GridTableInfo& info = Grid_TableList()[desc_.tableId < TABLE_ID_SLOTS ? desc_.tableId : 0];
  custom_free(sparse_);
  sparse_ = nullptr;
  if (!info.key) {
    // Only a slot without a table (record length 0) can list more records
    // than an int32_t counts; its index stops there.
    const uint32_t count = desc_.recordCount < 0x7FFFFFFFu ? desc_.recordCount : 0x7FFFFFFFu;
    maxIndex_ = static_cast<int32_t>(count) - 1;
    return;
  }
  maxIndex_ = -1;
  if (desc_.recordCount == 0 || !records_) return;
  const uint32_t length = desc_.recordLength;
  const int32_t last = info.key(records_ + uint64_t{desc_.recordCount - 1} * length);
  auto* index = static_cast<int32_t*>(
      custom_malloc(static_cast<unsigned>(last + 1) * 4u, "ConstructSparseIndexes: insufficient memory", false));
  if (!index) return;
  std::memset(index, 0xFF, static_cast<size_t>(last + 1) * 4u);  // every entry -1
  const char* record = records_;
  for (uint32_t i = 0; i < desc_.recordCount; ++i, record += length) {
    const uint16_t key = info.key(record);
    if (key > last) {
      custom_free(index);
      MessageScreen_Fatal("Sparse records out of order in table: %d", static_cast<int>(desc_.tableId));
    }
    index[key] = static_cast<int32_t>(i);
  }
  sparse_ = index;
  maxIndex_ = last;
}

// --- GridHeaderData ---------------------------------------------------------

GridHeaderData::GridHeaderData(uint32_t code, void* block, uint32_t size)
    : Lockable(0),
      blockStart_(static_cast<char*>(block)),
      capacity_(size),
      blockEnd_(static_cast<char*>(block)),
      code_(code),
      header_{0xFF, {}, 0xFFFFFFFF, 0, 0} {
  for (int i = 0; i < TABLE_ID_SLOTS; ++i) tables_[i].desc_.tableId = static_cast<uint32_t>(i);
  if (!block || size == 0) return;

  // A damaged block is refused before anything is located in it; the key
  // order is checked while the sparse indexes are built.
  char report[GRID_BLOCK_REPORT_SIZE];
  if (!mapgrid::detail::CheckGridBlock(code, block, size, report, false)) MessageScreen_Fatal("%s", report);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(blockStart_);
  std::memcpy(header_.fill, bytes + 1, 3);
  header_.gridNumber = Load32(bytes + 4);
  header_.version = Load32(bytes + 8);
  header_.tableCount = Load32(bytes + 12);
  header_.level = GetGridLevel(code);
  for (uint32_t t = 0; t < header_.tableCount; ++t) {
    const unsigned char* d = bytes + kHeaderSize + t * kDescriptorSize;
    const GridTableDisk desc{Load32(d), Load32(d + 4), Load32(d + 8)};
    if (desc.tableId != 0) tables_[desc.tableId].desc_ = desc;
  }
  SetTableAddresses();
  ConstructSparseIndexes();
}

GridHeaderData::~GridHeaderData() { custom_free(blockStart_); }

void GridHeaderData::SetTableAddresses() {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(blockStart_);
  uint64_t at = kHeaderSize + uint64_t{header_.tableCount} * kDescriptorSize;
  for (uint32_t t = 0; t < header_.tableCount; ++t) {
    // The constructor refused IDs of 27 or more; keep the guard for blocks
    // whose descriptors were changed since.
    const uint32_t id = Load32(bytes + kHeaderSize + t * kDescriptorSize);
    if (id >= TABLE_ID_SLOTS) Corrupt("unknown table ID %llu", id);
    GridTableData& table = tables_[id];
    const uint64_t area = uint64_t{table.desc_.recordCount} * table.desc_.recordLength;
    const uint64_t end = at + area + FillBytes(area);
    if (end > capacity_) Corrupt("record areas of %llu bytes in a block of %llu", end, capacity_);
    table.records_ = blockStart_ + at;
    at = end;
  }
  blockEnd_ = blockStart_ + at;
}

void GridHeaderData::ConstructSparseIndexes() {
  // A slot the block does not list has no records: its max index stays -1
  // and it has no index, so only the listed slots need the work.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(blockStart_);
  for (uint32_t t = 0; t < header_.tableCount; ++t)
    tables_[Load32(bytes + kHeaderSize + t * kDescriptorSize)].ConstructSparseIndexes();
}

void GridHeaderData::Corrupt(const char* what, unsigned long long a, unsigned long long b) const {
  char detail[128];
  std::snprintf(detail, sizeof detail, what, a, b);
  MessageScreen_Fatal("Corrupt data block of grid %08X: %s", static_cast<unsigned>(code_), detail);
}

const GridTableData* GridHeaderData::GetTableData(int id) const {
  if (id <= 0 || id >= TABLE_ID_SLOTS) {
    MessageScreen_Fatal("Requested tableID unknown: %d", id);
  }
  return &tables_[id];
}

uint32_t GridHeaderData::NumRecords(TableIDs id) const { return GetTableData(id)->desc_.recordCount; }

uint32_t GridHeaderData::GetAllGridData(const char*& block) const {
  block = blockStart_;
  return static_cast<uint32_t>(blockEnd_ - blockStart_);
}

// --- GridHeader -------------------------------------------------------------

GridHeader::GridHeader(GridHeaderData* data) : Locker(data), data_(data) {}

GridHeader::GridHeader(const GridHeader& other) : Locker(other), data_(other.data_) {}

GridHeader& GridHeader::operator=(const GridHeader& other) {
  if (this != &other) {
    Locker::operator=(other);
    data_ = other.data_;
  }
  return *this;
}

GridHeader::~GridHeader() = default;

void GridHeader::SetGridHeaderData(GridHeaderData* data) {
  data_ = data;
  SetLockable(data);
}

void GridHeader::Adopt(GridHeaderData* counted) {
  const Lockable* old = Exchange(counted);
  data_ = counted;
  if (old) old->Unlock();
}

bool GridHeader::GetGridTable(GridTable& table) const {
  const int id = table.TableID();
  if (!data_) {
    table.SetGridTableData(nullptr, *this);
    return false;
  }
  const GridTableData* slot = data_->GetTableData(id);
  table.SetGridTableData(slot, *this);
  return slot != nullptr;
}

uint32_t GridHeader::GetAllGridData(const char*& block) const {
  if (!data_) {
    block = nullptr;
    return 0;
  }
  return data_->GetAllGridData(block);
}

// --- GridTable --------------------------------------------------------------

GridTable::GridTable() : Locker(nullptr), records_(nullptr), sparse_(nullptr), maxIndex_(-1) {}

GridTable::GridTable(const GridTable& other)
    : Locker(other), records_(other.records_), sparse_(other.sparse_), maxIndex_(other.maxIndex_) {}

GridTable& GridTable::operator=(const GridTable& other) {
  if (this != &other) {
    Locker::operator=(other);
    records_ = other.records_;
    sparse_ = other.sparse_;
    maxIndex_ = other.maxIndex_;
  }
  return *this;
}

GridTable::~GridTable() = default;

int32_t GridTable::GetSparseIndex(uint16_t key) const {
  if (!sparse_ || key > maxIndex_) return -1;
  return sparse_[key];
}

void GridTable::SetGridTableData(const GridTableData* table, const Locker& lock) {
  SetLockable(lock.GetLockable());
  records_ = table ? table->records_ : nullptr;
  sparse_ = table ? table->sparse_ : nullptr;
  maxIndex_ = table ? table->maxIndex_ : -1;
}
