// Benchmarks of reading grids that are not cached, each beside the least
// work that reading needs, in one run (the world and the loops are shared
// with grid_net_bench, see bench_world.h):
//   - a CGD miss against pread of the frame plus zlib's inflate, and against
//     pread plus libdeflate (BM_MissCGD, BM_MissCGDZlib, BM_MissCGDLibdeflate);
//   - the same frames decoded from memory: Comp_UnCompressWhole (libdeflate
//     and the stream check that vouches for its result) against libdeflate
//     alone (BM_FrameWhole, BM_FrameLibdeflate);
//   - an AGD miss against pread of the block into a reused buffer, and into
//     a heap block of its own kept as a 1 MiB cache keeps it (BM_MissAGD,
//     BM_MissAGDPread, BM_MissAGDPreadOwnBlock);
//   - the part of an AGD miss after its read: the blocks, from memory, each
//     copied into a block of its own with the reader's bookkeeping room,
//     checked and parsed into a grid object and released (BM_ParseAGD);
//   - the look-ups of an AGD miss before its read: catalogue index, region
//     word and the grid's .aix entries, in the misses' order (BM_LocateAGD);
//   - the peak resident memory that a long random read through the module's
//     net takes beyond its cache, for caches of 10000 KB and 32 MiB and
//     blocks of 2 and 16 KiB (BM_PeakMemory).
// A miss is GridNet::GetGridHeader of a grid outside a 1 MiB cache: catalogue
// look-up, region filter, read, decode, parse and the cache's entry.
//
//   build/bin/grid_read_bench                          # all
//   build/bin/grid_read_bench --benchmark_filter=Miss  # the misses only
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "baseutil/memory.h"
#include "bench/bench_world.h"
#include "compress/compress.h"
#include "compress/internal/whole_frame.h"
#include "grid/grid_reader.h"

namespace {

using namespace mapgrid::bench;

// --- misses -----------------------------------------------------------------

void BM_MissCGD(benchmark::State& state) { MissLoop(state, true); }
BENCHMARK(BM_MissCGD)->Arg(2)->Arg(16);

// The same reads kept private (uncached): neither shown to the editor hook
// nor entered into the cache, so no entry is added and none evicted.
void BM_UncachedCGD(benchmark::State& state) { MissLoop(state, true, true); }
BENCHMARK(BM_UncachedCGD)->Arg(2)->Arg(16);

void BM_MissCGDZlib(benchmark::State& state) { MissCGDZlibLoop(state); }
BENCHMARK(BM_MissCGDZlib)->Arg(2)->Arg(16);

// pread of the frame, then libdeflate into a block-sized buffer.
void BM_MissCGDLibdeflate(benchmark::State& state) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<unsigned char> out(1 << 20);
  PreadLoop(state, true, [&](unsigned char* frame, const StoredGrid& g) {
    if (libdeflate_deflate_decompress(d, frame + 6, g.stored - 6, out.data(), g.size, nullptr) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate");
    benchmark::DoNotOptimize(out.data());
  });
  libdeflate_free_decompressor(d);
}
BENCHMARK(BM_MissCGDLibdeflate)->Arg(2)->Arg(16);

// The level's frames, read once into memory, in the misses' order.
struct Frames {
  explicit Frames(const BenchLevel& level) : order(RandomPositions(level.grids.size(), 3)) {
    for (const StoredGrid& g : level.grids) {
      std::vector<unsigned char> f(g.stored);
      if (pread(level.fd, f.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
      frame.push_back(std::move(f));
      size.push_back(g.size);
    }
  }
  // The next frame; `blockSize` receives the size of its block.
  const std::vector<unsigned char>& Next(uint32_t& blockSize) {
    const size_t at = order[i++ % order.size()];
    blockSize = size[at];
    return frame[at];
  }
  std::vector<std::vector<unsigned char>> frame;
  std::vector<uint32_t> size;
  std::vector<size_t> order;
  size_t i = 0;
};

// Comp_UnCompressWhole of the frames from memory: libdeflate's decode and
// the stream check that vouches for it.
void BM_FrameWhole(benchmark::State& state) {
  Frames frames(TheWorld().Level(MissLevel(state, true)));
  std::vector<char> out(1 << 20);
  const uint32_t fallbacks = Comp_Diagnostics_WholeFallbacks();
  for (auto _ : state) {
    uint32_t size = 0, decoded = 0;
    const std::vector<unsigned char>& f = frames.Next(size);
    if (Comp_UnCompressWhole(out.data(), size, f.data(), static_cast<uint32_t>(f.size()), &decoded) != COMP_RESULT_OK)
      state.SkipWithError("frame not decoded");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["zlib_frames"] = Comp_Diagnostics_WholeFallbacks() - fallbacks;
}
BENCHMARK(BM_FrameWhole)->Arg(2)->Arg(16);

void BM_FrameLibdeflate(benchmark::State& state) {
  const BenchLevel& level = TheWorld().Level(MissLevel(state, true));
  Frames frames(level);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<unsigned char> out(1 << 20);
  for (auto _ : state) {
    uint32_t size = 0;
    const std::vector<unsigned char>& f = frames.Next(size);  // past the frame's method word and reserved bytes
    if (libdeflate_deflate_decompress(d, f.data() + 6, f.size() - 6, out.data(), size, nullptr) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameLibdeflate)->Arg(2)->Arg(16);

void BM_MissAGD(benchmark::State& state) { MissLoop(state, false); }
BENCHMARK(BM_MissAGD)->Arg(2)->Arg(16);

void BM_UncachedAGD(benchmark::State& state) { MissLoop(state, false, true); }
BENCHMARK(BM_UncachedAGD)->Arg(2)->Arg(16);

void BM_MissAGDPread(benchmark::State& state) { MissAGDPreadLoop(state); }
BENCHMARK(BM_MissAGDPread)->Arg(2)->Arg(16);

// pread of the block into a heap block of its own, the blocks kept as a
// 1 MiB cache keeps them (the oldest freed first): the floor of an AGD miss
// that leaves its block in a cache, whose memory is cold when it is
// written, unlike the reused buffer of BM_MissAGDPread.
void BM_MissAGDPreadOwnBlock(benchmark::State& state) {
  const BenchLevel& level = TheWorld().Level(MissLevel(state, false));
  const std::vector<size_t> order = RandomPositions(level.grids.size(), 3);
  std::deque<std::pair<void*, uint32_t>> kept;
  uint64_t keptBytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    const StoredGrid& g = level.grids[order[i++ % order.size()]];
    while (keptBytes + g.stored > (1u << 20) && !kept.empty()) {
      std::free(kept.front().first);
      keptBytes -= kept.front().second;
      kept.pop_front();
    }
    void* block = std::malloc(g.stored);
    if (!block || pread(level.fd, block, g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    kept.emplace_back(block, g.stored);
    keptBytes += g.stored;
    benchmark::DoNotOptimize(block);
  }
  for (const auto& k : kept) std::free(k.first);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissAGDPreadOwnBlock)->Arg(2)->Arg(16);

// What an AGD miss does after its read, without the read: 64 of the AGD
// level's blocks, read once into memory, in turn copied into a block of its
// own with the reader's bookkeeping room (the copy, from warm memory, stands
// in for the read), checked, parsed into a grid object and released.  The
// copy leaves a 16 KiB block nearer the processor than the read's copy
// does: a change to the parse of large blocks is confirmed on BM_UncachedAGD
// (reading four keys per step was quicker here and slower there).
void BM_ParseAGD(benchmark::State& state) {
  const BenchLevel& level = TheWorld().Level(MissLevel(state, false));
  const uint8_t levelNibble = static_cast<uint8_t>(level.spec.code >> 28);
  std::vector<std::vector<unsigned char>> blocks;
  std::vector<uint32_t> ids;
  for (size_t at : RandomPositions(level.grids.size(), 3)) {
    if (blocks.size() == 64) break;
    const StoredGrid& g = level.grids[at];
    std::vector<unsigned char> b(g.stored);
    if (pread(level.fd, b.data(), g.stored, g.offset) != static_cast<ssize_t>(g.stored)) std::abort();
    blocks.push_back(std::move(b));
    ids.push_back(level.ids[at]);
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<unsigned char>& b = blocks[i % blocks.size()];
    const uint32_t size = static_cast<uint32_t>(b.size());
    const uint32_t room = GridHeaderData::BookkeepingRoom(levelNibble, size);
    void* block = custom_malloc(size + room, "BM_ParseAGD", false);
    std::memcpy(block, b.data(), size);
    GridHeader h(new GridHeaderData(ids[i++ % ids.size()], block, size, room));
    benchmark::DoNotOptimize(h.GetGridHeaderData());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAGD)->Arg(2)->Arg(16);

// What an AGD miss looks up before its read, over the module's catalogue:
// the grid's catalogue index (hash table), its region word and its .aix
// entries (the block's length), each a cold line for a random grid.  The
// next grid waits for the size of this one, as a miss's next look-up waits
// for its read, so that the look-ups of two grids do not overlap.
void BM_LocateAGD(benchmark::State& state) {
  const BenchLevel& level = TheWorld().Level(MissLevel(state, false));
  GridReader reader(Grid_GetManager(), TheWorld().Directory().c_str());
  const std::vector<size_t> order = RandomPositions(level.ids.size(), 3);
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t id = level.ids[order[i % order.size()]];
    const long index = reader.Locate(id);
    const uint32_t size = reader.GetGridSizeAt(id, index, true);
    if (size == 0) state.SkipWithError("grid not found");
    i += 1 + (size >> 31);  // always 1, but known only once the size is
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocateAGD)->Arg(2)->Arg(16);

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
