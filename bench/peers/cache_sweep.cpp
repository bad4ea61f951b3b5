// Read latency against the cache size on a Zipf(0.9) stream (see
// read_benches.h).
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "bench/peers/block_sources.h"
#include "bench/peers/read_benches.h"
#include "grid/grid.h"

namespace mapgrid::peers {

namespace {

constexpr double kZipfExponent = 0.9;

// `count` catalogue positions drawn by Zipf(0.9) over the readable grids,
// the ranks given to the grids in a random order.
std::vector<uint32_t> ZipfStream(const SampleLevel& level, size_t count) {
  std::mt19937_64 random(7);
  std::vector<uint32_t> byRank = level.readable;
  std::shuffle(byRank.begin(), byRank.end(), random);
  std::vector<double> cumulative(byRank.size());
  double sum = 0;
  for (size_t r = 0; r < byRank.size(); ++r) cumulative[r] = sum += 1 / std::pow(static_cast<double>(r + 1), kZipfExponent);
  std::uniform_real_distribution<double> uniform(0, sum);
  std::vector<uint32_t> stream(count);
  for (uint32_t& p : stream) {
    const size_t r = static_cast<size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), uniform(random)) -
                                         cumulative.begin());
    p = byRank[std::min(r, byRank.size() - 1)];
  }
  return stream;
}

SweepPoint MeasureCacheSize(const SampleLevel& level, const std::string& tilePath, const ReadOptions& options,
                            const std::vector<uint32_t>& stream, double cacheMiB) {
  const size_t cacheBytes = static_cast<size_t>(cacheMiB * 1024 * 1024);
  const int64_t cacheKiB = static_cast<int64_t>(cacheBytes / 1024);
  // The reads [from, to) of the stream, timed: µs per read.
  auto timed = [&](size_t from, size_t to, auto&& read) {
    const double start = NowSeconds();
    for (size_t i = from; i < to; ++i) read(stream[i]);
    return (NowSeconds() - start) * 1e6 / static_cast<double>(to - from);
  };
  auto roundRange = [&](size_t round, size_t& from, size_t& to) {
    from = options.sweepWarm + round * options.sweepReads;
    to = from + options.sweepReads;
  };

  GridNet net(static_cast<int32_t>(cacheKiB), level.sourceDir.c_str());
  auto mapgridRead = [&](uint32_t position) {
    GridHeader header;
    if (!net.GetGridHeader(level.ids[position], header, false)) Fatal("mapgrid did not read a grid");
    KeepAlive(header.GetGridHeaderData());
  };

  const uint32_t longest = *std::max_element(level.sizes.begin(), level.sizes.end());
  std::vector<unsigned char> out(longest);
  std::unique_ptr<BlockSource> pageCached =
      OpenTileStore(level, tilePath, TileReadMode::kDefault, cacheKiB, Decoder::kZlib);
  auto pageCachedRead = [&](uint32_t position) {
    if (!pageCached->Read(position, out.data())) Fatal("SQLite did not read a grid");
    KeepAlive(out.data());
  };

  CachedBlocks sqliteBlocks(level, OpenTileStore(level, tilePath, TileReadMode::kBest, 0, Decoder::kLibdeflate),
                            cacheBytes);
  CachedBlocks floorBlocks(level, OpenFrameFile(level, Decoder::kLibdeflate), cacheBytes);
  CachedBlocks zlibFloorBlocks(level, OpenFrameFile(level, Decoder::kZlib), cacheBytes);
  auto cachedRead = [](CachedBlocks& blocks) {
    return [&blocks](uint32_t position) {
      std::shared_ptr<const CachedBlocks::Block> block = blocks.Get(position);
      if (!block) Fatal("a peer did not read a grid");
      KeepAlive(block.get());
    };
  };

  std::vector<Contender> contenders;
  auto add = [&](const char* key, const char* label, auto read) {
    contenders.push_back({{key, label, {}}, [&, read](size_t round) mutable {
                            size_t from, to;
                            roundRange(round, from, to);
                            return timed(from, to, read);
                          }});
    if (options.sweepWarm > 0) timed(0, options.sweepWarm, read);
  };
  add("mapgrid", "mapgrid (GridNet, cache of that size)", mapgridRead);
  add("sqlite_page_cache", "SQLite default + zlib, page cache of that size", pageCachedRead);
  add("sqlite_best_lru", "SQLite mmap + held read txn + libdeflate, LRU of blocks", cachedRead(sqliteBlocks));
  add("pread_libdeflate_lru", "pread + libdeflate, LRU of blocks", cachedRead(floorBlocks));
  add("pread_zlib_lru", "pread + zlib inflate, LRU of blocks", cachedRead(zlibFloorBlocks));
  const size_t warmHits = floorBlocks.hits(), warmMisses = floorBlocks.misses();
  RunRounds(options.sweepRounds, contenders);

  SweepPoint point;
  point.cacheMiB = cacheMiB;
  point.readers = SeriesOf(contenders);
  const size_t hits = floorBlocks.hits() - warmHits, misses = floorBlocks.misses() - warmMisses;
  point.referenceHitRate = hits + misses ? static_cast<double>(hits) / static_cast<double>(hits + misses) : 0;
  return point;
}

}  // namespace

std::vector<SweepPoint> RunCacheSweep(const SampleLevel& level, const std::string& tilePath,
                                      const ReadOptions& options) {
  const std::vector<uint32_t> stream =
      ZipfStream(level, options.sweepWarm + options.sweepRounds * options.sweepReads);
  std::vector<SweepPoint> points;
  for (double mib : options.cacheMiB) points.push_back(MeasureCacheSize(level, tilePath, options, stream, mib));
  return points;
}

}  // namespace mapgrid::peers
