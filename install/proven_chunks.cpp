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

std::vector<uint64_t> ProvenChunks::Missing(const Wanted& one) const {
  const ManifestFile& file = *one.file;
  const std::string key = Lower(file.name);
  std::set<uint64_t> wanted;
  const auto kept = kept_.find(key);
  for (const ByteRange& range : one.ranges) {
    if (range.length == 0 || range.offset >= file.size) continue;
    const uint64_t last = (std::min(file.size, range.offset + range.length) - 1) / file.chunkSize;
    for (uint64_t chunk = range.offset / file.chunkSize; chunk <= last; ++chunk)
      if (kept == kept_.end() || !kept->second.count(chunk)) wanted.insert(chunk);
  }
  if (const auto started = started_.find(key); started != started_.end())
    for (const Fetching& fetching : started->second)
      for (uint64_t chunk : fetching.chunks) wanted.erase(chunk);
  return {wanted.begin(), wanted.end()};
}

Status ProvenChunks::Open(Source& inner, Fetching& fetching) {
  // A file's chunks go out in a few groups side by side, each its own
  // reader (and so its own connections), so that they are not fetched one
  // after the other over a single connection; within a group neighbouring
  // chunks go out as one range.
  const ManifestFile& file = *fetching.file;
  const uint64_t size = file.chunkSize;
  fetching.readers.resize(std::min(kParallelGroups, fetching.chunks.size()));
  for (size_t group = 0; group < fetching.readers.size(); ++group) {
    std::vector<ByteRange> plan;
    for (size_t k = fetching.FirstOf(group); k < fetching.FirstOf(group + 1); ++k) {
      const uint64_t offset = fetching.chunks[k] * size, length = std::min(size, file.size - offset);
      if (!plan.empty() && plan.back().offset + plan.back().length == offset)
        plan.back().length += length;
      else
        plan.push_back({offset, length});
    }
    if (Status status = inner.OpenRanges(file.name, plan, fetching.readers[group]); !status.ok()) return status;
  }
  return Status::Ok();
}

Status ProvenChunks::Finish(Fetching& fetching) {
  const ManifestFile& file = *fetching.file;
  const uint64_t size = file.chunkSize;
  std::map<uint64_t, Chunk> fetched;
  for (size_t k = 0, group = 0; k < fetching.chunks.size(); ++k) {
    while (k >= fetching.FirstOf(group + 1)) ++group;
    const uint64_t chunk = fetching.chunks[k];
    const uint64_t offset = chunk * size, length = std::min(size, file.size - offset);
    auto bytes = std::make_shared<std::vector<unsigned char>>(length);
    if (Status status = fetching.readers[group]->Read(offset, static_cast<uint32_t>(length), bytes->data());
        !status.ok())
      return status;
    if (Sha256Of(bytes->data(), bytes->size()) != file.chunks[chunk])
      return Status::Failure("'" + fetching.shown + "' does not match the manifest: its chunk " + std::to_string(chunk) +
                             " (bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                             ") has another SHA-256");
    fetched.emplace(chunk, std::move(bytes));
  }
  fetching.readers.clear();
  MutexLock lock(mutex_);
  kept_[Lower(file.name)].insert(fetched.begin(), fetched.end());
  return Status::Ok();
}

void ProvenChunks::Start(Source& inner, const std::vector<Wanted>& files) {
  for (const Wanted& one : files) {
    Fetching fetching;
    fetching.shown = one.shown;
    fetching.file = one.file;
    {
      MutexLock lock(mutex_);
      fetching.chunks = Missing(one);
    }
    if (fetching.chunks.empty() || !Open(inner, fetching).ok()) continue;
    MutexLock lock(mutex_);
    started_[Lower(one.file->name)].push_back(std::move(fetching));
  }
}

Status ProvenChunks::FetchAll(Source& inner, const std::vector<Wanted>& files) {
  // What Start sent for these files is taken up first; the rest goes out
  // now, every file's requests before the first answer is read.
  std::vector<Fetching> fetchings;
  {
    MutexLock lock(mutex_);
    for (const Wanted& one : files)
      if (const auto started = started_.find(Lower(one.file->name)); started != started_.end()) {
        // Proven against the caller's manifest entry: the one Start was
        // given may belong to a source that is gone by now.
        for (Fetching& fetching : started->second) {
          fetching.file = one.file;
          fetching.shown = one.shown;
          fetchings.push_back(std::move(fetching));
        }
        started_.erase(started);
      }
  }
  const size_t taken = fetchings.size();
  for (const Wanted& one : files) {
    Fetching fetching;
    fetching.shown = one.shown;
    fetching.file = one.file;
    {
      MutexLock lock(mutex_);
      fetching.chunks = Missing(one);
    }
    // The chunks of the files taken up above are no longer "under way": the
    // ones they hold are left out here by the Finish below.
    for (size_t t = 0; t < taken; ++t)
      if (Lower(fetchings[t].file->name) == Lower(one.file->name))
        for (uint64_t chunk : fetchings[t].chunks)
          fetching.chunks.erase(std::remove(fetching.chunks.begin(), fetching.chunks.end(), chunk),
                                fetching.chunks.end());
    if (fetching.chunks.empty()) continue;
    if (Status status = Open(inner, fetching); !status.ok()) return status;
    fetchings.push_back(std::move(fetching));
  }
  for (Fetching& fetching : fetchings)
    if (Status status = Finish(fetching); !status.ok()) return status;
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
