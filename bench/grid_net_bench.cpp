// Benchmarks of the grid net against the minimal work each path has to do,
// measured side by side in one run:
//   - a cache hit against std::unordered_map::find plus copying a
//     std::shared_ptr;
//   - a miss served from the CGD store against pread of the frame and a
//     plain zlib inflate into a buffer;
//   - a miss served from the AGD store against pread of the block;
//   - throughput of 1, 2, 4 and 8 reader threads through one net, for hits
//     and for misses;
//   - peak resident memory of a long random read against the cache size
//     (in a child process, so that the fixture's own memory is not counted).
//
// Fixture: level 0x20000000 with 100,000 grids in a CGD store and level
// 0x10000000 with 20,000 grids in an AGD store, blocks of about 2 KiB of
// record-like data (test support's SampleGridBlock), written once per run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "grid/grid.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

extern char** environ;

namespace {

constexpr uint32_t kCgdLevel = GRID_LEVEL_3;
constexpr uint32_t kAgdLevel = GRID_LEVEL_2;
constexpr uint32_t kCgdGrids = 100000;
constexpr uint32_t kAgdGrids = 20000;
constexpr uint32_t kBlockBytes = 2048;

struct StoredGrid {
  uint32_t id;
  uint32_t offset;  // in the data file
  uint32_t stored;  // bytes in the data file
  uint32_t size;    // block bytes
};

struct Fixture {
  Fixture() {
    const std::string& d = dir.path();
    cgdIds = mapgrid::test::WriteGridLevel(d, kCgdLevel, mapgrid::test::QuadTreeWithGrids(kCgdGrids));
    agdIds = mapgrid::test::WriteGridLevel(d, kAgdLevel, mapgrid::test::QuadTreeWithGrids(kAgdGrids));
    std::vector<std::string> blocks;
    for (uint32_t id : cgdIds) blocks.push_back(mapgrid::test::SampleGridBlock(2, GetGridNumber(id), 1, kBlockBytes));
    mapgrid::test::WriteCgdStore(d, kCgdLevel, blocks);
    blocks.clear();
    for (uint32_t id : agdIds) blocks.push_back(mapgrid::test::SampleGridBlock(1, GetGridNumber(id), 2, kBlockBytes));
    mapgrid::test::WriteAgdStore(d, kAgdLevel, blocks);
    std::vector<uint32_t> all(kCgdGrids, 0xFFFFFFFF);
    mapgrid::test::WriteRegionFile(d, kCgdLevel, all);
    mapgrid::test::WriteRegionFile(d, kAgdLevel, std::vector<uint32_t>(kAgdGrids, 1));
    mapgrid::test::WriteVersionFile(d, "1.0");
    mapgrid::test::ConfigureGridDirectory(config.path(), d);

    // Where each grid lies, for the reference reads.
    const std::string cix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, kCgdLevel, "cix"));
    for (uint32_t i = 0; i < kCgdGrids; ++i)
      cgd.push_back({cgdIds[i], Le32(cix, 8 * i), Le32(cix, 8 * i + 8) - Le32(cix, 8 * i), Le32(cix, 8 * i + 4)});
    const std::string aix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, kAgdLevel, "aix"));
    for (uint32_t i = 0; i < kAgdGrids; ++i)
      agd.push_back({agdIds[i], Le32(aix, 4 * i), Le32(aix, 4 * i + 4) - Le32(aix, 4 * i), 0});
    for (auto& g : agd) g.size = g.stored;
    cgdFd = open(mapgrid::test::LevelFile(d, kCgdLevel, "cgd").c_str(), O_RDONLY);
    agdFd = open(mapgrid::test::LevelFile(d, kAgdLevel, "agd").c_str(), O_RDONLY);
    Grid_GetNet();  // sets the module up on the fixture
  }

  static uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }

  mapgrid::test::TempDir dir, config;
  std::vector<uint32_t> cgdIds, agdIds;
  std::vector<StoredGrid> cgd, agd;
  int cgdFd = -1, agdFd = -1;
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

constexpr size_t kHitSet = 4096;

void BM_CacheHit(benchmark::State& state) {
  Fixture& f = TheFixture();
  static GridNet net(64 * 1024, f.dir.path().c_str());  // 64 MiB: the whole set stays
  const std::vector<uint32_t> set = WorkingSet(f.cgdIds, kHitSet, 1);
  GridHeader h;
  for (uint32_t id : set) net.GetGridHeader(id, h, false);
  size_t i = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    net.GetGridHeader(set[i++ & (kHitSet - 1)], h, false);
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit);
BENCHMARK(BM_CacheHit)->Name("BM_CacheHit/threads")->ThreadRange(1, 8)->UseRealTime();

void BM_CacheHitReference(benchmark::State& state) {
  Fixture& f = TheFixture();
  struct Block {
    uint32_t id;
  };
  std::unordered_map<uint32_t, std::shared_ptr<Block>> map;
  const std::vector<uint32_t> set = WorkingSet(f.cgdIds, kHitSet, 1);
  for (uint32_t id : set) map.emplace(id, std::make_shared<Block>(Block{id}));
  std::shared_ptr<Block> h;
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(set[i++ & (kHitSet - 1)]);
    if (it != map.end()) h = it->second;
    benchmark::DoNotOptimize(h.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitReference);

// --- misses -----------------------------------------------------------------

// Every read a miss: the grids are visited in a random order over a set far
// larger than the 1 MiB cache.
void MissLoop(benchmark::State& state, const std::vector<uint32_t>& ids) {
  Fixture& f = TheFixture();
  static GridNet net(1024, f.dir.path().c_str());
  const std::vector<uint32_t> order = WorkingSet(ids, ids.size(), 3 + static_cast<unsigned>(state.thread_index()));
  GridHeader h;
  size_t i = 0;
  for (auto _ : state) {
    if (!net.GetGridHeader(order[i++ % order.size()], h, false)) state.SkipWithError("grid not read");
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MissCGD(benchmark::State& state) { MissLoop(state, TheFixture().cgdIds); }
BENCHMARK(BM_MissCGD);
BENCHMARK(BM_MissCGD)->Name("BM_MissCGD/threads")->ThreadRange(1, 8)->UseRealTime();

void BM_MissAGD(benchmark::State& state) { MissLoop(state, TheFixture().agdIds); }
BENCHMARK(BM_MissAGD);
BENCHMARK(BM_MissAGD)->Name("BM_MissAGD/threads")->ThreadRange(1, 8)->UseRealTime();

std::vector<size_t> RandomPositions(size_t n, unsigned seed) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

void BM_MissCGDReference(benchmark::State& state) {
  Fixture& f = TheFixture();
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<unsigned char> frame(1 << 20), out(1 << 20);
  const std::vector<size_t> order = RandomPositions(f.cgd.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = f.cgd[order[i++ % order.size()]];
    if (pread(f.cgdFd, frame.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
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
BENCHMARK(BM_MissCGDReference);

void BM_MissAGDReference(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<unsigned char> out(1 << 20);
  const std::vector<size_t> order = RandomPositions(f.agd.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = f.agd[order[i++ % order.size()]];
    if (pread(f.agdFd, out.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissAGDReference);

// --- peak memory ------------------------------------------------------------

long StatusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The child: reads `reads` random grids of the CGD level through the
// module's net (whose cache size the child's configuration sets) and prints
// the peak resident set before and after, in KiB.
int MemoryChild(const char* configDir, long reads) {
  SD_Config();
  SU_Config(configDir);
  GridNet* net = Grid_GetNet();
  GridVector list;
  Grid_GetManager()->Level(kCgdLevel)->GetFathomedGrids(list);
  const long before = StatusKB("VmHWM:");
  std::mt19937 random(11);
  GridHeader h;
  for (long n = 0; n < reads; ++n) net->GetGridHeader(list.Items()[random() % list.Count()], h, false);
  std::printf("%ld %ld %u\n", before, StatusKB("VmHWM:"), net->Cache().MaximumSize());
  return 0;
}

void BM_PeakMemory(benchmark::State& state) {
  Fixture& f = TheFixture();
  const long cacheKB = state.range(0);
  mapgrid::test::WriteFile(f.config.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=" + std::to_string(cacheKB) + "\n");
  long before = 0, after = 0;
  for (auto _ : state) {
    const std::string out = f.config.File("memory.txt");
    const std::string config = f.config.path() + "/";
    const std::string command = "/proc/self/exe --memory-child " + config + " 300000 > " + out;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) < 0 || status != 0) {
      state.SkipWithError("memory child failed");
      return;
    }
    std::sscanf(mapgrid::test::ReadFile(out).c_str(), "%ld %ld", &before, &after);
  }
  std::remove(f.config.File("Grid.cfg").c_str());
  state.counters["cache_MiB"] = static_cast<double>(cacheKB) / 1024;
  state.counters["peak_growth_MiB"] = static_cast<double>(after - before) / 1024;
  state.counters["over_cache_MiB"] = static_cast<double>(after - before - cacheKB) / 1024;
}
BENCHMARK(BM_PeakMemory)->Arg(10000)->Arg(32768)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) return MemoryChild(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
