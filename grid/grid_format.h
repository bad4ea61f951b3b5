// The on-disk entries of a grid directory, each encoded and decoded here and
// nowhere else: the level codes and the names of a level's files, the .aix,
// .rgn and .cix entries, and the grid data block's header and table
// descriptors.  The stores, the region filter, the block check, the region
// builder's level scan, gridtool and the writers of test and sample data all
// read and write the files through these.  Every integer is little-endian
// whatever the host (baseutil/little_endian.h).
//
// Files of a level (LEVEL: the level code in eight hexadecimal digits):
//
//   LEVEL.aix  N + 1 offsets into LEVEL.agd, one 32-bit word each, no
//              header; grid i is the bytes from entry i to entry i + 1.
//   LEVEL.cix  N + 1 entries of two 32-bit words (CGDIndex: offset of the
//              grid's frame in LEVEL.cgd, size of its block once
//              decompressed, 0 when the grid is not in the store), no
//              header; the closing entry holds the .cgd length and size 0.
//   LEVEL.rgn  N region mask words, one 32-bit word per grid, no header.
//
// Grid data block: a 16-byte header (GridHeaderDisk: level byte, three fill
// bytes, grid number, data version, table count), then one 12-byte
// descriptor per table (GridTableDisk: table ID, record count, record
// length), then the record areas in descriptor order, each filled with zero
// bytes to a multiple of 4 (grid/grid_header.h has the whole layout).
//
// The stores and the catalogue open names in upper-case hexadecimal; the
// region builder has always written its stores in lower case.  The file
// lookup ignores letter case, so both name the same file; each caller keeps
// the case it has always used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "baseutil/little_endian.h"

// One entry of a .cix file (in host order once loaded).
struct CGDIndex {
  uint32_t offset;  // of the grid's frame in the .cgd file
  uint32_t size;    // of the decompressed block; 0: not in the store
};
static_assert(sizeof(CGDIndex) == 8, "a .cix entry is 8 bytes");

struct GridHeaderDisk {
  uint8_t level;        // on loading replaced by the grid ID's level nibble
  uint8_t fill[3];
  uint32_t gridNumber;
  uint32_t version;     // GRID_DATA_VERSION
  uint32_t tableCount;  // descriptors that follow
};
static_assert(sizeof(GridHeaderDisk) == 16, "the block header is 16 bytes");

struct GridTableDisk {
  uint32_t tableId;
  uint32_t recordCount;
  uint32_t recordLength;  // must be the table's length when recordCount > 0
};
static_assert(sizeof(GridTableDisk) == 12, "a table descriptor is 12 bytes");

constexpr uint32_t GRID_DATA_VERSION = 2;

namespace mapgrid::format {

// --- Levels and file names ------------------------------------------------

// The four level codes, ascending: the order in which levels are opened,
// loaded, installed and committed.
inline constexpr uint32_t kLevelCodes[4] = {0x00000000, 0x10000000, 0x20000000, 0x40000000};

// The level slot of a level code: its top four bits (0, 1, 2, 4).
constexpr uint8_t LevelSlot(uint32_t levelCode) { return static_cast<uint8_t>(levelCode >> 28); }

constexpr const char* kAgdExtension = "agd";
constexpr const char* kAixExtension = "aix";
constexpr const char* kCgdExtension = "cgd";
constexpr const char* kCixExtension = "cix";
constexpr const char* kRgnExtension = "rgn";

enum class HexCase { kUpper, kLower };

// out = directory + separator + LEVEL + "." + extension (separator "" for
// a directory that already ends with one, or for a bare name); false, with
// out "", when it does not fit `size`.
inline bool LevelFilePath(char* out, size_t size, const char* directory, const char* separator, uint32_t levelCode,
                          const char* extension, HexCase hexCase = HexCase::kUpper) {
  const int n = std::snprintf(out, size, hexCase == HexCase::kUpper ? "%s%s%08X.%s" : "%s%s%08x.%s", directory,
                              separator, static_cast<unsigned>(levelCode), extension);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size) out[0] = '\0';
    return false;
  }
  return true;
}

// LEVEL + "." + extension.
inline std::string LevelFileName(uint32_t levelCode, const char* extension, HexCase hexCase = HexCase::kUpper) {
  char name[48];
  return LevelFilePath(name, sizeof name, "", "", levelCode, extension, hexCase) ? name : "";
}

// --- .aix and .rgn words --------------------------------------------------

constexpr size_t kWordSize = 4;

// Word i of a .aix or .rgn file's bytes.
inline uint32_t DecodeWord(const void* file, size_t i) {
  return detail::Load32(static_cast<const unsigned char*>(file) + kWordSize * i);
}
inline void AppendWord(std::string& out, uint32_t word) { detail::Append32(out, word); }

// The `count` words of a file loaded whole, in place, in host order.
inline void WordsToHost(uint32_t* words, size_t count) { detail::LittleWordsToHost(words, count); }

// --- .cix entries ---------------------------------------------------------

constexpr size_t kCixEntrySize = sizeof(CGDIndex);

// Entry i of a .cix file's bytes.
inline CGDIndex DecodeCixEntry(const void* file, size_t i) {
  const auto* p = static_cast<const unsigned char*>(file) + kCixEntrySize * i;
  return {detail::Load32(p), detail::Load32(p + 4)};
}
// The entry's bytes at `out` (kCixEntrySize of them).
inline void EncodeCixEntry(void* out, const CGDIndex& entry) {
  auto* p = static_cast<unsigned char*>(out);
  detail::Store32(p, entry.offset);
  detail::Store32(p + 4, entry.size);
}

// --- Grid data block: header and table descriptors ------------------------

constexpr uint32_t kBlockHeaderSize = sizeof(GridHeaderDisk);
constexpr uint32_t kTableDescriptorSize = sizeof(GridTableDisk);

// The header at the start of a block of at least kBlockHeaderSize bytes.
inline GridHeaderDisk DecodeBlockHeader(const void* block) {
  const auto* p = static_cast<const unsigned char*>(block);
  GridHeaderDisk header{p[0], {p[1], p[2], p[3]}, detail::Load32(p + 4), detail::Load32(p + 8),
                        detail::Load32(p + 12)};
  return header;
}
inline void AppendBlockHeader(std::string& out, const GridHeaderDisk& header) {
  out += static_cast<char>(header.level);
  out.append(reinterpret_cast<const char*>(header.fill), 3);
  detail::Append32(out, header.gridNumber);
  detail::Append32(out, header.version);
  detail::Append32(out, header.tableCount);
}

// Where the block's descriptor t lies, and where the descriptors of a block
// of `tableCount` tables end (the first record area begins).
constexpr uint64_t TableDescriptorAt(uint32_t t) { return kBlockHeaderSize + uint64_t{t} * kTableDescriptorSize; }
constexpr uint64_t TableDescriptorsEnd(uint32_t tableCount) { return TableDescriptorAt(tableCount); }

// Descriptor t of a block that holds at least TableDescriptorsEnd(t + 1)
// bytes; TableIdAt reads its table ID alone.
inline GridTableDisk DecodeTableDescriptor(const void* block, uint32_t t) {
  const auto* p = static_cast<const unsigned char*>(block) + TableDescriptorAt(t);
  return {detail::Load32(p), detail::Load32(p + 4), detail::Load32(p + 8)};
}
inline uint32_t TableIdAt(const void* block, uint32_t t) {
  return detail::Load32(static_cast<const unsigned char*>(block) + TableDescriptorAt(t));
}
// Writes descriptor t of the block in place.
inline void EncodeTableDescriptor(void* block, uint32_t t, const GridTableDisk& desc) {
  auto* p = static_cast<unsigned char*>(block) + TableDescriptorAt(t);
  detail::Store32(p, desc.tableId);
  detail::Store32(p + 4, desc.recordCount);
  detail::Store32(p + 8, desc.recordLength);
}
inline void AppendTableDescriptor(std::string& out, const GridTableDisk& desc) {
  detail::Append32(out, desc.tableId);
  detail::Append32(out, desc.recordCount);
  detail::Append32(out, desc.recordLength);
}

// The bytes of a record area of `bytes` record bytes: filled to a multiple
// of 4.
constexpr uint64_t RecordAreaBytes(uint64_t bytes) { return bytes + (4 - bytes % 4) % 4; }

}  // namespace mapgrid::format
