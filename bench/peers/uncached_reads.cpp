// Uncached reads of a grid: mapgrid against SQLite and the floors (see
// read_benches.h).
#include <algorithm>
#include <memory>
#include <random>

#include "bench/peers/block_sources.h"
#include "bench/peers/read_benches.h"
#include "grid/grid.h"

namespace mapgrid::peers {

// Times the same shuffled sequence of grid reads with each contender. The runners hold references
// to locals of this function (order, net, out, options), so they may run only before it returns;
// what goes back is the series taken from them.
std::vector<Series> RunUncachedReads(const SampleLevel& level, const std::string& tilePath, const ReadOptions& options) {
  std::vector<uint32_t> order = level.readable;
  // The fixed seed repeats the order from run to run, so results stay comparable. Entries are
  // positions in level.ids, not grid IDs.
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  // Round r reads the same grids with every contender.
  auto position = [&](size_t round, size_t k) { return order[(round * options.reads + k) % order.size()]; };

  GridNet net(1024, level.sourceDir.c_str());
  auto mapgrid = [&](size_t round) {
    GridHeader header;
    const double start = NowSeconds();
    for (size_t k = 0; k < options.reads; ++k) {
      if (!net.GetGridHeader(level.ids[position(round, k)], header, true)) Fatal("mapgrid did not read a grid");
      KeepAlive(header.GetGridHeaderData());
    }
    // Mean microseconds per read: 0.002 s over 1000 reads gives 2.
    return (NowSeconds() - start) * 1e6 / static_cast<double>(options.reads);
  };

  // One output buffer, as long as the largest entry of level.sizes, serves all peers, so they must
  // run one at a time. level.sizes must not be empty.
  uint32_t longest = *std::max_element(level.sizes.begin(), level.sizes.end());
  std::vector<unsigned char> out(longest);
  auto peer = [&](std::shared_ptr<BlockSource> source) {
    // source is captured by value so that the runner shares ownership and the reader stays open
    // after peer returns.
    return [&, source](size_t round) {
      const double start = NowSeconds();
      for (size_t k = 0; k < options.reads; ++k) {
        if (!source->Read(position(round, k), out.data())) Fatal("a peer did not read a grid");
        KeepAlive(out.data());
      }
      return (NowSeconds() - start) * 1e6 / static_cast<double>(options.reads);
    };
  };

  std::vector<Contender> contenders;
  contenders.push_back({{"mapgrid", "mapgrid CGD store (GridNet, uncached)", {}}, mapgrid});
  contenders.push_back({{"sqlite_default", "SQLite default + zlib", {}},
                        peer(OpenTileStore(level, tilePath, TileReadMode::kDefault, 0, Decoder::kZlib))});
  contenders.push_back({{"sqlite_best_zlib", "SQLite mmap + held read txn + zlib", {}},
                        peer(OpenTileStore(level, tilePath, TileReadMode::kBest, 0, Decoder::kZlib))});
  // Differs from the previous contender only in the decoder, so the gap between the two is the
  // cost of inflating.
  contenders.push_back({{"sqlite_best_libdeflate", "SQLite mmap + held read txn + libdeflate", {}},
                        peer(OpenTileStore(level, tilePath, TileReadMode::kBest, 0, Decoder::kLibdeflate))});
  contenders.push_back({{"pread_zlib", "pread + zlib inflate", {}}, peer(OpenFrameFile(level, Decoder::kZlib))});
  contenders.push_back(
      {{"pread_libdeflate", "pread + libdeflate", {}}, peer(OpenFrameFile(level, Decoder::kLibdeflate))});
  // One untimed round warms every reader (files mapped, pages cached).
  for (Contender& c : contenders) c.run(0);
  RunRounds(options.rounds, contenders);
  return SeriesOf(contenders);
}

}  // namespace mapgrid::peers
