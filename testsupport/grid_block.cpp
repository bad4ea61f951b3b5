// Writers of grid data blocks (see grid_block.h).
#include "testsupport/grid_block.h"

#include <cstdio>
#include <cstdlib>

namespace mapgrid::test {

namespace {

constexpr uint32_t kRecordLengths[23] = {0, 12, 12, 12, 16, 8, 8, 4, 16, 12, 14, 12,
                                         3, 4,  4,  4,  2,  12, 4, 4, 1,  12, 56};

void AppendLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small deterministic generator, so that fixtures are the same on every run.
uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

uint32_t TableRecordLength(uint32_t id) { return id < 23 ? kRecordLengths[id] : 0; }

bool TableIsKeyed(uint32_t id) {
  return id == 5 || id == 6 || id == 10 || id == 13 || id == 14 || id == 22;
}

std::string GridBlock(uint8_t level, uint32_t gridNumber, const std::vector<BlockTable>& tables, uint32_t version) {
  std::string out;
  out += static_cast<char>(level);
  out.append(3, '\0');
  AppendLE32(out, gridNumber);
  AppendLE32(out, version);
  AppendLE32(out, static_cast<uint32_t>(tables.size()));
  for (const BlockTable& t : tables) {
    if (t.recordLength ? t.records.size() % t.recordLength != 0 : !t.records.empty()) {
      std::fprintf(stderr, "grid block: table %u records are not whole\n", t.id);
      std::abort();
    }
    AppendLE32(out, t.id);
    AppendLE32(out, t.recordLength ? static_cast<uint32_t>(t.records.size() / t.recordLength) : 0);
    AppendLE32(out, t.recordLength);
  }
  for (const BlockTable& t : tables) {
    out += t.records;
    out.append((4 - t.records.size() % 4) % 4, '\0');
  }
  return out;
}

std::string KeyedRecord(uint16_t key, uint32_t length, uint32_t seed) {
  std::string r(length, '\0');
  uint32_t state = seed ^ (uint32_t{key} << 16);
  for (uint32_t i = 0; i < length; ++i) r[i] = static_cast<char>(i < 2 ? (key >> (8 * i)) & 0xFF : Next(state) & 0x3F);
  return r;
}

std::string SampleGridBlock(uint8_t level, uint32_t gridNumber, uint32_t seed, uint32_t approxBytes) {
  uint32_t state = seed * 2654435761u + gridNumber;
  // Road-like content: coordinates that change little from record to record
  // (tables 1 and 4), names (table 21), keyed attribute tables 5 and 22.
  const uint32_t records = approxBytes / 64 + 1;
  std::vector<BlockTable> tables;
  BlockTable points{1, 12, {}};
  int32_t x = static_cast<int32_t>(Next(state) % 1000000), y = static_cast<int32_t>(Next(state) % 1000000);
  for (uint32_t i = 0; i < records; ++i) {
    x += static_cast<int32_t>(Next(state) % 200) - 100;
    y += static_cast<int32_t>(Next(state) % 200) - 100;
    AppendLE32(points.records, static_cast<uint32_t>(x));
    AppendLE32(points.records, static_cast<uint32_t>(y));
    AppendLE32(points.records, Next(state) % 16);
  }
  tables.push_back(points);
  BlockTable keyed{5, 8, {}};
  uint16_t key = 0;
  for (uint32_t i = 0; i < records / 2 + 1; ++i) {
    key = static_cast<uint16_t>(key + 1 + Next(state) % 3);
    keyed.records += KeyedRecord(key, 8, seed + i);
  }
  tables.push_back(keyed);
  BlockTable flags{12, 3, {}};
  for (uint32_t i = 0; i < records / 3 + 1; ++i) flags.records += std::string{char(i & 7), char(Next(state) & 1), 0};
  tables.push_back(flags);
  BlockTable wide{22, 56, {}};
  key = 0;
  for (uint32_t i = 0; i < records / 8 + 1; ++i) {
    key = static_cast<uint16_t>(key + 2);
    wide.records += KeyedRecord(key, 56, seed ^ gridNumber);
  }
  tables.push_back(wide);
  return GridBlock(level, gridNumber, tables);
}

}  // namespace mapgrid::test
