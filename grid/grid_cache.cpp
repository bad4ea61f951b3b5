// GridCache and its table (see grid_cache.h).
#include "grid/grid_cache.h"

#include <cstring>
#include <new>

#include "baseutil/memory.h"

namespace {

uint32_t BucketsFor(uint32_t maximumSize) {
  const uint32_t q = maximumSize / 40960;
  return q + q % 2 + 1;
}

}  // namespace

// --- GridCacheTable ---------------------------------------------------------

GridCacheTable::GridCacheTable(uint32_t buckets)
    : bucketCount_(buckets ? buckets : 1), fastMod_(UINT64_MAX / bucketCount_ + 1) {
  chains_ = static_cast<Chain*>(custom_malloc(bucketCount_ * sizeof(Chain), "GridCacheTable", false));
  for (uint32_t b = 0; b < bucketCount_; ++b) chains_[b] = Chain{0, 0, nullptr, nullptr};
}

GridCacheTable::~GridCacheTable() {
  DestroyNodes(TakeAll());
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    custom_free(chains_[b].keys);
    custom_free(chains_[b].nodes);
  }
  custom_free(chains_);
}

GridCacheTable::Node* GridCacheTable::NewNode(const GridCacheEntry& entry) {
  void* memory = custom_malloc(sizeof(Node), "GridCacheTable", false);
  return new (memory) Node{entry.id, entry, nullptr};
}

void GridCacheTable::DestroyNodes(Node* list) {
  while (list) {
    Node* next = list->next;
    list->~Node();
    custom_free(list);
    list = next;
  }
}

uint32_t GridCacheTable::LowerBound(const Chain& chain, uint32_t key) {
  uint32_t i = 0;
  while (i < chain.count && chain.keys[i] < key) ++i;
  return i;
}

GridCacheEntry* GridCacheTable::Find(uint32_t key) const {
  const Chain& chain = chains_[Bucket(key)];
  const uint32_t i = LowerBound(chain, key);
  return i < chain.count && chain.keys[i] == key ? &chain.nodes[i]->entry : nullptr;
}

bool GridCacheTable::Insert(Node* node) {
  Chain& chain = chains_[Bucket(node->key)];
  const uint32_t i = LowerBound(chain, node->key);
  if (i < chain.count && chain.keys[i] == node->key) return false;
  if (chain.count == chain.capacity) {
    const uint32_t capacity = chain.capacity ? 2 * chain.capacity : 4;
    chain.keys = static_cast<uint32_t*>(custom_realloc(chain.keys, capacity * 4u, "GridCacheTable", false));
    chain.nodes = static_cast<Node**>(custom_realloc(chain.nodes, capacity * sizeof(Node*), "GridCacheTable", false));
    chain.capacity = capacity;
  }
  std::memmove(chain.keys + i + 1, chain.keys + i, (chain.count - i) * sizeof(uint32_t));
  std::memmove(chain.nodes + i + 1, chain.nodes + i, (chain.count - i) * sizeof(Node*));
  chain.keys[i] = node->key;
  chain.nodes[i] = node;
  ++chain.count;
  node->next = nullptr;
  return true;
}

GridCacheTable::Node* GridCacheTable::Remove(uint32_t key) {
  Chain& chain = chains_[Bucket(key)];
  const uint32_t i = LowerBound(chain, key);
  if (i == chain.count || chain.keys[i] != key) return nullptr;
  Node* node = chain.nodes[i];
  --chain.count;
  std::memmove(chain.keys + i, chain.keys + i + 1, (chain.count - i) * sizeof(uint32_t));
  std::memmove(chain.nodes + i, chain.nodes + i + 1, (chain.count - i) * sizeof(Node*));
  node->next = nullptr;
  return node;
}

GridCacheTable::Node* GridCacheTable::TakeAll() {
  Node* all = nullptr;
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    Chain& chain = chains_[b];
    for (uint32_t i = 0; i < chain.count; ++i) {
      chain.nodes[i]->next = all;
      all = chain.nodes[i];
    }
    chain.count = 0;
  }
  return all;
}

// --- GridCache --------------------------------------------------------------

GridCache::GridCache(uint32_t maximumSize)
    : maximumSize_(maximumSize),
      lowWaterMark_(static_cast<uint32_t>(static_cast<double>(maximumSize) * 0.7)),
      table_(BucketsFor(maximumSize)) {}

GridCache::~GridCache() MAPGRID_NO_TSA { GridCacheTable::DestroyNodes(table_.TakeAll()); }

void GridCache::Unlink(GridCacheEntry* entry) {
  if (entry->newer) entry->newer->older = entry->older;
  else newest_ = entry->older;
  if (entry->older) entry->older->newer = entry->newer;
  else oldest_ = entry->newer;
  entry->newer = entry->older = nullptr;
}

void GridCache::LinkNewest(GridCacheEntry* entry) {
  entry->older = newest_;
  entry->newer = nullptr;
  if (newest_) newest_->newer = entry;
  else oldest_ = entry;
  newest_ = entry;
}

void GridCache::EvictOldest(Node*& evicted) {
  GridCacheEntry* victim = oldest_;
  currentSize_ -= victim->size;
  Unlink(victim);
  Node* node = table_.Remove(victim->id);
  node->next = evicted;
  evicted = node;
}

bool GridCache::Find(uint32_t id, GridHeader& header) {
  GridHeaderData* data;
  {
    mapgrid::detail::ShortLockHold hold(lock_);
    GridCacheEntry* entry = newest_ && newest_->id == id ? newest_ : table_.Find(id);
    if (!entry) return false;
    if (entry != newest_) {
      Unlink(entry);
      LinkNewest(entry);
    }
    // Counted under the lock, so an eviction cannot free it first; handed
    // to the caller's handle outside it, so that the grid the handle held
    // before is never freed under the lock.
    data = entry->header.GetGridHeaderData();
    if (data) data->Lock();
  }
  header.Adopt(data);
  return true;
}

bool GridCache::Add(uint32_t id, const GridHeader& header, uint32_t size) {
  Node* node = GridCacheTable::NewNode(GridCacheEntry{id, header, size, nullptr, nullptr});
  Node* evicted = nullptr;
  {
    mapgrid::detail::ShortLockHold hold(lock_);
    if (!table_.Insert(node)) {
      evicted = node;
    } else {
      currentSize_ += size;
      LinkNewest(&node->entry);
      if (currentSize_ >= maximumSize_)
        while (currentSize_ > lowWaterMark_ && oldest_ != newest_) EvictOldest(evicted);
    }
  }
  const bool added = evicted != node;
  GridCacheTable::DestroyNodes(evicted);
  return added;
}

void GridCache::Resize(uint32_t needed) {
  Node* evicted = nullptr;
  {
    mapgrid::detail::ShortLockHold hold(lock_);
    uint64_t total = uint64_t{currentSize_} + needed;
    if (total >= maximumSize_) {
      while (total > lowWaterMark_ && oldest_) {
        total -= oldest_->size;
        EvictOldest(evicted);
      }
    }
  }
  GridCacheTable::DestroyNodes(evicted);
}

bool GridCache::Delete(uint32_t id) {
  Node* removed = nullptr;
  {
    mapgrid::detail::ShortLockHold hold(lock_);
    if (id == 0xFFFFFFFF) {
      currentSize_ = 0;
      newest_ = oldest_ = nullptr;
      removed = table_.TakeAll();
    } else {
      GridCacheEntry* entry = table_.Find(id);
      if (!entry) return false;
      currentSize_ -= entry->size;
      Unlink(entry);
      removed = table_.Remove(id);
    }
  }
  GridCacheTable::DestroyNodes(removed);
  return true;
}

uint32_t GridCache::CurrentSize() const {
  mapgrid::detail::ShortLockHold hold(lock_);
  return currentSize_;
}

std::vector<uint32_t> GridCache::IdsNewestFirst() const {
  mapgrid::detail::ShortLockHold hold(lock_);
  std::vector<uint32_t> ids;
  for (const GridCacheEntry* e = newest_; e; e = e->older) ids.push_back(e->id);
  return ids;
}
