// Grid identifier helpers.
#include "grid/grid_id.h"

uint8_t GetGridLevel(uint32_t id) { return static_cast<uint8_t>(id >> 28); }
uint32_t GetGridNumber(uint32_t id) { return id & GRID_NUMBER_MASK; }
