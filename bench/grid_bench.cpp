// Benchmarks of the grid catalogue and quad tree on a level of 1,000,000
// grids: loading the level (and then listing its catalogue) against reading
// its two files whole, hash lookups
// against std::unordered_map, and the point and rectangle queries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "grid/grid.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

namespace {

constexpr uint32_t kLevel = GRID_LEVEL_3;
constexpr uint32_t kGrids = 1000000;
constexpr int32_t W = 180000000;
constexpr int32_t H = 90000000;

// The grid directory, written once for the whole run.
struct Fixture {
  Fixture() {
    catalogue = mapgrid::test::WriteGridLevel(dir.path(), kLevel, mapgrid::test::QuadTreeWithGrids(kGrids));
    manager = std::make_unique<GridManager>(dir.path().c_str(), GRID_WORLD_RECT);
    // The keys in a random order, so that lookups do not walk the table.
    keys = catalogue;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  }
  mapgrid::test::TempDir dir;
  mapgrid::test::TempDir empty;
  std::vector<uint32_t> catalogue;
  std::vector<uint32_t> keys;
  std::unique_ptr<GridManager> manager;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The plain read: both files whole into fresh heap blocks.
size_t ReadWhole(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  void* block = std::malloc(static_cast<size_t>(size));
  size_t got = std::fread(block, 1, static_cast<size_t>(size), f);
  std::fclose(f);
  benchmark::DoNotOptimize(block);
  std::free(block);
  return got;
}

// Drops a file from the page cache, so that the next read comes from disk.
void DropFromCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// With state.range(0) == 1 the level's files leave the page cache before
// every round (untimed), so that they are read from disk as on a first start;
// with 0 they stay cached.
void PrepareRound(benchmark::State& state, const Fixture& fx) {
  if (state.range(0) == 0) return;
  state.PauseTiming();
  DropFromCache(mapgrid::test::LevelFile(fx.dir.path(), kLevel, "qd"));
  DropFromCache(mapgrid::test::LevelFile(fx.dir.path(), kLevel, "hsh"));
  state.ResumeTiming();
}

void BM_ReadLevelFilesWhole(benchmark::State& state) {
  Fixture& fx = TheFixture();
  const std::string qd = mapgrid::test::LevelFile(fx.dir.path(), kLevel, "qd");
  const std::string hsh = mapgrid::test::LevelFile(fx.dir.path(), kLevel, "hsh");
  size_t bytes = 0;
  for (auto _ : state) {
    PrepareRound(state, fx);
    bytes += ReadWhole(qd) + ReadWhole(hsh);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadLevelFilesWhole)->ArgName("fromDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The level's load: both files read, the hash table ready for lookups (one
// is made), and the tree checked; its node words and catalogue are filled
// in on first use, which BM_LoadLevelThenCatalogue adds.
void BM_LoadLevel(benchmark::State& state) {
  Fixture& fx = TheFixture();
  GridManager owner(fx.empty.path().c_str(), GRID_WORLD_RECT);
  for (auto _ : state) {
    PrepareRound(state, fx);
    auto* level = new GridSystem(owner, fx.dir.path().c_str(), kLevel);
    if (level->HashGetIndex(fx.catalogue[kGrids / 2]) != static_cast<int32_t>(kGrids / 2))
      state.SkipWithError("wrong catalogue index");
    level->Release();
  }
}
BENCHMARK(BM_LoadLevel)->ArgName("fromDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The load and the whole catalogue list (GetFathomedGrids), which needs the
// tree's walk.
void BM_LoadLevelThenCatalogue(benchmark::State& state) {
  Fixture& fx = TheFixture();
  GridManager owner(fx.empty.path().c_str(), GRID_WORLD_RECT);
  for (auto _ : state) {
    PrepareRound(state, fx);
    auto* level = new GridSystem(owner, fx.dir.path().c_str(), kLevel);
    GridVector grids;
    if (level->GetFathomedGrids(grids) != static_cast<int32_t>(kGrids)) state.SkipWithError("wrong grid count");
    level->Release();
  }
}
BENCHMARK(BM_LoadLevelThenCatalogue)->ArgName("fromDisk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HashGetIndex(benchmark::State& state) {
  Fixture& fx = TheFixture();
  const GridSystem& level = *fx.manager->Level(kLevel);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(level.HashGetIndex(fx.keys[i]));
    if (++i == fx.keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashGetIndex);

void BM_UnorderedMapFind(benchmark::State& state) {
  Fixture& fx = TheFixture();
  std::unordered_map<uint32_t, int32_t> map;
  map.reserve(fx.catalogue.size());
  for (size_t i = 0; i < fx.catalogue.size(); ++i) map.emplace(fx.catalogue[i], static_cast<int32_t>(i));
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(fx.keys[i]);
    benchmark::DoNotOptimize(it->second);
    if (++i == fx.keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFind);

void BM_GetGrid(benchmark::State& state) {
  Fixture& fx = TheFixture();
  const GridSystem& level = *fx.manager->Level(kLevel);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> x(-W, W - 1), y(-H + 1, H);
  std::vector<std::pair<int32_t, int32_t>> points(4096);
  for (auto& p : points) p = {x(rng), y(rng)};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(level.GetGrid(points[i].first, points[i].second));
    i = (i + 1) % points.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetGrid);

// Squares of 1/state.range(0) of the world's width and height at random
// places: the grids found grow with the square of the side.
void BM_GetGridsInRect(benchmark::State& state) {
  Fixture& fx = TheFixture();
  const GridSystem& level = *fx.manager->Level(kLevel);
  const int32_t w = static_cast<int32_t>(2LL * W / state.range(0));
  const int32_t h = static_cast<int32_t>(2LL * H / state.range(0));
  std::mt19937 rng(13);
  std::uniform_int_distribution<int32_t> x(-W, W - w), y(-H, H - h);
  std::vector<std::pair<int32_t, int32_t>> corners(1024);
  for (auto& c : corners) c = {x(rng), y(rng)};
  GridVector grids;
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const auto [x1, y1] = corners[i];
    found += level.GetGridsInRect(x1, y1, x1 + w, y1 + h, grids);
    i = (i + 1) % corners.size();
  }
  state.counters["grids/call"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_GetGridsInRect)->RangeMultiplier(4)->Range(1, 1024);

}  // namespace
