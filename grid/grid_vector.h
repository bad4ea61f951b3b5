// GridVector: a growable array of grid identifiers.
//
// A vector either owns its items (it frees them and may grow them; items
// come from the shared allocator) or is a view of someone else's array (a
// level's catalogue list, through GridSystem::GetFathomedGrids), which it
// neither frees nor changes: Add on a view fails.  A view stays valid only
// while the array it shows lives; Empty() or Attach(nullptr, 0) turns it
// back into an empty owning vector.  A vector belongs to one thread at a
// time.
#pragma once

#include <cstdint>

#include "baseutil/export.h"
#include "baseutil/geometry.h"

class GridManager;

class MAPGRID_API GridVector {
 public:
  // Elements added each time an owning vector grows.
  static constexpr int kGrowthStep = 50;

  // Empty and owning.
  GridVector() = default;
  // A view copies into a view of the same array; an owning vector is copied
  // into a new block of exactly Count() elements (capacity = count).  When
  // that block cannot be had, the copy is empty.
  GridVector(const GridVector& other);
  // As the copy constructor, after releasing the target's own items; the
  // target keeps its growth step.  Self-assignment does nothing.
  GridVector& operator=(const GridVector& other);
  ~GridVector();

  int Count() const { return count_; }
  // Elements allocated (for a view: the length of the array it shows).
  int Capacity() const { return capacity_; }
  // true for an owning vector, false for a view.
  bool Owns() const { return owned_; }
  // The elements, or null; a view gives the array it shows.
  const uint32_t* Items() const { return items_; }

  // items[i] when 0 <= i < Count(); otherwise a reference to a 0.
  const uint32_t& operator[](int i) const;

  // Appends id.  Returns its index, or -1 (and changes nothing) for a view
  // or when growing fails.
  int Add(const uint32_t& id);

  // Becomes a view of `array` (n elements), releasing owned items first.
  // A null array gives an empty owning vector.
  void Attach(uint32_t* array, int n);

  // Releases owned items; the vector becomes empty and owning.
  void Empty();

  // Equal counts and equal elements (any two empty vectors are equal).
  bool operator==(const GridVector& other) const;
  bool operator!=(const GridVector& other) const { return !(*this == other); }

  // The bounding rectangle of the vector's grids, asked of `catalogue`
  // (GridManager::GetGridRect; null: no grid has one).  Grids that have no
  // rectangle are skipped; (0, 0, 0, 0) when none has.
  TGLongRect UnionOf(const GridManager* catalogue) const;
  // The same asked of the module's manager (Grid_GetManager(), which sets
  // the module up when needed).
  TGLongRect UnionOf() const;

 private:
  void CopyFrom(const GridVector& other);

  uint32_t* items_ = nullptr;
  int count_ = 0;
  bool owned_ = true;
  uint32_t zero_ = 0;
  int capacity_ = 0;
  int growth_ = kGrowthStep;
};
