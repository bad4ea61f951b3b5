// GridModule: the grid library's process-wide object and its once-only
// set-up; Grid_GetManager.
#include "grid/internal/grid_module.h"

#include "baseutil/message_screen.h"
#include "config/config.h"
#include "grid/grid_module.h"

namespace mapgrid::detail {

namespace {

// Built when the library is loaded, destroyed when it is unloaded.
GridModule theModule;

}  // namespace

GridModule& TheGridModule() { return theModule; }

GridModule::~GridModule() {
  delete manager_;
  manager_ = nullptr;
}

GridManager* GridModule::Manager() {
  Setup();
  return manager_;
}

bool GridModule::InitStaticData() {
  if (!manager_ && !SetUpManager()) return false;
  return SetUpNet();
}

bool GridModule::SetUpManager() {
  if (Config_GetDirPath("LRGridDir", gridDirectory_, MAX_PATH_LEN) <= 0) {
    MessageScreen("Unable to locate grid directory", true, "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
    return false;
  }
  manager_ = new GridManager(gridDirectory_, GRID_WORLD_RECT);
  return true;
}

bool GridModule::SetUpNet() {
  // The grid net (cache size from "Grid\Cache" MaxCacheSizeKB, the net with
  // its cache and reader) and the editor hook are created here once the grid
  // data is part of the library; the set-up then succeeds only when both the
  // manager and the net exist.
  return manager_ != nullptr;
}

}  // namespace mapgrid::detail

GridManager* Grid_GetManager(void) { return mapgrid::detail::TheGridModule().Manager(); }
