// Cache hits: GridNet against std::unordered_map::find plus a
// std::shared_ptr copy (see read_benches.h).
#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>

#include "bench/peers/read_benches.h"
#include "grid/grid.h"

namespace mapgrid::peers {

namespace {

// The largest power of two that is at most n (n > 0).
uint32_t FloorPowerOfTwo(size_t n) {
  uint32_t p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

HotSetResult MeasureHotSet(const SampleLevel& level, uint32_t wanted, const ReadOptions& options) {
  // Hits cycle through the hot set in a random order, a power of two of
  // grids so that the cycle is a mask.
  const uint32_t n = FloorPowerOfTwo(std::min<size_t>(wanted, level.readable.size()));
  std::vector<uint32_t> set(level.readable.begin(), level.readable.end());
  std::shuffle(set.begin(), set.end(), std::mt19937(1));
  set.resize(n);
  uint64_t bytes = 0;
  for (uint32_t& p : set) {
    bytes += level.sizes[p];
    p = level.ids[p];
  }

  // Room for the whole set twice over: nothing is evicted.
  GridNet net(static_cast<int32_t>(std::min<uint64_t>(2 * bytes / 1024 + 1024, 1 << 21)), level.sourceDir.c_str());
  GridHeader header;
  for (uint32_t id : set)
    if (!net.GetGridHeader(id, header, false)) Fatal("mapgrid did not read a grid");
  auto mapgrid = [&](size_t) {
    size_t i = 0;
    const double start = NowSeconds();
    for (size_t k = 0; k < options.hits; ++k) {
      net.GetGridHeader(set[i++ & (n - 1)], header, false);
      KeepAlive(header.GetGridHeaderData());
    }
    return (NowSeconds() - start) * 1e9 / static_cast<double>(options.hits);
  };

  struct Block {
    uint32_t id;
  };
  std::unordered_map<uint32_t, std::shared_ptr<Block>> map;
  for (uint32_t id : set) map.emplace(id, std::make_shared<Block>(Block{id}));
  std::shared_ptr<Block> held;
  auto reference = [&](size_t) {
    size_t i = 0;
    const double start = NowSeconds();
    for (size_t k = 0; k < options.hits; ++k) {
      auto it = map.find(set[i++ & (n - 1)]);
      if (it != map.end()) held = it->second;
      KeepAlive(held.get());
    }
    return (NowSeconds() - start) * 1e9 / static_cast<double>(options.hits);
  };

  std::vector<Contender> contenders;
  contenders.push_back({{"mapgrid", "mapgrid cache hit (GridNet)", {}}, mapgrid});
  contenders.push_back({{"unordered_map", "unordered_map::find + shared_ptr copy", {}}, reference});
  for (Contender& c : contenders) c.run(0);
  RunRounds(options.rounds, contenders);
  HotSetResult result;
  result.grids = n;
  result.mapgrid = contenders[0].series;
  result.reference = contenders[1].series;
  return result;
}

}  // namespace

std::vector<HotSetResult> RunCacheHits(const SampleLevel& level, const ReadOptions& options) {
  std::vector<HotSetResult> results;
  for (uint32_t wanted : options.hotSets) results.push_back(MeasureHotSet(level, wanted, options));
  return results;
}

}  // namespace mapgrid::peers
