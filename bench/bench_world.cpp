// The read benchmarks' shared world and loops (see bench_world.h).
#include "bench/bench_world.h"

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
#include <mutex>
#include <random>
#include <thread>

#include "grid/grid_format.h"
#include "compress/internal/whole_frame.h"
#include "config/config.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"

extern char** environ;

namespace mapgrid::bench {
namespace {

constexpr LevelSpec kLevels[4] = {kLargeAgd, kSmallAgd, kSmallCgd, kLargeCgd};

// The top four bits of the level code pick the slot, with GRID_LEVEL_4 placed in slot 3 by hand.
// The result indexes levels_ and nets_ unchecked, so a new level needs a distinct slot from 0 to
// 3.
int Slot(const LevelSpec& spec) { return spec.code == GRID_LEVEL_4 ? 3 : static_cast<int>(spec.code >> 28); }

std::mutex worldGuard;  // the stores and nets, made by whichever thread first asks

}  // namespace

// Writes the catalogue and region file of all four levels, but no grid data; Level adds that on
// demand. The manager is requested last, when the directory and the configuration naming it are in
// place.
World::World() {
  for (const LevelSpec& spec : kLevels) {
    BenchLevel& level = levels_[Slot(spec)];
    level.spec = spec;
    level.ids = mapgrid::test::WriteGridLevel(dir_.path(), spec.code, mapgrid::test::QuadTreeWithGrids(spec.grids));
    mapgrid::test::WriteRegionFile(dir_.path(), spec.code, std::vector<uint32_t>(spec.grids, 1));
  }
  mapgrid::test::WriteVersionFile(dir_.path(), "1.0");
  mapgrid::test::ConfigureGridDirectory(config_.path(), dir_.path());
  Grid_GetManager();
}

// The lock is held while the store is built, so threads asking at the same time wait and then find
// it finished. An open descriptor is the mark of a finished store, which is why it is set last.
BenchLevel& World::Level(const LevelSpec& spec) {
  std::lock_guard<std::mutex> hold(worldGuard);
  BenchLevel& level = levels_[Slot(spec)];
  if (level.fd >= 0) return level;
  const std::string& d = dir_.path();
  std::vector<std::string> blocks;
  for (uint32_t id : level.ids)
    blocks.push_back(
        mapgrid::test::SampleGridBlock(static_cast<uint8_t>(id >> 28), GetGridNumber(id), 1, spec.blockBytes));
  if (spec.compressed) {
    mapgrid::test::WriteCgdStore(d, spec.code, blocks);
    const std::string cix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, spec.code, "cix"));
    // An entry holds no stored length, so it is the distance to the next entry's offset: offsets 0
    // and 900 give 900 bytes. The last grid needs the entry after it, so the index must hold one
    // more entry than there are grids.
    for (uint32_t i = 0; i < spec.grids; ++i) {
      const CGDIndex entry = mapgrid::format::DecodeCixEntry(cix.data(), i);
      const CGDIndex next = mapgrid::format::DecodeCixEntry(cix.data(), i + 1);
      level.grids.push_back({entry.offset, next.offset - entry.offset, entry.size});
    }
  } else {
    mapgrid::test::WriteAgdStore(d, spec.code, blocks);
    const std::string aix = mapgrid::test::ReadFile(mapgrid::test::LevelFile(d, spec.code, "aix"));
    for (uint32_t i = 0; i < spec.grids; ++i) {
      const uint32_t offset = mapgrid::format::DecodeWord(aix.data(), i);
      const uint32_t length = mapgrid::format::DecodeWord(aix.data(), i + 1) - offset;
      // AGD blocks are not compressed, so the stored length is also the block size.
      level.grids.push_back({offset, length, length});
    }
  }
  level.fd = open(mapgrid::test::LevelFile(d, spec.code, spec.compressed ? "cgd" : "agd").c_str(), O_RDONLY);
  return level;
}

GridNet& World::MissNet(const LevelSpec& spec) {
  // Level locks worldGuard itself, and a std::mutex cannot be locked twice by one thread, so this
  // call must come before the lock below.
  Level(spec);  // the store first, then the net
  std::lock_guard<std::mutex> hold(worldGuard);
  GridNet*& net = nets_[Slot(spec)];
  if (!net) net = new GridNet(1024, dir_.path().c_str());
  return *net;
}

// Built on the first call, and the language makes other threads wait for that. The memory child
// never calls this, so it builds no world of its own.
World& TheWorld() {
  static World world;
  return world;
}

// Any range(0) other than 16 selects the small levels.
const LevelSpec& MissLevel(const benchmark::State& state, bool compressed) {
  if (state.range(0) == 16) return compressed ? kLargeCgd : kLargeAgd;
  return compressed ? kSmallCgd : kSmallAgd;
}

std::vector<size_t> RandomPositions(size_t n, unsigned seed) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// --- misses -----------------------------------------------------------------

void MissLoop(benchmark::State& state, bool compressed, bool uncached) {
  const LevelSpec& spec = MissLevel(state, compressed);
  GridNet& net = TheWorld().MissNet(spec);
  const BenchLevel& level = TheWorld().Level(spec);
  // Thread 0 uses seed 3, the seed of PreadLoop, and the other threads count up from there.
  const std::vector<size_t> order = RandomPositions(level.ids.size(), 3 + static_cast<unsigned>(state.thread_index()));
  GridHeader h;
  size_t i = 0;
  // Read before the loop so that only the fallbacks counted since then are reported. kAvgThreads
  // divides the sum over the threads by their number.
  const uint32_t fallbacks = Comp_Diagnostics_WholeFallbacks();
  for (auto _ : state) {
    if (!net.GetGridHeader(level.ids[order[i++ % order.size()]], h, uncached)) state.SkipWithError("grid not read");
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
  if (compressed)
    state.counters["zlib_frames"] =
        benchmark::Counter(Comp_Diagnostics_WholeFallbacks() - fallbacks, benchmark::Counter::kAvgThreads);
}

void MissCGDZlibLoop(benchmark::State& state) {
  z_stream z{};
  // Negative window bits mean raw deflate data without zlib header or checksum; 15 allows the full
  // 32 KiB window.
  inflateInit2(&z, -15);
  std::vector<unsigned char> out(1 << 20);
  PreadLoop(state, true, [&](unsigned char* frame, const StoredGrid& g) {
    // Resetting keeps the stream's memory, so the loop does not time an allocation per frame.
    inflateReset(&z);
    z.next_in = frame + 6;  // past the frame's method word and reserved bytes
    z.avail_in = g.stored - 6;
    z.next_out = out.data();
    z.avail_out = g.size;
    // Z_STREAM_END from a single Z_FINISH call means that the whole frame was decoded and fitted
    // into g.size bytes.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    benchmark::DoNotOptimize(out.data());
  });
  inflateEnd(&z);
}

void MissAGDPreadLoop(benchmark::State& state) {
  PreadLoop(state, false, [](unsigned char*, const StoredGrid&) {});
}

// --- peak memory ------------------------------------------------------------

namespace {

// Finds the line that starts with `field` and reads the number after it: "VmHWM:   5120 kB" gives
// 5120, as atol skips the blanks and stops at the unit. Without such a line the result is -1.
long StatusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The child: reads `reads` random grids of a CGD level through the
// module's net (whose cache size the child's configuration sets) and prints
// the peak resident set before and after, in KiB, the cache's maximum, and
// the heap in use and free at the end, in KiB.
int MemoryChild(const char* configDir, long reads, uint32_t level) {
  SD_Config();
  SU_Config(configDir);
  GridNet* net = Grid_GetNet();
  GridVector list;
  Grid_GetManager()->Level(level)->GetFathomedGrids(list);
  // Taken after the grid list is loaded, so the list does not count as growth caused by the reads.
  const long before = StatusKB("VmHWM:");
  std::mt19937 random(11);
  GridHeader h;
  for (long n = 0; n < reads; ++n) net->GetGridHeader(list.Items()[random() % list.Count()], h, false);
  const struct mallinfo2 heap = mallinfo2();
  // PeakMemoryRun scans these five numbers in this order, so both formats must change together.
  std::printf("%ld %ld %u %zu %zu\n", before, StatusKB("VmHWM:"), net->Cache().MaximumSize(), heap.uordblks / 1024,
              heap.fordblks / 1024);
  return 0;
}

}  // namespace

void PeakMemoryRun(benchmark::State& state) {
  World& w = TheWorld();
  const LevelSpec& spec = state.range(1) == 16 ? kLargeCgd : kSmallCgd;
  // The child only reads, so the store must be on disk before it starts.
  w.Level(spec);
  const long cacheKB = state.range(0);
  const mapgrid::test::TempDir& config = w.ConfigDir();
  mapgrid::test::WriteFile(config.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=" + std::to_string(cacheKB) + "\n");
  long before = 0, after = 0, inUse = 0, free = 0;
  for (auto _ : state) {
    const std::string out = config.File("memory.txt");
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
      state.SkipWithError("no program path");
      return;
    }
    // With the program name this makes the five arguments that BenchMain tests for. The shell is
    // there for the redirection into the result file.
    const std::string command = std::string(self) + " --memory-child " + config.path() + "/ 300000 " +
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
  std::remove(config.File("Grid.cfg").c_str());
  state.counters["cache_MiB"] = static_cast<double>(cacheKB) / 1024;
  state.counters["peak_growth_MiB"] = static_cast<double>(after - before) / 1024;
  // With a cache of 8192 KiB and a peak rising from 20000 to 30240 KiB, the growth is 10 MiB, of
  // which 2 MiB lie over the cache.
  state.counters["over_cache_MiB"] = static_cast<double>(after - before - cacheKB) / 1024;
  // Where the memory is at the end: heap blocks in use, and free heap kept.
  state.counters["heap_in_use_MiB"] = static_cast<double>(inUse) / 1024;
  state.counters["heap_free_MiB"] = static_cast<double>(free) / 1024;
}

int BenchMain(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, since --memory-child is not one of its
  // flags, and before the extra thread is started.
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

}  // namespace mapgrid::bench
