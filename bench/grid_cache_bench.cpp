// The grid cache measured side by side in one run: hit rate under threads
// against exact least-recently-used order, and the cost of a hit, on one
// thread and on several (see "hits" below).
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
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "baseutil/memory.h"
#include "bench/bench_world.h"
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

// --- hits ---------------------------------------------------------------------
//
// The cost of a hit, on the cache itself, against std::unordered_map::find
// plus a std::shared_ptr copy over objects of a grid's heap size (2.5 KiB:
// a 2 KiB block and its bookkeeping), hits cycling through a hot set of
// 256 or 4096 grids in a random order:
//   - BM_Hit/N: one thread, on a cache no other thread uses;
//   - BM_Hit/N/threads:T: T threads on one shared cache, each from its own
//     starting point of the same order (neighbouring threads count the same
//     blocks moments apart); items_per_second against threads:1 is the
//     scaling;
//   - BM_HitReference/N (/threads:T): the reference, same sets and order.
// main() starts a thread first, so that counts are atomic in both.

constexpr uint32_t kHotGrids = 4096;
constexpr uint32_t kHeapBytes = 2560;

// A grid object as the net makes it (from the grid objects' pool) over an
// empty block of a grid's heap size, so that blocks lie as far apart as
// grids read by the net.
GridHeaderData* PaddedGrid(uint32_t id) {
  void* memory = custom_malloc(kHeapBytes, "bench", false);
  return new GridHeaderData(id, memory, 0, kHeapBytes);
}

std::vector<uint32_t> HotIds() {
  std::vector<uint32_t> ids(kHotGrids);
  for (uint32_t k = 0; k < kHotGrids; ++k) ids[k] = 0x20000000u | (k * 7919u % 0x0FFFFFFFu);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  return ids;
}

// One cache per kind (0: used by one thread; 1: shared), holding the hot
// grids, made once.
GridCache& HotCache(bool shared) {
  static std::mutex guard;
  static GridCache* caches[2] = {};
  std::lock_guard<std::mutex> hold(guard);
  GridCache*& cache = caches[shared];
  if (!cache) {
    cache = new GridCache(64u << 20);
    for (uint32_t id : HotIds()) cache->Add(id, GridHeader(PaddedGrid(id)), kHeapBytes);
    if (shared) {
      std::thread([&] {
        GridHeader h;
        cache->Find(HotIds()[0], h);
      }).join();
    }
  }
  return *cache;
}

struct ReferenceGrid {
  uint32_t id;
};
using ReferenceMap = std::unordered_map<uint32_t, std::shared_ptr<ReferenceGrid>>;

// Allocates `pad` more bytes: a shared pointer's count and object take one
// heap block of a grid's size.
template <typename T>
struct PaddedAllocator {
  using value_type = T;
  PaddedAllocator() = default;
  template <typename U>
  PaddedAllocator(const PaddedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T) + kHeapBytes)); }
  void deallocate(T* p, size_t) { ::operator delete(p); }
  template <typename U>
  bool operator==(const PaddedAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const PaddedAllocator<U>&) const {
    return false;
  }
};

const ReferenceMap& HotReference() {
  static const ReferenceMap map = [] {
    ReferenceMap m;
    for (uint32_t id : HotIds()) m.emplace(id, std::allocate_shared<ReferenceGrid>(PaddedAllocator<ReferenceGrid>(), ReferenceGrid{id}));
    return m;
  }();
  return map;
}

// The order of a run: the first n hot grids (a power of 2), shuffled, and
// this thread's starting point.
struct HotWalk {
  explicit HotWalk(const benchmark::State& state) : set(HotIds()), mask(static_cast<size_t>(state.range(0)) - 1) {
    set.resize(static_cast<size_t>(state.range(0)));
    std::shuffle(set.begin(), set.end(), std::mt19937(9));
    i = static_cast<size_t>(state.thread_index()) * 97;
  }
  uint32_t Next() { return set[i++ & mask]; }
  std::vector<uint32_t> set;
  size_t mask;
  size_t i = 0;
};

void HitLoop(benchmark::State& state, GridCache& cache) {
  HotWalk walk(state);
  GridHeader h;
  for (auto _ : state) {
    cache.Find(walk.Next(), h);
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  if (!h) state.SkipWithError("no hit");
  state.SetItemsProcessed(state.iterations());
}

void BM_Hit(benchmark::State& state) { HitLoop(state, HotCache(state.threads() > 1 || state.range(1) != 0)); }
BENCHMARK(BM_Hit)->ArgNames({"", "shared"})->Args({256, 0})->Args({4096, 0});
BENCHMARK(BM_Hit)->ArgNames({"", "shared"})->Args({4096, 1})->ThreadRange(1, 8)->UseRealTime();

void BM_HitReference(benchmark::State& state) {
  const ReferenceMap& map = HotReference();
  HotWalk walk(state);
  std::shared_ptr<ReferenceGrid> h;
  for (auto _ : state) {
    auto it = map.find(walk.Next());
    if (it != map.end()) h = it->second;
    benchmark::DoNotOptimize(h.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitReference)->Arg(256)->Arg(4096);
BENCHMARK(BM_HitReference)->Arg(4096)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return mapgrid::bench::BenchMain(argc, argv); }
