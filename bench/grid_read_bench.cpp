// Benchmarks of reading grids that are not cached, each beside the least
// work that reading needs, in one run:
//   - a CGD miss against pread of the frame plus zlib's inflate, and against
//     pread plus libdeflate (BM_MissCGD, BM_MissCGDZlib, BM_MissCGDLibdeflate);
//   - an AGD miss against pread of the block (BM_MissAGD, BM_MissAGDPread);
//   - the peak resident memory that a long random read through the module's
//     net takes beyond its cache, for caches of 10000 KB and 32 MiB and
//     blocks of 2 and 16 KiB (BM_PeakMemory, in a child process so that the
//     fixture's own memory is not counted).
// A miss is GridNet::GetGridHeader of a grid outside a 1 MiB cache: catalogue
// look-up, region filter, read, decode, parse and the cache's entry.
//
// Fixture: a grid directory with a CGD and an AGD level of 100,000 grids of
// about 2 KiB and a CGD and an AGD level of 4,096 grids of about 16 KiB,
// record-like blocks (the test support's SampleGridBlock), each store
// written when a benchmark first needs it.
//
//   build/bin/grid_read_bench                          # all
//   build/bin/grid_read_bench --benchmark_filter=Miss  # the misses only
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "baseutil/little_endian.h"
#include "compress/internal/whole_frame.h"
#include "config/config.h"
#include "grid/grid.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

extern char** environ;

namespace {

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

int Slot(const LevelSpec& spec) { return spec.code == GRID_LEVEL_4 ? 3 : static_cast<int>(spec.code >> 28); }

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
  GridNet* net = nullptr;  // 1 MiB cache, made once the store exists
};

uint32_t Le32(const std::string& b, size_t at) { return mapgrid::detail::Load32(b.data() + at); }

struct Fixture {
  // The catalogues of all four levels exist before the module is set up.
  Fixture() {
    for (const LevelSpec& spec : kLevels) {
      BenchLevel& level = levels[Slot(spec)];
      level.spec = spec;
      level.ids = mapgrid::test::WriteGridLevel(dir.path(), spec.code, mapgrid::test::QuadTreeWithGrids(spec.grids));
      mapgrid::test::WriteRegionFile(dir.path(), spec.code, std::vector<uint32_t>(spec.grids, 1));
    }
    mapgrid::test::WriteVersionFile(dir.path(), "1.0");
    mapgrid::test::ConfigureGridDirectory(config.path(), dir.path());
    Grid_GetManager();
  }

  BenchLevel& Level(const LevelSpec& spec) {
    BenchLevel& level = levels[Slot(spec)];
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
    level.net = new GridNet(1024, d.c_str());
    return level;
  }

  mapgrid::test::TempDir dir, config;
  BenchLevel levels[4];
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// range(0): 2 or 16, the KiB of the level's blocks.
const LevelSpec& MissLevel(const benchmark::State& state, bool compressed) {
  if (state.range(0) == 16) return compressed ? kLargeCgd : kLargeAgd;
  return compressed ? kSmallCgd : kSmallAgd;
}

// The level's catalogue positions in one random order, the same for a
// benchmark and its references.
std::vector<size_t> RandomPositions(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  return order;
}

// --- misses -----------------------------------------------------------------

void MissLoop(benchmark::State& state, bool compressed) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, compressed));
  const std::vector<size_t> order = RandomPositions(level.ids.size());
  GridHeader h;
  size_t i = 0;
  const uint32_t fallbacks = Comp_Diagnostics_WholeFallbacks();
  for (auto _ : state) {
    if (!level.net->GetGridHeader(level.ids[order[i++ % order.size()]], h, false))
      state.SkipWithError("grid not read");
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
  // Frames decoded by zlib after all (none are expected here).
  state.counters["zlib_frames"] = Comp_Diagnostics_WholeFallbacks() - fallbacks;
}

void BM_MissCGD(benchmark::State& state) { MissLoop(state, true); }
BENCHMARK(BM_MissCGD)->Arg(2)->Arg(16);

// pread of the frame, then zlib's raw inflate into a block-sized buffer.
void BM_MissCGDZlib(benchmark::State& state) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, true));
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<unsigned char> frame(1 << 20), out(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size());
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
BENCHMARK(BM_MissCGDZlib)->Arg(2)->Arg(16);

// pread of the frame, then libdeflate into a block-sized buffer.
void BM_MissCGDLibdeflate(benchmark::State& state) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, true));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<unsigned char> frame(1 << 20), out(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size());
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    if (pread(level.fd, frame.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    if (libdeflate_deflate_decompress(d, frame.data() + 6, g.stored - 6, out.data(), g.size, nullptr) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissCGDLibdeflate)->Arg(2)->Arg(16);

void BM_MissAGD(benchmark::State& state) { MissLoop(state, false); }
BENCHMARK(BM_MissAGD)->Arg(2)->Arg(16);

// pread of the block.
void BM_MissAGDPread(benchmark::State& state) {
  const BenchLevel& level = TheFixture().Level(MissLevel(state, false));
  std::vector<unsigned char> out(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size());
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    if (pread(level.fd, out.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissAGDPread)->Arg(2)->Arg(16);

// --- peak memory ------------------------------------------------------------

long StatusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The child: reads `reads` random grids of a CGD level through the module's
// net (whose cache size the child's configuration sets) and prints the peak
// resident set before and after, in KiB, and the heap in use and free at
// the end.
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
  std::printf("%ld %ld %zu %zu\n", before, StatusKB("VmHWM:"), heap.uordblks / 1024, heap.fordblks / 1024);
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
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
      state.SkipWithError("no program path");
      return;
    }
    const std::string command = std::string(self) + " --memory-child " + f.config.path() + "/ 300000 " +
                                std::to_string(spec.code) + " > " + out;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) < 0 || status != 0) {
      state.SkipWithError("memory child failed");
      return;
    }
    std::sscanf(mapgrid::test::ReadFile(out).c_str(), "%ld %ld %ld %ld", &before, &after, &inUse, &free);
  }
  std::remove(f.config.File("Grid.cfg").c_str());
  state.counters["cache_MiB"] = static_cast<double>(cacheKB) / 1024;
  state.counters["over_cache_MiB"] = static_cast<double>(after - before - cacheKB) / 1024;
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
