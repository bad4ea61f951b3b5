// GridCache and its table (see grid_cache.h).
#include "grid/grid_cache.h"

#include <new>

#include "baseutil/memory.h"

namespace {

uint32_t BucketsFor(uint32_t maximumSize) {
  const uint32_t q = maximumSize / 40960;
  return q + q % 2 + 1;
}

}  // namespace

// --- GridCacheTable ---------------------------------------------------------

GridCacheTable::GridCacheTable(uint32_t buckets) : bucketCount_(buckets ? buckets : 1) {
  buckets_ = static_cast<Node**>(custom_malloc(bucketCount_ * sizeof(Node*), "GridCacheTable", false));
  for (uint32_t b = 0; b < bucketCount_; ++b) buckets_[b] = nullptr;
}

GridCacheTable::~GridCacheTable() {
  DestroyNodes(TakeAll());
  custom_free(buckets_);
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

GridCacheEntry* GridCacheTable::Find(uint32_t key) const {
  for (Node* n = buckets_[key % bucketCount_]; n && n->key <= key; n = n->next)
    if (n->key == key) return &n->entry;
  return nullptr;
}

bool GridCacheTable::Insert(Node* node) {
  Node** link = &buckets_[node->key % bucketCount_];
  while (*link && (*link)->key < node->key) link = &(*link)->next;
  if (*link && (*link)->key == node->key) return false;
  node->next = *link;
  *link = node;
  return true;
}

GridCacheTable::Node* GridCacheTable::Remove(uint32_t key) {
  Node** link = &buckets_[key % bucketCount_];
  while (*link && (*link)->key < key) link = &(*link)->next;
  Node* node = *link;
  if (!node || node->key != key) return nullptr;
  *link = node->next;
  node->next = nullptr;
  return node;
}

GridCacheTable::Node* GridCacheTable::TakeAll() {
  Node* all = nullptr;
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    while (Node* n = buckets_[b]) {
      buckets_[b] = n->next;
      n->next = all;
      all = n;
    }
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
    CritSecLock hold(lock_);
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
    CritSecLock hold(lock_);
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
    CritSecLock hold(lock_);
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
    CritSecLock hold(lock_);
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
  CritSecLock hold(lock_);
  return currentSize_;
}

std::vector<uint32_t> GridCache::IdsNewestFirst() const {
  CritSecLock hold(lock_);
  std::vector<uint32_t> ids;
  for (const GridCacheEntry* e = newest_; e; e = e->older) ids.push_back(e->id);
  return ids;
}
