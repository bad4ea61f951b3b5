// GridSystem: loading one level (its hash table, quad tree and catalogue)
// and its reference count.  The layouts and rules are at the top of
// grid/grid_system.h; the hash table is in grid_hash.cpp and the queries in
// quad_tree.cpp.
#include "grid/grid_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "grid/grid_manager.h"
#include "grid/internal/level_bytes.h"
#include "grid/internal/quad_tree.h"

using mapgrid::detail::kMaxNodes;
using mapgrid::detail::kQuadTreePadding;

GridSystem::GridSystem(GridManager& manager, const char* directory, uint32_t level)
    : manager_(&manager), level_(level & GRID_LEVEL_MASK), root_(manager.GetBoundingRect()) {
  char dir[MAX_PATH_LEN];
  std::snprintf(dir, sizeof dir, "%s", directory ? directory : "");
  FileAppendSlash(dir);
  if (!FileDoesDirExist(dir)) return;

  char path[MAX_PATH_LEN];
  if (mapgrid::format::LevelFilePath(path, sizeof path, dir, "", level_, "hsh")) HashReadTable(path);
  if (mapgrid::format::LevelFilePath(path, sizeof path, dir, "", level_, "qd")) BuildQuadTree(path);
}

GridSystem::~GridSystem() {
  custom_free(catalogue_);
  custom_free(slots_);
  custom_free(nodes_);
}

uint32_t GridSystem::AddRef() { return ++references_; }

uint32_t GridSystem::Release() {
  if (--references_ == 0) {
    delete this;
    return 0;
  }
  return references_;
}

int32_t GridSystem::GetFathomedGrids(GridVector& grids) {
  grids.Attach(catalogue_, gridCount_);
  return gridCount_;
}

namespace mapgrid::detail {

void LevelFileUnreadable(const char* path) { MessageScreen_Fatal("Could not read '%s'", path); }

bool LevelFileIsThere(const char* path) { return Platform_PathExists(path) && !Platform_IsDirectory(path); }

}  // namespace mapgrid::detail

void GridSystem::BuildQuadTree(const char* path) {
  FileHandle stream(FileOpen(path, eRead, eBinary));
  if (!stream) {
    if (mapgrid::detail::LevelFileIsThere(path)) mapgrid::detail::LevelFileUnreadable(path);
    return;
  }
  const long length = FileLength(stream.get());
  const uint32_t wanted = length <= 0 ? 0 : length > static_cast<long>(kMaxNodes) ? kMaxNodes : static_cast<uint32_t>(length);
  if (wanted == 0) return;
  HeapBlock<unsigned char> bytes(
      static_cast<unsigned char*>(custom_malloc(wanted + kQuadTreePadding, "GridSystem quad tree", false)));
  const int got = FileRead(stream.get(), bytes.get(), wanted, 1);
  stream.reset();
  if (got != static_cast<int>(wanted)) mapgrid::detail::LevelFileUnreadable(path);

  mapgrid::detail::QuadTreeLoad tree = mapgrid::detail::LoadQuadTree(bytes.get(), static_cast<uint32_t>(got), level_);
  if (tree.tooDeep) TooDeep();
  nodes_ = tree.nodes.release();
  nodeCount_ = tree.nodeCount;
  catalogue_ = tree.catalogue.release();
  gridCount_ = tree.gridCount;
}

void GridSystem::TooDeep() {
  std::printf("Too many depths!\n");
  // A failure status: the level could not be loaded.
  std::exit(-1);
}

uint32_t GridSystem::AddQuadToID(int quadrant, uint8_t depth, uint32_t id) {
  if (depth > GRID_MAX_DEPTH) TooDeep();
  return id + (static_cast<uint32_t>(quadrant) << (2 * depth - 2));
}
