// The partial area's log of fetched ranges: its one encoder and decoder,
// the scan that takes up what an earlier run kept, and the reads of kept
// ranges.  The file is read through the file layer and appended to with
// gathered writes of its descriptor.
#include <libdeflate.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "baseutil/file_access.h"
#include "baseutil/file_create.h"
#include "baseutil/platform.h"
#include "remote/internal/partial_store.h"
#include "remote/remote.h"

namespace mapgrid::remote::detail {

namespace {

constexpr char kMagic[4] = {'M', 'G', 'P', 'R'};
constexpr uint32_t kMaxNameBytes = 255;
constexpr size_t kChunk = 1 << 20;

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}
uint64_t Get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// CRC-32 (zlib's polynomial), libdeflate's: the same values as zlib's
// crc32, a few times faster, and it runs over every byte fetched.
uint32_t Crc(uint32_t crc, const unsigned char* bytes, size_t length) {
  return libdeflate_crc32(crc, bytes, length);
}

// Writes every byte of `parts` to `fd` (opened to append), going on after
// short writes; false on a failure.
bool WriteAll(int fd, std::vector<iovec>& parts) {
  size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = static_cast<size_t>(n);
    while (first < parts.size() && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (done > 0) {
      parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return true;
}

uint32_t HeaderCrc(const unsigned char* header, const std::string& name) {
  uint32_t crc = Crc(0, header, offsetof(PieceHeader, headerCrc));
  return Crc(crc, reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

// The header and name of a record, encoded.
std::vector<unsigned char> EncodeHeader(const PieceHeader& h, const std::string& name) {
  std::vector<unsigned char> out(kPieceHeaderBytes + name.size());
  unsigned char* p = out.data();
  std::memcpy(p + offsetof(PieceHeader, magic), h.magic, 4);
  Put32(p + offsetof(PieceHeader, nameLength), h.nameLength);
  Put64(p + offsetof(PieceHeader, validatorHash), h.validatorHash);
  Put64(p + offsetof(PieceHeader, offset), h.offset);
  Put64(p + offsetof(PieceHeader, length), h.length);
  Put32(p + offsetof(PieceHeader, bytesCrc), h.bytesCrc);
  std::memcpy(p + kPieceHeaderBytes, name.data(), name.size());
  Put32(p + offsetof(PieceHeader, headerCrc), HeaderCrc(p, name));
  return out;
}

// Decodes the fixed part; the checks that need the name come after.
PieceHeader DecodeHeader(const unsigned char* p) {
  PieceHeader h;
  std::memcpy(h.magic, p + offsetof(PieceHeader, magic), 4);
  h.nameLength = Get32(p + offsetof(PieceHeader, nameLength));
  h.validatorHash = Get64(p + offsetof(PieceHeader, validatorHash));
  h.offset = Get64(p + offsetof(PieceHeader, offset));
  h.length = Get64(p + offsetof(PieceHeader, length));
  h.bytesCrc = Get32(p + offsetof(PieceHeader, bytesCrc));
  h.headerCrc = Get32(p + offsetof(PieceHeader, headerCrc));
  return h;
}

bool ReadAt(FILE* file, uint64_t at, void* out, size_t count) {
  return FileReadAt(file, static_cast<long>(at), out, static_cast<unsigned>(count)) == count;
}

}  // namespace

uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string PartialAreaName(const std::string& source, const std::string& selectionKey) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(Fnv1a64(source + "\n" + selectionKey)));
  return kPartialAreaPrefix + std::string(digits);
}

PartialStore::PartialStore(std::string dir, std::string name)
    : dir_(std::move(dir)), name_(std::move(name)), path_(dir_ + "/" + name_) {}

PartialStore::~PartialStore() {
  if (closing_.joinable()) closing_.join();
  MutexLock lock(mutex_);
  FileClose(file_);
}

void PartialStore::Load() {
  loaded_ = true;
  // The name is predictable: only a file of our own, in a directory no
  // one else can put names in, opened without following a link.
  if (FileDirectoryIsGuarded(dir_.c_str())) file_ = FileCreateSafely(path_.c_str(), FileCreation::kReuse);
  if (!file_) {
    broken_ = true;
    return;
  }
  end_ = static_cast<uint64_t>(FileLength(file_));
  std::vector<unsigned char> buffer;
  uint64_t at = 0;
  while (at + kPieceHeaderBytes <= end_) {
    unsigned char fixed[kPieceHeaderBytes];
    bool good = ReadAt(file_, at, fixed, sizeof fixed);
    PieceHeader h = DecodeHeader(fixed);
    std::string name;
    good = good && std::memcmp(h.magic, kMagic, 4) == 0 && h.nameLength >= 1 && h.nameLength <= kMaxNameBytes &&
           h.length >= 1 && h.length <= kMaxPieceBytes &&
           at + kPieceHeaderBytes + h.nameLength + h.length <= end_;
    if (good) {
      name.resize(h.nameLength);
      good = ReadAt(file_, at + kPieceHeaderBytes, name.data(), name.size()) && HeaderCrc(fixed, name) == h.headerCrc;
    }
    const uint64_t data = at + kPieceHeaderBytes + h.nameLength;
    if (good) {
      uint32_t crc = 0;
      buffer.resize(kChunk);
      for (uint64_t done = 0; good && done < h.length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, h.length - done));
        good = ReadAt(file_, data + done, buffer.data(), n);
        crc = Crc(crc, buffer.data(), n);
        done += n;
      }
      good = good && crc == h.bytesCrc;
    }
    if (good) {
      pieces_[Key{name, h.validatorHash, h.offset, h.length}] = Piece{data};
      at = data + h.length;
      continue;
    }
    // Not a record: look for the next one.
    uint64_t next = end_;
    for (uint64_t from = at + 1; from + 4 <= end_; from += kChunk) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk + 3, end_ - from));
      buffer.resize(n);
      if (!ReadAt(file_, from, buffer.data(), n)) break;
      const auto hit = std::search(buffer.begin(), buffer.end(), kMagic, kMagic + 4);
      if (hit != buffer.end()) {
        next = from + static_cast<uint64_t>(hit - buffer.begin());
        break;
      }
    }
    at = next;
  }
}

void PartialStore::Discard() {
  // Emptied in place, through the file already open.
  broken_ = !file_ || FileFlush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0;
  pieces_.clear();
  end_ = 0;
}

void PartialStore::RemoveOtherAreas() {
  PlatformFind* search = Platform_FindOpen((dir_ + "/" + kPartialAreaPrefix + "*").c_str());
  if (!search) return;
  std::vector<std::string> others;
  PlatformFindEntry entry;
  while (Platform_FindNext(search, &entry))
    if (!entry.isDirectory && entry.name != name_) others.push_back(entry.name);
  Platform_FindClose(search);
  for (const std::string& other : others) FileErase((dir_ + "/" + other).c_str());
}

Status PartialStore::Open(const std::string& name, uint64_t validatorHash) {
  MutexLock lock(mutex_);
  if (!loaded_) {
    RemoveOtherAreas();
    Load();
  }
  if (broken_) return Status::Failure("Could not keep fetched frames in '" + path_ + "'");
  for (auto it = pieces_.lower_bound(Key{name, 0, 0, 0}); it != pieces_.end() && std::get<0>(it->first) == name;
       ++it) {
    if (std::get<1>(it->first) != validatorHash) {
      Discard();
      break;
    }
  }
  return broken_ ? Status::Failure("Could not keep fetched frames in '" + path_ + "'") : Status::Ok();
}

bool PartialStore::Has(const std::string& name, uint64_t validatorHash, uint64_t offset, uint64_t length) {
  MutexLock lock(mutex_);
  return pieces_.count(Key{name, validatorHash, offset, length}) != 0;
}

bool PartialStore::Read(const std::string& name, uint64_t validatorHash, uint64_t offset, uint64_t length,
                        uint64_t at, uint32_t count, unsigned char* out) {
  MutexLock lock(mutex_);
  const auto it = pieces_.find(Key{name, validatorHash, offset, length});
  if (it == pieces_.end() || at < offset || at - offset + count > length) return false;
  return ReadAt(file_, it->second.position + (at - offset), out, count);
}

void PartialStore::Append(const std::string& name, uint64_t validatorHash, const std::vector<Range>& ranges) {
  if (name.empty() || name.size() > kMaxNameBytes) return;
  // The records' headers, their checksums taken before the lock (readers
  // of several files append at once).
  std::vector<std::vector<unsigned char>> heads(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    const Range& range = ranges[i];
    if (range.length == 0 || range.length > kMaxPieceBytes || !range.bytes) continue;
    PieceHeader h{};
    std::memcpy(h.magic, kMagic, 4);
    h.nameLength = static_cast<uint32_t>(name.size());
    h.validatorHash = validatorHash;
    h.offset = range.offset;
    h.length = range.length;
    h.bytesCrc = Crc(0, range.bytes, range.length);
    heads[i] = EncodeHeader(h, name);
  }
  MutexLock lock(mutex_);
  if (!loaded_ || broken_ || !file_) return;
  std::vector<iovec> parts;
  std::vector<std::pair<Key, Piece>> added;
  uint64_t end = end_;
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (heads[i].empty()) continue;
    const Range& range = ranges[i];
    Key key{name, validatorHash, range.offset, range.length};
    if (pieces_.count(key)) continue;
    parts.push_back(iovec{heads[i].data(), heads[i].size()});
    parts.push_back(iovec{const_cast<unsigned char*>(range.bytes), static_cast<size_t>(range.length)});
    added.emplace_back(std::move(key), Piece{end + heads[i].size()});
    end += heads[i].size() + range.length;
  }
  if (parts.empty()) return;
  if (!WriteAll(::fileno(file_), parts)) {
    // What was written of them is passed over by the next run's scan.
    broken_ = true;
    return;
  }
  for (auto& [key, piece] : added) pieces_[std::move(key)] = piece;
  end_ = end;
}

void PartialStore::Remove() {
  MutexLock lock(mutex_);
  // The name goes now; the blocks when the file is closed, which may take
  // a while for a large area.
  FileErase(path_.c_str());
  if (file_ && !closing_.joinable()) {
    FILE* file = file_;
    closing_ = std::thread([file] { FileClose(file); });
  } else {
    FileClose(file_);
  }
  file_ = nullptr;
  pieces_.clear();
  loaded_ = broken_ = true;
}

uint64_t PartialStore::KeptBytes() {
  MutexLock lock(mutex_);
  uint64_t bytes = 0;
  for (const auto& [key, piece] : pieces_) bytes += std::get<3>(key);
  return bytes;
}

}  // namespace mapgrid::remote::detail
