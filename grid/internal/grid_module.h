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

namespace mapgrid::detail {

// Edit_BuildGriddedVectors of the editor library: (block, fresh), result
// ignored.
using GridEditorHook = void (*)(GridHeaderData*, int);

class GridModule : public StaticDataHolder {
 public:
  GridModule() = default;
  // Destroys the manager (which releases the four levels).
  ~GridModule() override;
  GridModule(const GridModule&) = delete;
  GridModule& operator=(const GridModule&) = delete;

  // Sets the module up when needed; the manager.
  GridManager* Manager();

  // Without running the set-up: meaningful once it has run.
  const char* GridDirectory() const { return gridDirectory_; }
  GridEditorHook EditorHook() const { return editorHook_; }

 protected:
  bool InitStaticData() override;

 private:
  // First half of the set-up: the grid directory and the manager.  Ends the
  // process when no grid directory is configured.
  bool SetUpManager();
  // Second half: the grid net and the editor hook, which come with the grid
  // data.  Until then the manager is the whole set-up.
  bool SetUpNet();

  GridEditorHook editorHook_ = nullptr;
  GridManager* manager_ = nullptr;
  // The grid net (owned) joins here, between the manager and the directory.
  char gridDirectory_[MAX_PATH_LEN] = {};
};

// The library's module.
GridModule& TheGridModule();

}  // namespace mapgrid::detail
