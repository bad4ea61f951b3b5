// GridCache against a plain model of the cache's rules, on random sequences
// of operations from one thread: every result, the current size, the order
// of the entries and the blocks alive must agree after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grid/grid_cache.h"
#include "grid/testing/counted_block.h"

namespace {

using mapgrid::test::CountedBlock;
using mapgrid::test::CountedGrid;

// The cache as its rules are written: a list of entries from the newest to
// the oldest, each find moving its entry to the front, each eviction taking
// the back.
class ModelCache {
 public:
  explicit ModelCache(uint32_t maximum)
      : maximum_(maximum), lowWater_(static_cast<uint32_t>(static_cast<double>(maximum) * 0.7)) {}

  bool Find(uint32_t id) {
    auto it = Locate(id);
    if (it == order_.end()) return false;
    order_.splice(order_.begin(), order_, it);
    return true;
  }
  bool Add(uint32_t id, uint32_t size) {
    if (Locate(id) != order_.end()) return false;
    order_.push_front({id, size});
    current_ += size;
    if (current_ >= maximum_)
      while (current_ > lowWater_ && order_.size() > 1) {
        current_ -= order_.back().size;
        order_.pop_back();
      }
    return true;
  }
  void Resize(uint32_t needed) {
    uint64_t total = uint64_t{current_} + needed;
    if (total < maximum_) return;
    while (total > lowWater_ && !order_.empty()) {
      total -= order_.back().size;
      current_ -= order_.back().size;
      order_.pop_back();
    }
  }
  bool Delete(uint32_t id) {
    if (id == 0xFFFFFFFF) {
      order_.clear();
      current_ = 0;
      return true;
    }
    auto it = Locate(id);
    if (it == order_.end()) return false;
    current_ -= it->size;
    order_.erase(it);
    return true;
  }

  uint32_t CurrentSize() const { return current_; }
  std::vector<uint32_t> IdsNewestFirst() const {
    std::vector<uint32_t> ids;
    for (const Entry& e : order_) ids.push_back(e.id);
    return ids;
  }
  size_t Entries() const { return order_.size(); }

 private:
  struct Entry {
    uint32_t id;
    uint32_t size;
  };
  std::list<Entry>::iterator Locate(uint32_t id) {
    return std::find_if(order_.begin(), order_.end(), [id](const Entry& e) { return e.id == id; });
  }

  const uint32_t maximum_;
  const uint32_t lowWater_;
  uint32_t current_ = 0;
  std::list<Entry> order_;
};

struct Workload {
  uint32_t maximum;
  uint32_t ids;      // IDs drawn from this many (spread over the 32-bit range)
  uint32_t maxSize;  // entry sizes from 0 to this
  unsigned seed;
};

// Runs `steps` random operations on a cache and the model side by side;
// the text of the first disagreement, empty when there is none.
std::string Compare(const Workload& w, int steps) {
  std::mt19937 random(w.seed);
  // IDs at both ends of the range and in between, many in one bucket.
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < w.ids; ++i) ids.push_back(i % 3 == 0 ? 0xFFFFFFFE - i : i * 2654435761u);
  const int aliveBefore = CountedBlock::alive.load();
  std::string failure;
  {
    GridCache cache(w.maximum);
    ModelCache model(w.maximum);
    std::vector<GridHeader> held(4);  // handles the caller keeps for a while
    std::map<uint32_t, const GridHeaderData*> added;  // the block last entered per ID
    for (int step = 0; step < steps && failure.empty(); ++step) {
      const uint32_t id = ids[random() % ids.size()];
      const unsigned op = random() % 100;
      std::string what;  // the operation
      bool agreed = true;  // on its result
      if (op < 45) {
        what = "Find(" + std::to_string(id) + ")";
        GridHeader h;
        const bool hit = cache.Find(id, h);
        agreed = hit == model.Find(id);
        if (hit && (!h || h->Code() != id)) what += " handed out the wrong block, and";
        if (hit && random() % 4 == 0) held[random() % held.size()] = h;
      } else if (op < 85) {
        const uint32_t size = random() % (w.maxSize + 1);
        what = "Add(" + std::to_string(id) + ", " + std::to_string(size) + ")";
        const GridHeader block = CountedGrid(id);
        const bool entered = cache.Add(id, block, size);
        if (entered) added[id] = block.GetGridHeaderData();
        agreed = entered == model.Add(id, size);
      } else if (op < 95) {
        const uint32_t needed = random() % (w.maxSize + 1);
        what = "Resize(" + std::to_string(needed) + ")";
        cache.Resize(needed);
        model.Resize(needed);
      } else {
        const uint32_t which = random() % 20 == 0 ? 0xFFFFFFFF : id;
        what = "Delete(" + std::to_string(which) + ")";
        agreed = cache.Delete(which) == model.Delete(which);
      }
      if (!agreed || what.find("wrong") != std::string::npos) {
        failure = what + " gave another result";
      } else if (cache.CurrentSize() != model.CurrentSize()) {
        failure = what + ": size " + std::to_string(cache.CurrentSize()) + ", model " +
                  std::to_string(model.CurrentSize());
      } else if (cache.IdsNewestFirst() != model.IdsNewestFirst()) {
        failure = what + ": another order";
      } else {
        // Blocks alive: the model's entries, and the blocks only the caller
        // holds (each counted once).
        const std::vector<uint32_t> entries = model.IdsNewestFirst();
        std::vector<const GridHeaderData*> onlyHeld;
        for (const GridHeader& h : held) {
          const GridHeaderData* block = h.GetGridHeaderData();
          const bool cached = block && std::find(entries.begin(), entries.end(), block->Code()) != entries.end() &&
                              added[block->Code()] == block;
          if (block && !cached && std::find(onlyHeld.begin(), onlyHeld.end(), block) == onlyHeld.end())
            onlyHeld.push_back(block);
        }
        const int alive = CountedBlock::alive.load() - aliveBefore;
        if (alive != static_cast<int>(model.Entries() + onlyHeld.size()))
          failure = what + ": " + std::to_string(alive) + " blocks alive, expected " +
                    std::to_string(model.Entries() + onlyHeld.size());
      }
      if (!failure.empty()) failure = "step " + std::to_string(step) + ", " + failure;
    }
  }
  if (failure.empty() && CountedBlock::alive.load() != aliveBefore) failure = "blocks left alive after the cache";
  return failure;
}

const Workload kWorkloads[] = {
    {1000, 12, 400, 1},           // one bucket, evictions every few additions
    {1000, 40, 1200, 2},          // entries larger than the cache
    {122880, 60, 20000, 3},       // five buckets, long chains
    {10240000, 3000, 30000, 4},   // 251 buckets, thousands of entries
    {0, 8, 3, 5},                 // a cache of nothing
    {90, 30, 40, 6},
};

TEST(GridCacheModel, AgreesOnRandomOperations) {
  for (const Workload& w : kWorkloads) EXPECT_EQ(Compare(w, 4000), "") << "maximum " << w.maximum;
}

// The cache's one user need not be the thread that made it, and other
// threads in the process change nothing while they leave the cache alone.
TEST(GridCacheModel, AgreesOnAnotherThreadWhileOthersRun) {
  std::atomic<bool> stop{false};
  std::thread bystander([&] {
    while (!stop.load()) std::this_thread::yield();
  });
  std::string failure;
  std::thread user([&] {
    for (const Workload& w : kWorkloads)
      if (failure.empty()) failure = Compare(w, 2000);
  });
  user.join();
  stop = true;
  bystander.join();
  EXPECT_EQ(failure, "");
}

}  // namespace
