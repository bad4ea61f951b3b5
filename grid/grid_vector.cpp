// GridVector: growable array of grid identifiers, owning or a view.
#include "grid/grid_vector.h"

#include <climits>
#include <cstring>

#include "baseutil/memory.h"
#include "grid/grid_manager.h"
#include "grid/grid_module.h"

static_assert(sizeof(uint32_t) == 4, "grid identifiers are 32 bits");

GridVector::GridVector(const GridVector& other) : growth_(other.growth_) { CopyFrom(other); }

GridVector& GridVector::operator=(const GridVector& other) {
  if (this == &other) return *this;
  if (owned_ && items_) custom_free(items_);
  items_ = nullptr;
  CopyFrom(other);
  return *this;
}

GridVector::~GridVector() {
  if (owned_ && items_) custom_free(items_);
}

// Takes count, ownership and contents from `other`; the growth step is left
// to the caller.
void GridVector::CopyFrom(const GridVector& other) {
  count_ = other.count_;
  owned_ = other.owned_;
  zero_ = other.zero_;
  if (!other.owned_) {
    items_ = other.items_;
    capacity_ = other.capacity_;
    return;
  }
  items_ = nullptr;
  capacity_ = 0;
  if (count_ > 0) {
    items_ = static_cast<uint32_t*>(
        custom_malloc(static_cast<unsigned>(count_) * sizeof(uint32_t), "GridVector copy", true));
    if (items_) {
      std::memcpy(items_, other.items_, static_cast<size_t>(count_) * sizeof(uint32_t));
      capacity_ = count_;
    }
  }
  if (!items_) count_ = 0;
}

const uint32_t& GridVector::operator[](int i) const {
  if (items_ && static_cast<unsigned>(i) < static_cast<unsigned>(count_)) return items_[i];
  return zero_;
}

int GridVector::Add(const uint32_t& id) {
  if (!owned_) return -1;
  if (count_ == capacity_) {
    // The block size is an unsigned 32-bit byte count.
    if (capacity_ > static_cast<int>(UINT32_MAX / sizeof(uint32_t)) - growth_) return -1;
    const int grown = capacity_ + growth_;
    void* moved = custom_realloc(items_, static_cast<unsigned>(grown) * sizeof(uint32_t), "GridVector", true);
    if (!moved) return -1;
    items_ = static_cast<uint32_t*>(moved);
    capacity_ = grown;
  }
  items_[count_] = id;
  return count_++;
}

void GridVector::Attach(uint32_t* array, int n) {
  if (owned_ && items_) custom_free(items_);
  items_ = array;
  count_ = capacity_ = array ? n : 0;
  owned_ = array == nullptr;
}

void GridVector::Empty() {
  if (owned_ && items_) custom_free(items_);
  owned_ = true;
  items_ = nullptr;
  count_ = capacity_ = 0;
}

bool GridVector::operator==(const GridVector& other) const {
  if (count_ != other.count_) return false;
  return count_ == 0 || std::memcmp(items_, other.items_, static_cast<size_t>(count_) * sizeof(uint32_t)) == 0;
}

TGLongRect GridVector::UnionOf() const { return UnionOf(Grid_GetManager()); }

TGLongRect GridVector::UnionOf(const GridManager* catalogue) const {
  TGLongRect all;
  bool any = false;
  for (int i = 0; i < count_; ++i) {
    TGLongRect rect;
    if (!catalogue || !catalogue->GetGridRect(items_[i], rect)) continue;
    if (any)
      all.UnionOf(rect, all);
    else
      all = rect;
    any = true;
  }
  return all;
}
