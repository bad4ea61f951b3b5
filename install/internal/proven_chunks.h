// The chunks of a published source's small files fetched by range, each
// proven against its SHA-256 in the manifest (install/manifest.h) before it
// is kept, and kept for the run so that a chunk is fetched once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseutil/annotated_mutex.h"
#include "baseutil/status.h"
#include "install/manifest.h"
#include "install/source.h"

namespace mapgrid::install {

class ProvenChunks {
 public:
  // The chunks of `file` (which has chunk hashes) that hold `ranges`:
  // those not kept yet fetched from `inner` in one OpenRanges, proven and
  // kept.  `shown` is the file as messages show it; a chunk whose bytes
  // differ from its hash is a failure (cause 0) naming it and the chunk.
  Status Fetch(Source& inner, const std::string& shown, const ManifestFile& file,
               const std::vector<ByteRange>& ranges) MAPGRID_EXCLUDES(mutex_);
  // One file's chunks to fetch, for FetchAll.
  struct Wanted {
    std::string shown;
    const ManifestFile* file = nullptr;
    std::vector<ByteRange> ranges;
  };
  // Fetch of several files at once: every file's requests go out together,
  // in one wave, before any answer is read.  A failure keeps nothing of
  // the file at fault (the others' proven chunks are kept).
  Status FetchAll(Source& inner, const std::vector<Wanted>& files) MAPGRID_EXCLUDES(mutex_);
  // `bytes` made as long as `file`, holding every kept chunk of it (the
  // rest zero); `known`, when given, one flag per chunk.
  void Image(const ManifestFile& file, std::vector<unsigned char>& bytes, std::vector<uint8_t>* known = nullptr) const
      MAPGRID_EXCLUDES(mutex_);

 private:
  using Chunk = std::shared_ptr<const std::vector<unsigned char>>;
  mutable Mutex mutex_;
  // By lower-case file name, then chunk number.
  std::map<std::string, std::map<uint64_t, Chunk>> kept_ MAPGRID_GUARDED_BY(mutex_);
};

}  // namespace mapgrid::install
