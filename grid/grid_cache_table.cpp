// CacheTable and CacheChain: the grid cache's hash table (see
// internal/cache_table.h).  Every change builds a new chain and publishes
// it; the chain it replaces goes back to the caller.
#include <cstring>
#include <new>

#include "baseutil/memory.h"
#include "grid/internal/cache_table.h"

using mapgrid::detail::ShortLockHold;

namespace mapgrid::detail {

namespace {

const char kLabel[] = "GridCacheTable";

}  // namespace

ChainArena::~ChainArena() MAPGRID_NO_TSA {
  while (slabs_) {
    void* next;
    std::memcpy(&next, slabs_, sizeof next);
    custom_free(slabs_);
    slabs_ = next;
  }
}

void* ChainArena::Take(size_t bytes, uint32_t& size) {
  size = 0;
  while (size < kSizes && (size_t{64} << size) < bytes) ++size;
  if (size == kLargeChunk) return custom_malloc(static_cast<unsigned>(bytes), kLabel, false);
  const size_t chunk = size_t{64} << size;
  ShortLockHold hold(lock_);
  if (void* reused = free_[size]) {
    std::memcpy(&free_[size], reused, sizeof(void*));
    return reused;
  }
  if (static_cast<size_t>(end_ - next_) < chunk) {
    // A new slab; its first 64 bytes chain it to the others.
    char* slab = static_cast<char*>(custom_malloc(static_cast<unsigned>(kSlabBytes), kLabel, false));
    std::memcpy(slab, &slabs_, sizeof slabs_);
    slabs_ = slab;
    next_ = slab + 64;
    end_ = slab + kSlabBytes;
  }
  void* taken = next_;
  next_ += chunk;
  return taken;
}

void ChainArena::Give(void* chunk, uint32_t size) {
  if (size == kLargeChunk) {
    custom_free(chunk);
    return;
  }
  ShortLockHold hold(lock_);
  std::memcpy(chunk, &free_[size], sizeof(void*));
  free_[size] = chunk;
}

CacheChain* CacheChain::Make(ChainArena& arena, uint32_t count) {
  static_assert(sizeof(CacheChain) == 8, "the arrays after the chain header are aligned to 8");
  static_assert(sizeof(std::atomic<uint64_t>) == 8 && alignof(std::atomic<uint64_t>) <= 8, "stamps are 8 bytes");
  uint32_t size;
  void* memory = arena.Take(Bytes(count), size);
  return new (memory) CacheChain(count, size);
}

void CacheChain::Set(uint32_t i, uint32_t key, GridHeaderData* block, uint64_t stamp, uint32_t size) {
  Keys()[i] = key;
  Blocks()[i] = block;
  new (&Stamps()[i]) std::atomic<uint64_t>(stamp);
  Sizes()[i] = size;
  Marks()[i] = 0;
}

void CacheChain::Free(ChainArena& arena, CacheChain* chain) {
  // Entries and keys are trivially destructible.
  if (chain) arena.Give(chain, chain->size_);
}

CacheTable::CacheTable(uint32_t buckets)
    : bucketCount_(buckets ? buckets : 1),
      magic_(FastModMagic(bucketCount_)),
      chains_(static_cast<std::atomic<CacheChain*>*>(
          custom_malloc(bucketCount_ * static_cast<unsigned>(sizeof(std::atomic<CacheChain*>)), kLabel, false))) {
  for (uint32_t b = 0; b < bucketCount_; ++b) new (&chains_[b]) std::atomic<CacheChain*>(nullptr);
}

CacheTable::~CacheTable() {
  for (uint32_t b = 0; b < bucketCount_; ++b) FreeChain(Chain(b));
  custom_free(chains_);
}

bool CacheTable::Insert(uint32_t key, GridHeaderData* block, uint64_t stamp, uint32_t size, CacheChain*& replaced) {
  const uint32_t b = BucketOf(key);
  CacheChain* old = Chain(b);
  const uint32_t count = old ? old->Count() : 0;
  uint32_t at = 0;
  if (old && old->Find(key, at)) return false;
  CacheChain* chain = CacheChain::Make(arena_, count + 1);
  for (uint32_t i = 0; i < at; ++i) chain->Copy(i, *old, i);
  chain->Set(at, key, block, stamp, size);
  for (uint32_t i = at; i < count; ++i) chain->Copy(i + 1, *old, i);
  Publish(b, chain);
  replaced = old;
  return true;
}

bool CacheTable::Remove(uint32_t key, GridHeaderData*& block, uint32_t& size, CacheChain*& replaced) {
  const uint32_t b = BucketOf(key);
  CacheChain* old = Chain(b);
  uint32_t at;
  if (!old || !old->Find(key, at)) return false;
  block = old->Block(at);
  size = old->Size(at);
  old->SetLeaving(at);
  replaced = DropLeaving(b);
  return true;
}

CacheChain* CacheTable::DropLeaving(uint32_t b) {
  CacheChain* old = Chain(b);
  const uint32_t count = old->Count();
  uint32_t staying = 0;
  for (uint32_t i = 0; i < count; ++i) staying += old->Leaving(i) ? 0 : 1;
  CacheChain* chain = nullptr;
  if (staying) {
    chain = CacheChain::Make(arena_, staying);
    for (uint32_t i = 0, j = 0; i < count; ++i)
      if (!old->Leaving(i)) chain->Copy(j++, *old, i);
  }
  Publish(b, chain);
  return old;
}

}  // namespace mapgrid::detail
