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
  {
    mapgrid::MutexLock lock(treeLock_);
    custom_free(treeBytes_);
  }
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
  ReadTree();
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

  // A whole tree is checked now and read on first use; any other is read
  // now by the general walk, which knows the rules for damaged trees.
  mapgrid::detail::WholeTree whole;
  std::memset(bytes.get() + wanted, 0xFF, kQuadTreePadding);
  if (mapgrid::detail::ScanWholeTree(bytes.get(), wanted, &whole) && whole.gridCount > 0) {
    nodes_ = static_cast<uint32_t*>(custom_malloc((wanted + 4) * sizeof(uint32_t), "GridSystem nodes", true));
    if (!nodes_) {
      MessageScreen("Error!  Out of memory!  (GridMgr 1)", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
      return;
    }
    nodeCount_ = wanted;
    // Room for the walk's stores past the last grid.
    catalogue_ = static_cast<uint32_t*>(custom_malloc(
        (static_cast<unsigned>(whole.gridCount) + 8) * static_cast<unsigned>(sizeof(uint32_t)), "GridSystem catalogue",
        false));
    gridCount_ = whole.gridCount;
    mapgrid::MutexLock lock(treeLock_);
    treeBytes_ = bytes.release();
    treeRead_.store(false, std::memory_order_release);
    return;
  }
  mapgrid::detail::QuadTreeLoad tree = mapgrid::detail::LoadQuadTree(bytes.get(), wanted, level_);
  if (tree.tooDeep) TooDeep();
  nodes_ = tree.nodes.release();
  nodeCount_ = tree.nodeCount;
  catalogue_ = tree.catalogue.release();
  gridCount_ = tree.gridCount;
}

void GridSystem::ReadPendingTree() const {
  mapgrid::MutexLock lock(treeLock_);
  if (treeRead_.load(std::memory_order_relaxed)) return;
  mapgrid::detail::WholeTree whole;
  // The bytes were taken at construction, so the walk cannot fail.
  mapgrid::detail::WalkWholeTree(treeBytes_, nodeCount_, level_, nodes_, catalogue_, &whole);
  custom_free(treeBytes_);
  treeBytes_ = nullptr;
  treeRead_.store(true, std::memory_order_release);
}

uint32_t GridSystem::NodeWord(uint32_t index) const {
  ReadTree();
  return WordAt(index);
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
