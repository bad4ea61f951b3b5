// The peers' ways of reading one grid's block of the sample level into a
// caller's buffer, behind one interface: the physical floor (pread of the
// frame from the source .cgd, then a decoder) and the SQLite tile store (a
// prepared SELECT, then a decoder), each with zlib or libdeflate.  None of
// them keeps anything between reads but its open file and decoder state;
// CachedBlocks puts a plain LRU cache of decoded blocks in front of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/peers/frame_decoders.h"
#include "bench/peers/sample_level.h"
#include "bench/peers/tile_store.h"

namespace mapgrid::peers {

enum class Decoder { kZlib, kLibdeflate };

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Decodes the block at catalogue position `position` into out[0 ..
  // sizes[position]); false when it cannot be read.
  virtual bool Read(size_t position, unsigned char* out) = 0;
};

// pread of the frame from the source .cgd, then the decoder.
std::unique_ptr<BlockSource> OpenFrameFile(const SampleLevel& level, Decoder decoder);
// A SELECT from the tile store at `path`, then the decoder.
std::unique_ptr<BlockSource> OpenTileStore(const SampleLevel& level, const std::string& path, TileReadMode mode,
                                           int64_t pageCacheKiB, Decoder decoder);

// An LRU cache of decoded blocks of at most `maximumBytes` (block lengths
// summed) in front of a source: what a program would put in front of a
// store that caches no blocks itself.  A hit copies the block's shared
// pointer; a miss allocates the block, reads it and enters it as the
// newest, evicting from the oldest while the total is over the maximum.
class CachedBlocks {
 public:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    size_t length = 0;
  };

  CachedBlocks(const SampleLevel& level, std::unique_ptr<BlockSource> source, size_t maximumBytes);

  // The block at `position`; null when it cannot be read.
  std::shared_ptr<const Block> Get(size_t position);
  size_t hits() const { return hits_; }
  size_t misses() const { return misses_; }

 private:
  struct Entry {
    size_t position;
    std::shared_ptr<const Block> block;
  };

  const SampleLevel& level_;
  std::unique_ptr<BlockSource> source_;
  const size_t maximumBytes_;
  size_t currentBytes_ = 0;
  std::list<Entry> recency_;  // newest first
  std::unordered_map<size_t, std::list<Entry>::iterator> table_;
  size_t hits_ = 0, misses_ = 0;
};

}  // namespace mapgrid::peers
