// GridSystem: the quad-tree queries (which grid holds a point, what a grid
// covers, which grids meet a rectangle).  Node words, quadrants and the
// boundary rules are described at the top of grid/grid_system.h.
#include <cstdint>
#include <utility>

#include "grid/grid_system.h"
#include "grid/internal/quad_tree.h"

using mapgrid::detail::ChildOffset;
using mapgrid::detail::ChildQuadRect;
using mapgrid::detail::GridOnRect;
using mapgrid::detail::HasQuadrant;
using mapgrid::detail::IsPointInRect;
using mapgrid::detail::kFirstChildMask;

// The word of the child in quadrant q of an internal node that has it.
uint32_t GridSystem::ChildWord(uint32_t node, int q) const {
  return WordAt((node & kFirstChildMask) + ChildOffset(node, q));
}

uint32_t GridSystem::GetGrid(int32_t x, int32_t y) const {
  ReadTree();
  if (nodeCount_ == 0 || !IsPointInRect(x, y, root_)) return GRID_NONE;
  uint32_t id = level_;
  uint32_t node = nodes_[0];
  QuadRect r = root_;
  uint8_t depth = 1;
  while (node != 0) {
    // The quadrants share out r's points exactly, so the one that holds the
    // point follows from the middle lines: east from mx on, south up to my.
    const int32_t mx = static_cast<int32_t>((static_cast<int64_t>(r.left) + r.right) / 2);
    const int32_t my = static_cast<int32_t>((static_cast<int64_t>(r.bottom) + r.top) / 2);
    const int q = (x >= mx ? 2 : 0) | (y <= my ? 1 : 0);
    // The point lies in a quadrant that this node lacks: no grid holds it.
    if (!HasQuadrant(node, q)) return GRID_NONE;
    id = AddQuadToID(q, depth, id);
    node = ChildWord(node, q);
    r = ChildQuadRect(r, q);
    ++depth;
  }
  return id;
}

bool GridSystem::GetGridRect(uint32_t id, TGLongRect& rect) const {
  ReadTree();
  if (nodeCount_ == 0) return false;
  QuadRect r = root_;
  uint32_t node = nodes_[0];
  uint32_t path = 0;
  uint8_t depth = 0;
  while (node != 0) {
    const int q = static_cast<int>((id >> (2 * depth)) & 3);
    if (!HasQuadrant(node, q)) return false;
    r = ChildQuadRect(r, q);
    node = ChildWord(node, q);
    ++depth;
    path = AddQuadToID(q, depth, path);
  }
  if (path != (id & GRID_NUMBER_MASK)) return false;
  rect.SetBounds(r.left, r.bottom, r.right, r.top);
  rect.Normalize();
  return true;
}

int32_t GridSystem::GetGridsInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GridVector& grids) const {
  if (y1 > y2) std::swap(y1, y2);
  if (x1 > x2) std::swap(x1, x2);
  const QuadRect query = {x1, y1, x2, y2};
  grids.Empty();
  ReadTree();
  if (nodeCount_ > 0) AddGrids(query, nodes_[0], root_, level_, 0, grids);
  return grids.Count();
}

int32_t GridSystem::GetGridsInRect(const TGLongRect& rect, GridVector& grids) const {
  return GetGridsInRect(rect.A.x, rect.A.y, rect.B.x, rect.B.y, grids);
}

void GridSystem::AddGrids(const QuadRect& query, uint32_t node, const QuadRect& r, uint32_t id, uint8_t depth,
                          GridVector& grids) const {
  switch (GridOnRect(query, r)) {
    case 1:
      AddLowestGrids(node, id, depth, grids);
      break;
    case 2:
      if (node == 0) {
        grids.Add(id);
        break;
      }
      for (int q = 0; q < 4; ++q) {
        if (!HasQuadrant(node, q)) continue;
        const uint8_t down = static_cast<uint8_t>(depth + 1);
        AddGrids(query, ChildWord(node, q), ChildQuadRect(r, q), AddQuadToID(q, down, id), down, grids);
      }
      break;
    default:
      break;
  }
}

void GridSystem::AddLowestGrids(uint32_t node, uint32_t id, uint8_t depth, GridVector& grids) const {
  if (node == 0) {
    grids.Add(id);
    return;
  }
  for (int q = 0; q < 4; ++q) {
    if (!HasQuadrant(node, q)) continue;
    const uint8_t down = static_cast<uint8_t>(depth + 1);
    AddLowestGrids(ChildWord(node, q), AddQuadToID(q, down, id), down, grids);
  }
}
