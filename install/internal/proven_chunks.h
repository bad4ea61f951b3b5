// The chunks of a published source's small files fetched by range, each
// proven against its SHA-256 in the manifest (install/manifest.h) before it
// is kept, and kept for the run so that a chunk is fetched once.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "baseutil/annotated_mutex.h"
#include "baseutil/status.h"
#include "install/manifest.h"
#include "install/source.h"

namespace mapgrid::install {

class ProvenChunks {
 public:
  // One file's chunks to fetch: those that hold `ranges`.  `shown` is the
  // file as messages show it.
  struct Wanted {
    std::string shown;
    const ManifestFile* file = nullptr;
    std::vector<ByteRange> ranges;
  };

  // The chunks of `file` (which has chunk hashes) that hold `ranges`:
  // those not kept yet fetched from `inner` (or taken from a Start), proven
  // and kept.  A chunk whose bytes differ from its hash is a failure
  // (cause 0) naming the file and the chunk.
  Status Fetch(Source& inner, const std::string& shown, const ManifestFile& file,
               const std::vector<ByteRange>& ranges) MAPGRID_EXCLUDES(mutex_);
  // Fetch of several files at once: the requests of every file go out
  // together, in one wave, before any answer is read.  A failure keeps
  // nothing of the file at fault (the others' proven chunks are kept).
  Status FetchAll(Source& inner, const std::vector<Wanted>& files) MAPGRID_EXCLUDES(mutex_);
  // The requests of the chunks of `files` not kept or under way yet sent
  // now, without waiting for an answer: the Fetch that next asks for a
  // file takes up its answers, and proves them, before anything of it is
  // kept.  A failure to open a reader is left for that Fetch to meet again.
  void Start(Source& inner, const std::vector<Wanted>& files) MAPGRID_EXCLUDES(mutex_);
  // `bytes` made as long as `file`, holding every kept chunk of it (the
  // rest zero); `known`, when given, one flag per chunk.
  void Image(const ManifestFile& file, std::vector<unsigned char>& bytes, std::vector<uint8_t>* known = nullptr) const
      MAPGRID_EXCLUDES(mutex_);

 private:
  using Chunk = std::shared_ptr<const std::vector<unsigned char>>;
  // The chunks of one file under way: their readers, a few side by side.
  // `file` is used by Open and Finish only, each with the entry of the
  // call at hand.
  struct Fetching {
    std::string shown;
    const ManifestFile* file = nullptr;
    std::vector<uint64_t> chunks;
    std::vector<std::unique_ptr<RangeReader>> readers;
    size_t FirstOf(size_t group) const { return group * chunks.size() / readers.size(); }
  };
  // The chunks of `one` neither kept nor under way.
  std::vector<uint64_t> Missing(const Wanted& one) const MAPGRID_REQUIRES(mutex_);
  // Opens the readers of `fetching` (its requests go out).
  static Status Open(Source& inner, Fetching& fetching);
  // Reads, proves and keeps the chunks of `fetching`.
  Status Finish(Fetching& fetching) MAPGRID_EXCLUDES(mutex_);

  mutable Mutex mutex_;
  // By lower-case file name, then chunk number.
  std::map<std::string, std::map<uint64_t, Chunk>> kept_ MAPGRID_GUARDED_BY(mutex_);
  // By lower-case file name: what Start sent and no Fetch has taken up yet.
  std::map<std::string, std::vector<Fetching>> started_ MAPGRID_GUARDED_BY(mutex_);
};

}  // namespace mapgrid::install
