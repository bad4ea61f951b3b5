// GridManager: the four levels of a grid directory.
#include "grid/grid_manager.h"

namespace {

// Slot of the level nibble in the manager's array, or -1.
int LevelSlot(uint32_t id) {
  switch (GetGridLevel(id)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return -1;
  }
}

}  // namespace

GridManager::GridManager(const char* directory, const QuadRect& bounds) : bounds_(bounds) {
  for (int i = 0; i < 4; ++i) levels_[i] = new GridSystem(*this, directory, GRID_LEVEL_IDS[i]);
}

GridManager::GridManager(const GridManager& other) : bounds_(other.bounds_) {
  for (int i = 0; i < 4; ++i) {
    levels_[i] = other.levels_[i];
    levels_[i]->AddRef();
  }
}

GridManager& GridManager::operator=(const GridManager& other) {
  // Take the new references before dropping the old ones, so that assigning
  // a manager that shares our levels keeps them alive.
  for (int i = 0; i < 4; ++i) {
    GridSystem* old = levels_[i];
    levels_[i] = other.levels_[i];
    levels_[i]->AddRef();
    old->Release();
  }
  bounds_ = other.bounds_;
  return *this;
}

GridManager::~GridManager() {
  for (GridSystem* level : levels_) level->Release();
}

GridSystem* GridManager::Level(uint32_t id) const {
  int slot = LevelSlot(id);
  return slot < 0 ? nullptr : levels_[slot];
}

int32_t GridManager::HashGetIndex(uint32_t id) const {
  GridSystem* level = Level(id);
  return level ? level->HashGetIndex(id) : -1;
}

bool GridManager::GetGridRect(uint32_t id, TGLongRect& rect) const {
  GridSystem* level = Level(id);
  return level && level->GetGridRect(id, rect);
}

void GridManager::GetBoundingRect(TGLongRect& rect) const {
  rect.SetBounds(bounds_.left, bounds_.bottom, bounds_.right, bounds_.top);
  rect.Normalize();
}
