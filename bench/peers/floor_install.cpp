// The floor of a durable region install (see floor_install.h).
#include "bench/peers/floor_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mapgrid::peers {

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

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

}  // namespace

FloorPlan PlanFloorInstall(const SampleLevel& level, uint32_t mask) {
  FloorPlan plan;
  uint32_t written = 0;
  for (size_t i = 0; i < level.Count(); ++i) {
    const bool selected = (level.masks[i] & mask) != 0;
    Put32(plan.index, written);
    Put32(plan.index, selected ? level.sizes[i] : 0);
    if (!selected) continue;
    const uint32_t length = level.FrameLength(i);
    if (!plan.runs.empty() && plan.runs.back().offset + plan.runs.back().length == level.offsets[i])
      plan.runs.back().length += length;
    else
      plan.runs.push_back({level.offsets[i], length});
    written += length;
  }
  Put32(plan.index, written);
  Put32(plan.index, 0);
  for (const FrameRun& run : plan.runs) plan.longestRun = std::max(plan.longestRun, run.length);
  return plan;
}

Status RunFloorInstall(const SampleLevel& level, const FloorPlan& plan, const std::string& dir,
                       std::vector<unsigned char>& buffer) {
  char name[16];
  std::snprintf(name, sizeof name, "/%08X", static_cast<unsigned>(level.levelCode));
  const std::string data = dir + name + ".cgd", index = dir + name + ".cix";
  const int source = ::open(level.SourceFile("cgd").c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Failure("open " + level.SourceFile("cgd"));
  const int out = ::open((data + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(source);
    return Failure("open " + data + ".new");
  }
  bool ok = true;
  for (const FrameRun& run : plan.runs) {
    ok = ::pread(source, buffer.data(), run.length, static_cast<off_t>(run.offset)) ==
             static_cast<ssize_t>(run.length) &&
         WriteAll(out, buffer.data(), run.length);
    if (!ok) break;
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

}  // namespace mapgrid::peers
