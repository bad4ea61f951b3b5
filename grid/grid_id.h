// Grid identifiers, level identifiers and the quad-tree rectangle.
//
// A grid identifier is an unsigned 32-bit value: bits 28-31 hold the level
// nibble (0, 1, 2 or 4; nibbles 3 and 5-15 name no level), bits 0-27 the grid
// number, the quadrant path of the grid in its level's quad tree.  The
// quadrant q (0 north-west, 1 south-west, 2 north-east, 3 south-east) taken
// at depth d (1 at the root, at most 14) sits in bits 2(d-1) and 2(d-1)+1.
// Appending quadrant 0 leaves a number unchanged, so a number names a grid
// only together with its level's tree.
//
// Coordinates are signed 32-bit millionths of a degree, x longitude and y
// latitude; the world runs from -180000000 to 180000000 in x and from
// -90000000 to 90000000 in y.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

// The four levels, first to fourth: the identifiers with grid number 0.
constexpr uint32_t GRID_LEVEL_1 = 0x00000000;
constexpr uint32_t GRID_LEVEL_2 = 0x10000000;
constexpr uint32_t GRID_LEVEL_3 = 0x20000000;
constexpr uint32_t GRID_LEVEL_4 = 0x40000000;
constexpr uint32_t GRID_LEVEL_IDS[4] = {GRID_LEVEL_1, GRID_LEVEL_2, GRID_LEVEL_3, GRID_LEVEL_4};

constexpr uint32_t GRID_LEVEL_MASK = 0xF0000000;
constexpr uint32_t GRID_NUMBER_MASK = 0x0FFFFFFF;
// What the queries answer when no grid fits.
constexpr uint32_t GRID_NONE = 0xFFFFFFFF;
// The deepest a level's quad tree may go.
constexpr int GRID_MAX_DEPTH = 14;

// The level nibble: id >> 28 (0, 1, 2 or 4 for a valid identifier).
// Per-level tables are indexed by it.
MAPGRID_API uint8_t GetGridLevel(uint32_t id);
// The grid number: id & 0x0FFFFFFF.
MAPGRID_API uint32_t GetGridNumber(uint32_t id);

// A rectangle of the quad tree: least x, least y, greatest x, greatest y.
struct QuadRect {
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t top;
};
static_assert(sizeof(QuadRect) == 16, "QuadRect is four 32-bit coordinates");

// The world, the root rectangle of every level of the module's manager.
constexpr QuadRect GRID_WORLD_RECT = {-180000000, -90000000, 180000000, 90000000};
