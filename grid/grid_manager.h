// GridManager: the four levels of one grid directory.
//
// The manager holds one reference on each of its four level objects (first
// to fourth level: identifiers 0x00000000, 0x10000000, 0x20000000,
// 0x40000000) and the bounding rectangle that is the root of their quad
// trees.  It is read-only after construction, so any number of threads may
// use it; copying and assigning share the levels and are not thread-safe.
#pragma once

#include <cstdint>

#include "baseutil/export.h"
#include "baseutil/geometry.h"
#include "grid/grid_id.h"
#include "grid/grid_system.h"

class MAPGRID_API GridManager {
 public:
  // Copies `bounds` and loads the four levels of `directory` (see
  // GridSystem).  A missing directory gives four empty levels.
  GridManager(const char* directory, const QuadRect& bounds);
  // Shares the other manager's levels (one more reference each) and copies
  // its bounding rectangle.
  GridManager(const GridManager& other);
  // The same for an existing manager: the levels it held are released.
  GridManager& operator=(const GridManager& other);
  // Releases the four levels.
  ~GridManager();

  // The level object for the level nibble of id: 0, 1, 2 and 4 give the
  // first to fourth level; any other nibble gives null.  The number bits are
  // ignored.
  GridSystem* Level(uint32_t id) const;

  // The catalogue index of grid id in its level, or -1 (also for a nibble
  // that names no level).
  int32_t HashGetIndex(uint32_t id) const;

  // The rectangle of grid id (GridSystem::GetGridRect on its level); false
  // for a nibble that names no level.
  bool GetGridRect(uint32_t id, TGLongRect& rect) const;

  const QuadRect& GetBoundingRect() const { return bounds_; }
  // The bounding rectangle as A = (left, bottom), B = (right, top),
  // normalised.
  void GetBoundingRect(TGLongRect& rect) const;

 private:
  GridSystem* levels_[4];
  QuadRect bounds_;
};
