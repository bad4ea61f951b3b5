// Hit rate of the grid cache under threads against exact least-recently-used
// order, measured side by side in one run.
//
// Workload: 100,000 grids of equal size, requested with Zipf(0.9)
// popularity (grid of rank k with weight k^-0.9, the ranks a random
// permutation of the grids), through a cache that holds a tenth of them.
// Each request is a Find; a miss makes room (Resize) and adds the grid, as
// the grid net does.  Every run first warms the cache with as many requests
// as it then counts.
//   - BM_HitRate/exact: one thread: the cache keeps exact recency order;
//   - BM_HitRate/threads:N: N threads on one cache, shared from the start:
//     approximate order (see grid_cache.h);
//   - BM_HitRateTextbook: a plain LRU list of exactly a tenth of the grids
//     (no low-water bursts), for scale.
// Counters: hit_rate_pct.  Compare the shared runs with the exact one; the
// times are not the point here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "grid/grid.h"

namespace {

constexpr uint32_t kGrids = 100000;
constexpr uint32_t kGridBytes = 2048;
constexpr uint32_t kCacheBytes = kGrids / 10 * kGridBytes;
constexpr long kRequests = 4000000;  // counted, after as many to warm up

// Draws grid IDs with Zipf(0.9) popularity.
class ZipfGrids {
 public:
  ZipfGrids() : ids_(kGrids), cumulative_(kGrids) {
    for (uint32_t k = 0; k < kGrids; ++k) ids_[k] = 0x20000000u | (k * 7919u % 0x0FFFFFFFu);
    std::shuffle(ids_.begin(), ids_.end(), std::mt19937(17));
    double sum = 0;
    for (uint32_t k = 0; k < kGrids; ++k) cumulative_[k] = sum += std::pow(k + 1.0, -0.9);
    for (double& c : cumulative_) c /= sum;
  }
  uint32_t Draw(std::mt19937_64& random) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(random);
    const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin();
    return ids_[std::min<size_t>(static_cast<size_t>(at), kGrids - 1)];
  }

 private:
  std::vector<uint32_t> ids_;
  std::vector<double> cumulative_;
};

const ZipfGrids& Grids() {
  static const ZipfGrids grids;
  return grids;
}

// `requests` requests on `cache`; the number of hits.
long Serve(GridCache& cache, long requests, std::mt19937_64& random) {
  const ZipfGrids& grids = Grids();
  long hits = 0;
  GridHeader h;
  for (long n = 0; n < requests; ++n) {
    const uint32_t id = grids.Draw(random);
    if (cache.Find(id, h)) {
      ++hits;
      continue;
    }
    cache.Resize(kGridBytes);
    cache.Add(id, GridHeader(new GridHeaderData(id, nullptr, 0)), kGridBytes);
  }
  return hits;
}

void BM_HitRate(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  const long each = kRequests / std::max(threads, 1u);
  double rate = 0;
  for (auto _ : state) {
    GridCache cache(kCacheBytes);
    std::atomic<long> hits{0};
    auto run = [&](unsigned t) {
      std::mt19937_64 random(1000 + t);
      Serve(cache, each, random);  // warm-up
      hits += Serve(cache, each, random);
    };
    if (threads == 0) {
      run(0);
    } else {
      std::vector<std::thread> running;
      for (unsigned t = 0; t < threads; ++t) running.emplace_back(run, t);
      for (auto& th : running) th.join();
    }
    rate = 100.0 * static_cast<double>(hits.load()) / static_cast<double>(each * std::max(threads, 1u));
  }
  state.counters["hit_rate_pct"] = rate;
}
// 0: the exact run on the calling thread; N: N threads (a cache that several
// threads use is shared from their first calls on).
BENCHMARK(BM_HitRate)->ArgName("threads")->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

// A plain LRU list of kGrids / 10 entries.
void BM_HitRateTextbook(benchmark::State& state) {
  double rate = 0;
  for (auto _ : state) {
    std::list<uint32_t> order;
    std::unordered_map<uint32_t, std::list<uint32_t>::iterator> where;
    std::mt19937_64 random(1000);
    long hits = 0;
    for (long n = 0; n < 2 * kRequests; ++n) {
      const uint32_t id = Grids().Draw(random);
      auto it = where.find(id);
      const bool counted = n >= kRequests;
      if (it != where.end()) {
        order.splice(order.begin(), order, it->second);
        if (counted) ++hits;
        continue;
      }
      order.push_front(id);
      where[id] = order.begin();
      if (order.size() > kGrids / 10) {
        where.erase(order.back());
        order.pop_back();
      }
    }
    rate = 100.0 * static_cast<double>(hits) / kRequests;
  }
  state.counters["hit_rate_pct"] = rate;
}
BENCHMARK(BM_HitRateTextbook)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
