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
  const std::string key = Lower(file.name);
  const uint64_t size = file.chunkSize;
  std::set<uint64_t> wanted;
  {
    MutexLock lock(mutex_);
    const auto& kept = kept_[key];
    for (const ByteRange& range : ranges) {
      if (range.length == 0 || range.offset >= file.size) continue;
      const uint64_t last = (std::min(file.size, range.offset + range.length) - 1) / size;
      for (uint64_t chunk = range.offset / size; chunk <= last; ++chunk)
        if (!kept.count(chunk)) wanted.insert(chunk);
    }
  }
  if (wanted.empty()) return Status::Ok();
  // The chunks go out in a few groups side by side, each its own reader (and
  // so its own connections), so that a file's chunks are not fetched one
  // after the other over a single connection; within a group neighbouring
  // chunks go out as one range.
  const std::vector<uint64_t> chunks(wanted.begin(), wanted.end());
  const size_t groups = std::min(kParallelGroups, chunks.size());
  auto firstOf = [&](size_t group) { return group * chunks.size() / groups; };
  std::vector<std::unique_ptr<RangeReader>> readers(groups);
  for (size_t group = 0; group < groups; ++group) {
    std::vector<ByteRange> plan;
    for (size_t k = firstOf(group); k < firstOf(group + 1); ++k) {
      const uint64_t offset = chunks[k] * size, length = std::min(size, file.size - offset);
      if (!plan.empty() && plan.back().offset + plan.back().length == offset)
        plan.back().length += length;
      else
        plan.push_back({offset, length});
    }
    if (Status status = inner.OpenRanges(file.name, plan, readers[group]); !status.ok()) return status;
  }
  std::map<uint64_t, Chunk> fetched;
  for (size_t k = 0, group = 0; k < chunks.size(); ++k) {
    while (k >= firstOf(group + 1)) ++group;
    RangeReader& reader = *readers[group];
    const uint64_t chunk = chunks[k];
    const uint64_t offset = chunk * size, length = std::min(size, file.size - offset);
    auto bytes = std::make_shared<std::vector<unsigned char>>(length);
    if (Status status = reader.Read(offset, static_cast<uint32_t>(length), bytes->data()); !status.ok())
      return status;
    if (Sha256Of(bytes->data(), bytes->size()) != file.chunks[chunk])
      return Status::Failure("'" + shown + "' does not match the manifest: its chunk " + std::to_string(chunk) +
                             " (bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                             ") has another SHA-256");
    fetched.emplace(chunk, std::move(bytes));
  }
  MutexLock lock(mutex_);
  kept_[key].insert(fetched.begin(), fetched.end());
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
