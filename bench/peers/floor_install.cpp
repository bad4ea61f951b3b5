// The floor of a durable region install (see floor_install.h).
#include "bench/peers/floor_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "grid/grid_format.h"

namespace mapgrid::peers {

namespace {

Status Failure(const std::string& what) { return Status::Failure(what + ": " + std::strerror(errno), errno); }

// Writes all of bytes[0, length) at the descriptor's position.
bool WriteAll(int fd, const unsigned char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The whole file: one open, one fstat, one read.
Status ReadWhole(const std::string& path, std::vector<unsigned char>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure("open " + path);
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    ok = ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  ::close(fd);
  return ok ? Status::Ok() : Failure("read " + path);
}

std::string LevelFile(const std::string& dir, uint32_t levelCode, const char* extension) {
  return dir + "/" + format::LevelFileName(levelCode, extension);
}

}  // namespace

FloorPlan PlanFloorInstall(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes,
                           const std::vector<uint32_t>& masks, uint32_t mask) {
  FloorPlan plan;
  const size_t n = sizes.size();
  plan.index.resize((n + 1) * format::kCixEntrySize);
  uint32_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool selected = (masks[i] & mask) != 0;
    format::EncodeCixEntry(plan.index.data() + i * format::kCixEntrySize, {written, selected ? sizes[i] : 0});
    if (!selected) continue;
    const uint32_t length = offsets[i + 1] - offsets[i];
    if (!plan.runs.empty() && plan.runs.back().offset + plan.runs.back().length == offsets[i])
      plan.runs.back().length += length;
    else
      plan.runs.push_back({offsets[i], length});
    written += length;
  }
  format::EncodeCixEntry(plan.index.data() + n * format::kCixEntrySize, {written, 0});
  for (const FrameRun& run : plan.runs) plan.longestRun = std::max(plan.longestRun, run.length);
  return plan;
}

Status RunFloorInstall(const std::string& sourceData, uint32_t levelCode, const FloorPlan& plan,
                       const std::string& dir, std::vector<unsigned char>& buffer, WriteBack writeBack) {
  const std::string data = LevelFile(dir, levelCode, "cgd"), index = LevelFile(dir, levelCode, "cix");
  if (buffer.size() < plan.longestRun) buffer.resize(plan.longestRun);
  const int source = ::open(sourceData.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Failure("open " + sourceData);
  const int out = ::open((data + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(source);
    return Failure("open " + data + ".new");
  }
  bool ok = true;
  uint64_t written = 0, handedOver = 0;
  for (const FrameRun& run : plan.runs) {
    ok = ::pread(source, buffer.data(), run.length, static_cast<off_t>(run.offset)) ==
             static_cast<ssize_t>(run.length) &&
         WriteAll(out, buffer.data(), run.length);
    if (!ok) break;
    written += run.length;
    if (writeBack == WriteBack::kEarly && written - handedOver >= (2u << 20)) {
      ::sync_file_range(out, static_cast<off64_t>(handedOver), static_cast<off64_t>(written - handedOver),
                        SYNC_FILE_RANGE_WRITE);
      handedOver = written;
    }
  }
  ok = ok && ::fsync(out) == 0;
  ::close(out);
  ::close(source);
  if (!ok) return Failure("write " + data + ".new");

  const int idx = ::open((index + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (idx < 0) return Failure("open " + index + ".new");
  ok = WriteAll(idx, plan.index.data(), plan.index.size()) && ::fsync(idx) == 0;
  ::close(idx);
  if (!ok) return Failure("write " + index + ".new");

  if (std::rename((data + ".new").c_str(), data.c_str()) != 0) return Failure("rename to " + data);
  if (std::rename((index + ".new").c_str(), index.c_str()) != 0) return Failure("rename to " + index);
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return Failure("open " + dir);
  ok = ::fsync(d) == 0;
  ::close(d);
  return ok ? Status::Ok() : Failure("sync " + dir);
}

Status FloorInstallFromFiles(const std::string& sourceDir, uint32_t levelCode, uint32_t mask, const std::string& dir,
                             WriteBack writeBack) {
  std::vector<unsigned char> cix, rgn;
  if (Status s = ReadWhole(LevelFile(sourceDir, levelCode, "cix"), cix); !s) return s;
  if (Status s = ReadWhole(LevelFile(sourceDir, levelCode, "rgn"), rgn); !s) return s;
  const size_t n = rgn.size() / format::kWordSize;
  if (cix.size() < (n + 1) * format::kCixEntrySize) return Status::Failure("short index " + sourceDir, 0);
  std::vector<uint32_t> offsets(n + 1), sizes(n), masks(n);
  for (size_t i = 0; i <= n; ++i) {
    const CGDIndex entry = format::DecodeCixEntry(cix.data(), i);
    offsets[i] = entry.offset;
    if (i < n) sizes[i] = entry.size;
  }
  for (size_t i = 0; i < n; ++i) masks[i] = format::DecodeWord(rgn.data(), i);
  std::vector<unsigned char> buffer;
  return RunFloorInstall(LevelFile(sourceDir, levelCode, "cgd"), levelCode, PlanFloorInstall(offsets, sizes, masks, mask),
                         dir, buffer, writeBack);
}

}  // namespace mapgrid::peers
