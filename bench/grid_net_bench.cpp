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
// Fixture: a grid directory with a CGD and an AGD level of 100,000 grids of
// about 2 KiB each and a CGD and an AGD level of 4,096 grids of about 16 KiB
// each, record-like data (the test support's SampleGridBlock), each store
// written once per run when first needed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "baseutil/little_endian.h"
#include "config/config.h"
#include "grid/grid.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

extern char** environ;

namespace {

// The levels of the fixture: 100,000 grids of about 2 KiB in each store
// (the thread runs read these), and 4,096 grids of about 16 KiB in each.
struct LevelSpec {
  uint32_t code;
  uint32_t grids;
  uint32_t blockBytes;
  bool compressed;
};
constexpr LevelSpec kSmallCgd{GRID_LEVEL_3, 100000, 2048, true};
constexpr LevelSpec kSmallAgd{GRID_LEVEL_2, 100000, 2048, false};
constexpr LevelSpec kLargeCgd{GRID_LEVEL_4, 4096, 16384, true};
constexpr LevelSpec kLargeAgd{GRID_LEVEL_1, 4096, 16384, false};
constexpr LevelSpec kLevels[4] = {kLargeAgd, kSmallAgd, kSmallCgd, kLargeCgd};

struct StoredGrid {
  uint32_t offset;  // in the data file
  uint32_t stored;  // bytes in the data file
  uint32_t size;    // block bytes
};

struct BenchLevel {
  LevelSpec spec;
  std::vector<uint32_t> ids;
  std::vector<StoredGrid> grids;  // empty until the store is written
  int fd = -1;
};

struct Fixture {
  // The catalogues of all four levels exist before the module is set up;
  // the stores take a while to write, so each is written when a benchmark
  // first needs it.
  Fixture() {
    for (int l = 0; l < 4; ++l) {
      levels[l].spec = kLevels[l];
      levels[l].ids = mapgrid::test::WriteGridLevel(dir.path(), kLevels[l].code,
                                                    mapgrid::test::QuadTreeWithGrids(kLevels[l].grids));
      mapgrid::test::WriteRegionFile(dir.path(), kLevels[l].code, std::vector<uint32_t>(kLevels[l].grids, 1));
    }
    mapgrid::test::WriteVersionFile(dir.path(), "1.0");
    mapgrid::test::ConfigureGridDirectory(config.path(), dir.path());
    Grid_GetManager();
  }

  BenchLevel& Level(const LevelSpec& spec) {
    BenchLevel& level = levels[spec.code == GRID_LEVEL_4 ? 3 : spec.code >> 28];
    if (level.fd >= 0) return level;
    const std::string& d = dir.path();
    std::vector<std::string> blocks;
    for (uint32_t id : level.ids)
      blocks.push_back(mapgrid::test::SampleGridBlock(static_cast<uint8_t>(id >> 28), GetGridNumber(id), 1,
                                                      spec.blockBytes));
    if (spec.compressed) {
      mapgrid::test::WriteCgdStore(d, spec.code, blocks);
      const std::string cix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, spec.code, "cix"));
      for (uint32_t i = 0; i < spec.grids; ++i)
        level.grids.push_back({Le32(cix, 8 * i), Le32(cix, 8 * i + 8) - Le32(cix, 8 * i), Le32(cix, 8 * i + 4)});
    } else {
      mapgrid::test::WriteAgdStore(d, spec.code, blocks);
      const std::string aix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, spec.code, "aix"));
      for (uint32_t i = 0; i < spec.grids; ++i) {
        const uint32_t length = Le32(aix, 4 * i + 4) - Le32(aix, 4 * i);
        level.grids.push_back({Le32(aix, 4 * i), length, length});
      }
    }
    level.fd = open(mapgrid::test::LevelFile(d, spec.code, spec.compressed ? "cgd" : "agd").c_str(), O_RDONLY);
    return level;
  }

  static uint32_t Le32(const std::string& b, size_t at) { return mapgrid::detail::Load32(b.data() + at); }

  mapgrid::test::TempDir dir, config;
  BenchLevel levels[4];
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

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
    Fixture& f = TheFixture();
    const BenchLevel& level = f.Level(kSmallAgd);  // the store first, then the net
    net = new GridNet(64 * 1024, f.dir.path().c_str());
    GridHeader h;
    for (size_t i = 0; i < 4096; ++i) net->GetGridHeader(level.ids[i], h, false);
    if (shared) std::thread([&] { net->GetGridHeader(level.ids[0], h, false); }).join();
  }
  return *net;
}

void HitLoop(benchmark::State& state, GridNet& net, int order) {
  HitWalk walk(TheFixture().Level(kSmallAgd).ids, static_cast<size_t>(state.range(0)), state, order);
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
    Fixture& f = TheFixture();
    const BenchLevel& level = f.Level(kSmallAgd);
    GridNet net(64 * 1024, f.dir.path().c_str());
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
    for (uint32_t id : WorkingSet(TheFixture().Level(kSmallAgd).ids, 4096, 1))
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
    for (uint32_t id : WorkingSet(TheFixture().Level(kSmallAgd).ids, 4096, 1))
      net.GetGridHeader(id, map[id], false);
  }
  return map;
}

template <typename Map, typename Handle>
void ReferenceLoop(benchmark::State& state, const Map& map, Handle& h, int order) {
  HitWalk walk(TheFixture().Level(kSmallAgd).ids, static_cast<size_t>(state.range(0)), state, order);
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
const LevelSpec& MissLevel(benchmark::State& state, bool compressed) {
  if (state.range(0) == 16) return compressed ? kLargeCgd : kLargeAgd;
  return compressed ? kSmallCgd : kSmallAgd;
}

// One net of 1 MiB per level, built once the level's store exists.
GridNet& NetFor(const LevelSpec& spec) {
  static std::mutex guard;
  static GridNet* nets[4] = {};
  std::lock_guard<std::mutex> hold(guard);
  GridNet*& net = nets[spec.code == GRID_LEVEL_4 ? 3 : spec.code >> 28];
  if (!net) {
    TheFixture().Level(spec);
    net = new GridNet(1024, TheFixture().dir.path().c_str());
  }
  return *net;
}

void MissLoop(benchmark::State& state, bool compressed) {
  const LevelSpec& spec = MissLevel(state, compressed);
  GridNet& net = NetFor(spec);
  const BenchLevel& level = TheFixture().Level(spec);
  const std::vector<uint32_t> order =
      WorkingSet(level.ids, level.ids.size(), 3 + static_cast<unsigned>(state.thread_index()));
  GridHeader h;
  size_t i = 0;
  for (auto _ : state) {
    if (!net.GetGridHeader(order[i++ % order.size()], h, false)) state.SkipWithError("grid not read");
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MissCGD(benchmark::State& state) { MissLoop(state, true); }
BENCHMARK(BM_MissCGD)->Arg(2)->Arg(16);
BENCHMARK(BM_MissCGD)->Name("BM_MissCGD/threads")->Arg(2)->ThreadRange(1, 8)->UseRealTime();

void BM_MissAGD(benchmark::State& state) { MissLoop(state, false); }
BENCHMARK(BM_MissAGD)->Arg(2)->Arg(16);
BENCHMARK(BM_MissAGD)->Name("BM_MissAGD/threads")->Arg(2)->ThreadRange(1, 8)->UseRealTime();

std::vector<size_t> RandomPositions(size_t n, unsigned seed) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// The raw work of a CGD miss: pread of the frame, inflate into a buffer.
void BM_MissCGDReference(benchmark::State& state) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, true));
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<unsigned char> frame(1 << 20), out(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    if (pread(level.fd, frame.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    inflateReset(&z);
    z.next_in = frame.data() + 6;  // past the frame's method word and reserved bytes
    z.avail_in = g.stored - 6;
    z.next_out = out.data();
    z.avail_out = g.size;
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissCGDReference)->Arg(2)->Arg(16);

// The raw work of an AGD miss: pread of the block.
void BM_MissAGDReference(benchmark::State& state) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, false));
  std::vector<unsigned char> out(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    if (pread(level.fd, out.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissAGDReference)->Arg(2)->Arg(16);

// --- peak memory ------------------------------------------------------------

long StatusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The child: reads `reads` random grids of a CGD level through the
// module's net (whose cache size the child's configuration sets) and prints
// the peak resident set before and after, in KiB.
int MemoryChild(const char* configDir, long reads, uint32_t level) {
  SD_Config();
  SU_Config(configDir);
  GridNet* net = Grid_GetNet();
  GridVector list;
  Grid_GetManager()->Level(level)->GetFathomedGrids(list);
  const long before = StatusKB("VmHWM:");
  std::mt19937 random(11);
  GridHeader h;
  for (long n = 0; n < reads; ++n) net->GetGridHeader(list.Items()[random() % list.Count()], h, false);
  const struct mallinfo2 heap = mallinfo2();
  std::printf("%ld %ld %u %zu %zu\n", before, StatusKB("VmHWM:"), net->Cache().MaximumSize(), heap.uordblks / 1024,
              heap.fordblks / 1024);
  return 0;
}

void BM_PeakMemory(benchmark::State& state) {
  Fixture& f = TheFixture();
  const LevelSpec& spec = state.range(1) == 16 ? kLargeCgd : kSmallCgd;
  f.Level(spec);
  const long cacheKB = state.range(0);
  mapgrid::test::WriteFile(f.config.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=" + std::to_string(cacheKB) + "\n");
  long before = 0, after = 0, inUse = 0, free = 0;
  for (auto _ : state) {
    const std::string out = f.config.File("memory.txt");
    const std::string config = f.config.path() + "/";
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
      state.SkipWithError("no program path");
      return;
    }
    const std::string command = std::string(self) + " --memory-child " + config + " 300000 " +
                                std::to_string(spec.code) + " > " + out;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) < 0 || status != 0) {
      state.SkipWithError("memory child failed");
      return;
    }
    unsigned maximum = 0;
    std::sscanf(mapgrid::test::ReadFile(out).c_str(), "%ld %ld %u %ld %ld", &before, &after, &maximum, &inUse, &free);
  }
  std::remove(f.config.File("Grid.cfg").c_str());
  state.counters["cache_MiB"] = static_cast<double>(cacheKB) / 1024;
  state.counters["peak_growth_MiB"] = static_cast<double>(after - before) / 1024;
  state.counters["over_cache_MiB"] = static_cast<double>(after - before - cacheKB) / 1024;
  // Where the memory is at the end: heap blocks in use, and free heap kept.
  state.counters["heap_in_use_MiB"] = static_cast<double>(inUse) / 1024;
  state.counters["heap_free_MiB"] = static_cast<double>(free) / 1024;
}
// Args: cache size in KiB, block size in KiB (the level read).
BENCHMARK(BM_PeakMemory)
    ->Args({10000, 2})
    ->Args({32768, 2})
    ->Args({10000, 16})
    ->Args({32768, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--memory-child") == 0)
    return MemoryChild(argv[2], std::atol(argv[3]), static_cast<uint32_t>(std::atol(argv[4])));
  // Map applications read grids from several threads, and both the grid
  // library and the standard library count differently while a process has
  // one thread only: start a thread first, so that every benchmark and its
  // reference run as in a program with threads.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
