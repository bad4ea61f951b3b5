// Benchmarks of the grid net against the minimal work each path has to do,
// measured side by side in one run:
//   - a cache hit against std::unordered_map::find plus copying a
//     std::shared_ptr, on one thread and on 1 to 8 threads at once;
//   - a miss served from the CGD store against pread of the frame and a
//     plain zlib inflate into a buffer;
//   - a miss served from the AGD store against pread of the block;
//   - throughput of 1, 2, 4 and 8 reader threads through one net, for hits
//     and for misses;
//   - peak resident memory of a long random read against the cache size
//     (in a child process, so that the fixture's own memory is not counted).
//
// The world (a CGD and an AGD level of 100,000 grids of about 2 KiB and of
// 4,096 grids of about 16 KiB), the misses, their references and the peak
// memory run are shared with grid_read_bench (bench_world.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_world.h"
#include "grid/grid.h"

namespace {

using namespace mapgrid::bench;

// A working set of `n` grids in a random order.
std::vector<uint32_t> WorkingSet(const std::vector<uint32_t>& ids, size_t n, unsigned seed) {
  std::vector<uint32_t> set(ids.begin(), ids.begin() + static_cast<long>(n));
  std::shuffle(set.begin(), set.end(), std::mt19937(seed));
  return set;
}

// --- cache hits -------------------------------------------------------------

// Hits cycle through a working set of n grids (a power of 2) in a random
// order: 256 is a screenful of grids, 4096 about 15 MiB of them.  With
// threads, each walks
//   - kLockstep: the same order from its own starting point (neighbouring
//     threads count the same blocks moments apart);
//   - kSpread: an order of its own;
//   - kDisjoint: its own share of the set (n / threads grids), so that no
//     block's count is changed by two threads: what the cache itself costs,
//     without the traffic of shared counts.
enum HitOrder { kLockstep = 0, kSpread = 1, kDisjoint = 2 };

struct HitWalk {
  HitWalk(const std::vector<uint32_t>& ids, size_t n, const benchmark::State& state, int order)
      : set(WorkingSet(ids, n, order == kSpread ? 100 + static_cast<unsigned>(state.thread_index()) : 1)),
        mask(n - 1),
        i(order == kLockstep ? static_cast<size_t>(state.thread_index()) * 97 : 0) {
    if (order == kDisjoint) {
      // n and the thread count are powers of 2.
      const size_t share = n / static_cast<size_t>(state.threads());
      set = std::vector<uint32_t>(set.begin() + static_cast<long>(share * static_cast<size_t>(state.thread_index())),
                                  set.begin() + static_cast<long>(share * static_cast<size_t>(state.thread_index() + 1)));
      mask = share - 1;
    }
  }
  uint32_t Next() { return set[i++ & mask]; }
  std::vector<uint32_t> set;
  size_t mask;
  size_t i;
};

// A net of 64 MiB (the whole set stays cached) holding the first 4096
// grids of the small AGD level.  `shared`: a net that some other thread has
// used already, as in a program whose threads read grids; otherwise a net
// that only the calling thread ever uses.
GridNet& HitNet(bool shared) {
  static std::mutex guard;
  static GridNet* nets[2] = {};
  std::lock_guard<std::mutex> hold(guard);
  GridNet*& net = nets[shared];
  if (!net) {
    World& f = TheWorld();
    const BenchLevel& level = f.Level(kSmallAgd);  // the store first, then the net
    net = new GridNet(64 * 1024, f.Directory().c_str());
    GridHeader h;
    for (size_t i = 0; i < 4096; ++i) net->GetGridHeader(level.ids[i], h, false);
    if (shared) std::thread([&] { net->GetGridHeader(level.ids[0], h, false); }).join();
  }
  return *net;
}

void HitLoop(benchmark::State& state, GridNet& net, int order) {
  HitWalk walk(TheWorld().Level(kSmallAgd).ids, static_cast<size_t>(state.range(0)), state, order);
  GridHeader h;
  for (auto _ : state) {
    net.GetGridHeader(walk.Next(), h, false);
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  if (!h) state.SkipWithError("grid not read");
  state.SetItemsProcessed(state.iterations());
}

// One thread, on a net that no other thread uses.
void BM_CacheHit(benchmark::State& state) { HitLoop(state, HitNet(false), kLockstep); }
BENCHMARK(BM_CacheHit)->Arg(256)->Arg(4096);

// The same hits through two handles in turn, so that the grid a handle held
// is never the one of the cache's last hit: its count is released on its
// block, not kept in the entry's spares (see grid_cache.h).
void BM_CacheHitTwoHandles(benchmark::State& state) {
  GridNet& net = HitNet(false);
  HitWalk walk(TheWorld().Level(kSmallAgd).ids, static_cast<size_t>(state.range(0)), state, kLockstep);
  GridHeader h[2];
  size_t k = 0;
  for (auto _ : state) {
    GridHeader& handle = h[k++ & 1];
    net.GetGridHeader(walk.Next(), handle, false);
    benchmark::DoNotOptimize(handle.GetGridHeaderData());
  }
  if (!h[0]) state.SkipWithError("grid not read");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitTwoHandles)->Arg(256)->Arg(4096);

// 1 to 8 threads on a net that several threads use; range(1) is the order
// (0 lockstep, 1 spread, 2 disjoint).
void BM_CacheHitThreads(benchmark::State& state) {
  HitLoop(state, HitNet(true), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_CacheHitThreads)
    ->Name("BM_CacheHit/threads")
    ->ArgNames({"", "order"})
    ->Args({4096, kLockstep})
    ->Args({4096, kSpread})
    ->Args({4096, kDisjoint})
    ->ThreadRange(1, 8)
    ->UseRealTime();

// Heap bytes that one grid of the small AGD level takes once read (its
// block, its GridHeaderData, its sparse indexes), measured once on a net of
// its own.
size_t HeapBytesPerGrid() {
  static const size_t bytes = [] {
    World& f = TheWorld();
    const BenchLevel& level = f.Level(kSmallAgd);
    GridNet net(64 * 1024, f.Directory().c_str());
    std::vector<GridHeader> held(512);
    const size_t before = mallinfo2().uordblks;
    for (size_t i = 0; i < held.size(); ++i) net.GetGridHeader(level.ids[i], held[i], true);
    return (mallinfo2().uordblks - before) / held.size();
  }();
  return bytes;
}

// The references: std::unordered_map::find and a copy of a counted pointer,
// over the same working set in the same order.  range(1) picks what the
// map holds:
//   kDense:     std::shared_ptr to a 4-byte object; the map's nodes and the
//               counts all lie in a few dozen pages;
//   kGridSized: std::shared_ptr to an object that with its count takes the
//               heap size of a grid read by the net (HeapBytesPerGrid), one
//               heap block each, allocated one after the other;
//   kSameBlocks: the GridHeader handles of the net's own blocks, so that
//               the counts changed are the very ones a cache hit changes.
enum ReferenceKind { kDense = 0, kGridSized = 1, kSameBlocks = 2 };

struct ReferenceBlock {
  uint32_t id;
};

// Allocates `pad` more bytes than asked for: the shared pointer's count and
// object then take one heap block of a grid's size.
template <typename T>
struct PaddedAllocator {
  using value_type = T;
  explicit PaddedAllocator(size_t bytes) : pad(bytes) {}
  template <typename U>
  PaddedAllocator(const PaddedAllocator<U>& other) : pad(other.pad) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T) + pad)); }
  void deallocate(T* p, size_t) { ::operator delete(p); }
  template <typename U>
  bool operator==(const PaddedAllocator<U>& other) const {
    return pad == other.pad;
  }
  template <typename U>
  bool operator!=(const PaddedAllocator<U>& other) const {
    return pad != other.pad;
  }
  size_t pad;
};

using SharedMap = std::unordered_map<uint32_t, std::shared_ptr<ReferenceBlock>>;
using HandleMap = std::unordered_map<uint32_t, GridHeader>;

// One map per kind, of the first 4096 grids, shared by the threads of a run.
const SharedMap& SharedReference(bool gridSized) {
  static std::mutex guard;
  static SharedMap maps[2];
  std::lock_guard<std::mutex> hold(guard);
  SharedMap& map = maps[gridSized];
  if (map.empty()) {
    const PaddedAllocator<ReferenceBlock> padded(gridSized ? HeapBytesPerGrid() : 0);
    for (uint32_t id : WorkingSet(TheWorld().Level(kSmallAgd).ids, 4096, 1))
      map.emplace(id, std::allocate_shared<ReferenceBlock>(padded, ReferenceBlock{id}));
  }
  return map;
}

const HandleMap& HandleReference() {
  static std::mutex guard;
  static HandleMap map;
  std::lock_guard<std::mutex> hold(guard);
  if (map.empty()) {
    GridNet& net = HitNet(false);
    for (uint32_t id : WorkingSet(TheWorld().Level(kSmallAgd).ids, 4096, 1))
      net.GetGridHeader(id, map[id], false);
  }
  return map;
}

template <typename Map, typename Handle>
void ReferenceLoop(benchmark::State& state, const Map& map, Handle& h, int order) {
  HitWalk walk(TheWorld().Level(kSmallAgd).ids, static_cast<size_t>(state.range(0)), state, order);
  for (auto _ : state) {
    auto it = map.find(walk.Next());
    if (it != map.end()) h = it->second;
    benchmark::DoNotOptimize(&h);
  }
  state.SetItemsProcessed(state.iterations());
}

void ReferenceRun(benchmark::State& state, int order) {
  const int kind = static_cast<int>(state.range(1));
  if (kind == kSameBlocks) {
    GridHeader h;
    ReferenceLoop(state, HandleReference(), h, order);
  } else {
    std::shared_ptr<ReferenceBlock> h;
    ReferenceLoop(state, SharedReference(kind == kGridSized), h, order);
    if (kind == kGridSized)
      state.counters["grid_heap_bytes"] =
          benchmark::Counter(static_cast<double>(HeapBytesPerGrid()), benchmark::Counter::kAvgThreads);
  }
}

void BM_CacheHitReference(benchmark::State& state) { ReferenceRun(state, kLockstep); }
BENCHMARK(BM_CacheHitReference)
    ->ArgNames({"", "kind"})
    ->ArgsProduct({{256, 4096}, {kDense, kGridSized, kSameBlocks}});

// range(2) is the order, as for the cache.
void BM_CacheHitReferenceThreads(benchmark::State& state) {
  ReferenceRun(state, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_CacheHitReferenceThreads)
    ->Name("BM_CacheHitReference/threads")
    ->ArgNames({"", "kind", "order"})
    ->ArgsProduct({{4096}, {kGridSized, kSameBlocks}, {kLockstep, kSpread, kDisjoint}})
    ->ThreadRange(1, 8)
    ->UseRealTime();

// --- misses -----------------------------------------------------------------

// Every read a miss: the grids are visited in a random order over a set far
// larger than the 1 MiB cache.  range(0) picks the level: 2 or 16 (KiB
// blocks).
void BM_MissCGD(benchmark::State& state) { MissLoop(state, true); }
BENCHMARK(BM_MissCGD)->Arg(2)->Arg(16);
BENCHMARK(BM_MissCGD)->Name("BM_MissCGD/threads")->Arg(2)->ThreadRange(1, 8)->UseRealTime();

void BM_MissAGD(benchmark::State& state) { MissLoop(state, false); }
BENCHMARK(BM_MissAGD)->Arg(2)->Arg(16);
BENCHMARK(BM_MissAGD)->Name("BM_MissAGD/threads")->Arg(2)->ThreadRange(1, 8)->UseRealTime();

// The raw work of a CGD miss: pread of the frame, inflate into a buffer.
void BM_MissCGDReference(benchmark::State& state) { MissCGDZlibLoop(state); }
BENCHMARK(BM_MissCGDReference)->Arg(2)->Arg(16);

// The raw work of an AGD miss: pread of the block.
void BM_MissAGDReference(benchmark::State& state) { MissAGDPreadLoop(state); }
BENCHMARK(BM_MissAGDReference)->Arg(2)->Arg(16);

// --- peak memory ------------------------------------------------------------

void BM_PeakMemory(benchmark::State& state) { PeakMemoryRun(state); }
// Args: cache size in KiB, block size in KiB (the level read).
BENCHMARK(BM_PeakMemory)
    ->Args({10000, 2})
    ->Args({32768, 2})
    ->Args({10000, 16})
    ->Args({32768, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return mapgrid::bench::BenchMain(argc, argv); }
