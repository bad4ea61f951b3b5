// Chunks of a published file fetched by range and proven one by one
// (internal/proven_chunks.h).
#include "install/internal/proven_chunks.h"

#include <algorithm>
#include <set>

namespace mapgrid::install {

namespace {

// The most readers that one fetch of chunks opens side by side.
constexpr size_t kParallelGroups = 8;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

}  // namespace

Status ProvenChunks::Fetch(Source& inner, const std::string& shown, const ManifestFile& file,
                           const std::vector<ByteRange>& ranges) {
  return FetchAll(inner, {Wanted{shown, &file, ranges}});
}

Status ProvenChunks::FetchAll(Source& inner, const std::vector<Wanted>& files) {
  // Per file: the chunks not kept yet, and the readers that fetch them.
  struct Pending {
    const Wanted* wanted = nullptr;
    std::vector<uint64_t> chunks;
    size_t groups = 0;
    std::vector<std::unique_ptr<RangeReader>> readers;
    size_t FirstOf(size_t group) const { return group * chunks.size() / groups; }
  };
  std::vector<Pending> pending;
  {
    MutexLock lock(mutex_);
    for (const Wanted& one : files) {
      const ManifestFile& file = *one.file;
      const auto& kept = kept_[Lower(file.name)];
      std::set<uint64_t> wanted;
      for (const ByteRange& range : one.ranges) {
        if (range.length == 0 || range.offset >= file.size) continue;
        const uint64_t last = (std::min(file.size, range.offset + range.length) - 1) / file.chunkSize;
        for (uint64_t chunk = range.offset / file.chunkSize; chunk <= last; ++chunk)
          if (!kept.count(chunk)) wanted.insert(chunk);
      }
      if (wanted.empty()) continue;
      Pending p;
      p.wanted = &one;
      p.chunks.assign(wanted.begin(), wanted.end());
      pending.push_back(std::move(p));
    }
  }
  // A file's chunks go out in a few groups side by side, each its own
  // reader (and so its own connections), so that they are not fetched one
  // after the other over a single connection; within a group neighbouring
  // chunks go out as one range.  Every file's readers are opened (their
  // requests sent) before the first answer is read.
  for (Pending& p : pending) {
    const ManifestFile& file = *p.wanted->file;
    const uint64_t size = file.chunkSize;
    p.groups = std::min(kParallelGroups, p.chunks.size());
    p.readers.resize(p.groups);
    for (size_t group = 0; group < p.groups; ++group) {
      std::vector<ByteRange> plan;
      for (size_t k = p.FirstOf(group); k < p.FirstOf(group + 1); ++k) {
        const uint64_t offset = p.chunks[k] * size, length = std::min(size, file.size - offset);
        if (!plan.empty() && plan.back().offset + plan.back().length == offset)
          plan.back().length += length;
        else
          plan.push_back({offset, length});
      }
      if (Status status = inner.OpenRanges(file.name, plan, p.readers[group]); !status.ok()) return status;
    }
  }
  for (Pending& p : pending) {
    const ManifestFile& file = *p.wanted->file;
    const uint64_t size = file.chunkSize;
    std::map<uint64_t, Chunk> fetched;
    for (size_t k = 0, group = 0; k < p.chunks.size(); ++k) {
      while (k >= p.FirstOf(group + 1)) ++group;
      RangeReader& reader = *p.readers[group];
      const uint64_t chunk = p.chunks[k];
      const uint64_t offset = chunk * size, length = std::min(size, file.size - offset);
      auto bytes = std::make_shared<std::vector<unsigned char>>(length);
      if (Status status = reader.Read(offset, static_cast<uint32_t>(length), bytes->data()); !status.ok())
        return status;
      if (Sha256Of(bytes->data(), bytes->size()) != file.chunks[chunk])
        return Status::Failure("'" + p.wanted->shown + "' does not match the manifest: its chunk " +
                               std::to_string(chunk) + " (bytes " + std::to_string(offset) + " to " +
                               std::to_string(offset + length) + ") has another SHA-256");
      fetched.emplace(chunk, std::move(bytes));
    }
    p.readers.clear();
    MutexLock lock(mutex_);
    kept_[Lower(file.name)].insert(fetched.begin(), fetched.end());
  }
  return Status::Ok();
}

void ProvenChunks::Image(const ManifestFile& file, std::vector<unsigned char>& bytes,
                         std::vector<uint8_t>* known) const {
  bytes.assign(file.size, 0);
  if (known) known->assign(file.chunks.size(), 0);
  MutexLock lock(mutex_);
  const auto found = kept_.find(Lower(file.name));
  if (found == kept_.end()) return;
  for (const auto& [chunk, data] : found->second) {
    std::copy(data->begin(), data->end(), bytes.begin() + static_cast<std::ptrdiff_t>(chunk * file.chunkSize));
    if (known) (*known)[chunk] = 1;
  }
}

}  // namespace mapgrid::install
