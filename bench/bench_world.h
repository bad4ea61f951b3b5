// The grid world that the read benchmarks share (grid_read_bench and
// grid_net_bench), and the loops they both run over it:
//   - a grid directory with a CGD and an AGD level of 100,000 grids of about
//     2 KiB and a CGD and an AGD level of 4,096 grids of about 16 KiB,
//     record-like blocks (the test support's SampleGridBlock); the
//     catalogues exist from the start, each store is written when a
//     benchmark first needs it;
//   - misses through a net of 1 MiB, and the references beside them: pread
//     of the frame plus zlib's inflate, pread of the block;
//   - the peak resident memory of a long random read through the module's
//     net, measured in a child process (the same program, started with
//     --memory-child) so that the fixture's own memory is not counted;
//   - the main function both programs use.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "testsupport/test_files.h"

namespace mapgrid::bench {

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

// Where a grid lies in its level's data file.
struct StoredGrid {
  uint32_t offset;  // in the data file
  uint32_t stored;  // bytes in the data file
  uint32_t size;    // block bytes
};

struct BenchLevel {
  LevelSpec spec;
  std::vector<uint32_t> ids;      // the catalogue list
  std::vector<StoredGrid> grids;  // empty until the store is written
  int fd = -1;                    // the data file, open once the store is written
};

class World {
 public:
  World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The level of `spec`, its store written on the first call.
  BenchLevel& Level(const LevelSpec& spec);
  // A net of 1 MiB over the directory, made once the store of `spec` exists
  // (one per level, shared by the threads of a run).
  GridNet& MissNet(const LevelSpec& spec);

  const std::string& Directory() const { return dir_.path(); }
  const mapgrid::test::TempDir& ConfigDir() const { return config_; }

 private:
  mapgrid::test::TempDir dir_, config_;
  BenchLevel levels_[4];
  GridNet* nets_[4] = {};
};

World& TheWorld();

// range(0): 2 or 16, the KiB of the level's blocks.
const LevelSpec& MissLevel(const benchmark::State& state, bool compressed);

// The positions 0..n-1 in one random order: the same for a benchmark and
// its references when given the same seed.
std::vector<size_t> RandomPositions(size_t n, unsigned seed);

// Misses: GridNet::GetGridHeader of every grid of the level in a random
// order (each thread its own) through a net of 1 MiB: catalogue look-up,
// region filter, read, decode, parse and the cache's entry (none when
// `uncached`: the reads are kept private).  Reports the frames decoded by
// zlib after libdeflate (none are expected).
void MissLoop(benchmark::State& state, bool compressed, bool uncached = false);
// The misses' floor: pread of each grid's stored bytes (of the CGD level
// when `compressed`, else of the AGD level) in a random order into a reused
// buffer, handed to `use(buffer, grid)`, which may decode them.
template <typename Use>
void PreadLoop(benchmark::State& state, bool compressed, Use&& use);
// pread of the frame, then zlib's raw inflate into a block-sized buffer.
void MissCGDZlibLoop(benchmark::State& state);
// pread of the block into a reused buffer.
void MissAGDPreadLoop(benchmark::State& state);

// Peak memory over the cache: range(0) the cache in KiB, range(1) the KiB
// of the CGD level's blocks.
void PeakMemoryRun(benchmark::State& state);

// Runs the benchmarks, or the memory child when so started.
int BenchMain(int argc, char** argv);

template <typename Use>
void PreadLoop(benchmark::State& state, bool compressed, Use&& use) {
  const BenchLevel& level = TheWorld().Level(MissLevel(state, compressed));
  std::vector<unsigned char> buffer(1 << 20);
  const std::vector<size_t> order = RandomPositions(level.grids.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    if (pread(level.fd, buffer.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    use(buffer.data(), g);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace mapgrid::bench
