// The read measures of the peers benchmark, mapgrid's grid net against the
// SQLite tile store and the physical floors, side by side (rounds.h):
//
//   uncached reads  a grid read from its store through GridNet with
//                   uncached=true (the cache consulted, the block read,
//                   decoded and parsed, not cached) against a frame
//                   fetched and decoded into a buffer: pread + zlib,
//                   pread + libdeflate, SQLite default (zlib), SQLite's
//                   best mode with zlib and with libdeflate; a round reads
//                   the same random grids with each;
//   cache hits      GridNet hits over a hot set against
//                   std::unordered_map::find plus a std::shared_ptr copy;
//   cache sweep     reads of a Zipf(0.9) stream over the level against the
//                   cache size: GridNet with that cache; SQLite default
//                   with that page cache; SQLite's best mode with an LRU of
//                   blocks of that size; pread + libdeflate and pread +
//                   zlib with the same LRU (block_sources.h).  Each starts cold and is warmed
//                   on the stream's first reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/peers/rounds.h"
#include "bench/peers/sample_level.h"

namespace mapgrid::peers {

struct ReadOptions {
  size_t rounds = 15;
  size_t reads = 2000;        // grids per round of the uncached reads
  size_t hits = 200000;       // lookups per round of the cache hits
  std::vector<uint32_t> hotSets{256, 4096};
  std::vector<double> cacheMiB{1, 4, 16, 64, 256, 1024};
  size_t sweepWarm = 50000;   // reads that warm each cache
  size_t sweepReads = 5000;   // reads per round of the sweep
  size_t sweepRounds = 5;
};

struct HotSetResult {
  uint32_t grids = 0;
  Series mapgrid, reference;  // ns per lookup
};

struct SweepPoint {
  double cacheMiB = 0;
  std::vector<Series> readers;  // µs per read
  double referenceHitRate = 0;  // of the LRU that two of the readers use
};

struct ReadResults {
  std::vector<Series> uncached;  // µs per read; mapgrid first
  std::vector<HotSetResult> hotSets;
  std::vector<SweepPoint> sweep;
};

// tilePath: the tile store of the level (tile_store.h).
std::vector<Series> RunUncachedReads(const SampleLevel& level, const std::string& tilePath, const ReadOptions& options);
std::vector<HotSetResult> RunCacheHits(const SampleLevel& level, const ReadOptions& options);
std::vector<SweepPoint> RunCacheSweep(const SampleLevel& level, const std::string& tilePath, const ReadOptions& options);

}  // namespace mapgrid::peers
