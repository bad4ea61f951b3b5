// GridModule: the one process-wide object of the grid library.
//
// It owns the manager of the configured grid directory and (with the grid
// data) the grid net, and keeps the grid directory text and the editor hook
// for the parts of the library that form file names or show blocks to the
// editor.  It is constructed empty when the library is loaded and set up on
// the first Manager() (Setup(), once, under the holder's lock).  A set-up
// that does not succeed runs again on the next call.
#pragma once

#include "baseutil/file_access.h"
#include "baseutil/static_data.h"
#include "grid/grid_manager.h"

class GridHeaderData;
class GridNet;

namespace mapgrid::detail {

// Edit_BuildGriddedVectors of the editor library: (block, fresh), result
// ignored.
using GridEditorHook = void (*)(GridHeaderData*, int);

class GridModule : public StaticDataHolder {
 public:
  GridModule() = default;
  // Destroys the manager (which releases the four levels), then the net.
  ~GridModule() override;
  GridModule(const GridModule&) = delete;
  GridModule& operator=(const GridModule&) = delete;

  // Set the module up when needed; the manager, the net.
  GridManager* Manager();
  GridNet* Net();

  // Without running the set-up: meaningful once it has run.
  const char* GridDirectory() const { return gridDirectory_; }
  GridEditorHook EditorHook() const { return editorHook_; }

 protected:
  bool InitStaticData() override;

 private:
  // First half of the set-up: the grid directory and the manager.  Ends the
  // process when no grid directory is configured.
  bool SetUpManager();
  // Second half: the grid net, its cache sized by "Grid\Cache"
  // MaxCacheSizeKB (default 10000), and the editor hook from the editor
  // library when one is present.
  bool SetUpNet();

  GridEditorHook editorHook_ = nullptr;
  GridManager* manager_ = nullptr;
  GridNet* net_ = nullptr;
  char gridDirectory_[MAX_PATH_LEN] = {};
};

// The library's module.
GridModule& TheGridModule();

}  // namespace mapgrid::detail
