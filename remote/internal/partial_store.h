// The partial area of a remote install: the frame runs fetched so far, kept
// in the export directory so that a run that was interrupted (killed, the
// network gone, a failure after retries) is taken up by the next run of the
// same source and selection without fetching them again.
//
// One file, <dir>/.mapgrid-partial-<16 hex digits>, the digits a hash of
// the source's URL and the selection key.  It is a log of records; the
// records of the ranges that one answer brought are appended together, in
// one gathered write straight to the file (no user-space buffer, no copy):
//
//   offset  width  field
//   0       4      magic "MGPR"
//   4       4      length n of the data file's name (1..255)
//   8       8      hash of the data file's validator (ETag, Last-Modified
//                  and length)
//   16      8      the range's offset in the data file
//   24      8      the range's length L (1 .. 1 GiB)
//   32      4      CRC-32 of the range's bytes
//   36      4      CRC-32 of bytes 0..35 and the name
//   40      n      the data file's name
//   40+n    L      the range's bytes
//
// all numbers little-endian.  A record that does not check (a run killed
// while appending it, a damaged file) is passed over: the next record is
// found by its magic and its header's checksum, so what was appended after
// a torn record still counts.  Records of a data file whose validator has
// changed discard the whole area: the source is another one now.
//
// Durability: the area is never synced.  What has been written is in the
// kernel's hands, so a run that is killed (SIGKILL included) or fails
// leaves every record written before; only a power loss or a crash of the
// system can lose or tear the last records, and then the scan passes over
// them and the next run fetches those ranges again.  The application's
// stores keep their own, stricter rule (synced before the commit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "baseutil/status.h"
#include "remote/internal/mutex.h"

namespace mapgrid::remote::detail {

// The fixed part of a record, as laid out in the file (encoded and decoded
// byte by byte by partial_store.cpp, never through this struct's memory).
struct PieceHeader {
  char magic[4];
  uint32_t nameLength;
  uint64_t validatorHash;
  uint64_t offset;
  uint64_t length;
  uint32_t bytesCrc;
  uint32_t headerCrc;
};
static_assert(sizeof(PieceHeader) == 40, "a partial area record's header is 40 bytes");
constexpr size_t kPieceHeaderBytes = sizeof(PieceHeader);
constexpr uint64_t kMaxPieceBytes = 1ull << 30;

// FNV-1a, 64 bits: the hashes of the partial area's name and of validators.
uint64_t Fnv1a64(const std::string& text);

// The name of the partial area for a source (as shown) and a selection.
std::string PartialAreaName(const std::string& source, const std::string& selectionKey);

class PartialStore {
 public:
  // The partial area `name` (PartialAreaName) in the directory `dir`;
  // nothing is opened or made yet.
  PartialStore(std::string dir, std::string name);
  ~PartialStore();
  PartialStore(const PartialStore&) = delete;
  PartialStore& operator=(const PartialStore&) = delete;

  // Opens the area for the ranges of the data file `name` at the version
  // `validatorHash`: reads what an earlier run kept (once), discards it all
  // when it holds `name` at another version, and removes the partial areas
  // of other selections in the directory.  A failure means nothing is kept
  // (the install goes on without).
  Status Open(const std::string& name, uint64_t validatorHash);

  // true when the range is kept.
  bool Has(const std::string& name, uint64_t validatorHash, uint64_t offset, uint64_t length);
  // Reads `count` bytes at `at` of a kept range; false when they cannot be
  // read as they were written.
  bool Read(const std::string& name, uint64_t validatorHash, uint64_t offset, uint64_t length, uint64_t at,
            uint32_t count, unsigned char* out);
  // A range to keep, its bytes the caller's until Append returns.
  struct Range {
    uint64_t offset = 0;
    uint64_t length = 0;
    const unsigned char* bytes = nullptr;
  };
  // Keeps ranges of one data file, in one write (best effort: a failure to
  // write keeps nothing more).
  void Append(const std::string& name, uint64_t validatorHash, const std::vector<Range>& ranges);
  void Append(const std::string& name, uint64_t validatorHash, uint64_t offset, uint64_t length,
              const unsigned char* bytes) {
    Append(name, validatorHash, {Range{offset, length, bytes}});
  }
  // Deletes the area: its name is gone at once; the file's blocks are let
  // go on a thread of their own (joined by the destructor), off the path of
  // the install's commit.
  void Remove();

  // The directory the area is in.
  const std::string& directory() const { return dir_; }

  // The bytes kept (for tests).
  uint64_t KeptBytes();

 private:
  using Key = std::tuple<std::string, uint64_t, uint64_t, uint64_t>;  // name, validator, offset, length
  struct Piece {
    uint64_t position = 0;  // of its bytes in the file (checked against their CRC when loaded)
  };

  void Load() MAPGRID_REQUIRES(mutex_);
  void Discard() MAPGRID_REQUIRES(mutex_);
  void RemoveOtherAreas() MAPGRID_REQUIRES(mutex_);

  const std::string dir_, name_, path_;
  Mutex mutex_;
  FILE* file_ MAPGRID_GUARDED_BY(mutex_) = nullptr;
  bool loaded_ MAPGRID_GUARDED_BY(mutex_) = false;
  bool broken_ MAPGRID_GUARDED_BY(mutex_) = false;  // a write failed: keep no more
  uint64_t end_ MAPGRID_GUARDED_BY(mutex_) = 0;     // the file's length
  std::map<Key, Piece> pieces_ MAPGRID_GUARDED_BY(mutex_);
  std::thread closing_;  // Remove's closing of the unlinked file
};

}  // namespace mapgrid::remote::detail
