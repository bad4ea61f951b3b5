// GridModule: the one process-wide object of the grid library.
//
// It owns the manager of the configured grid directory and (with the grid
// data) the grid net, and keeps the grid directory text and the editor hook.
// It is constructed empty when the library is loaded and set up on the first
// Manager() (Setup(), once, under the holder's lock).  A set-up that does not
// succeed runs again on the next call.
//
// The module builds its net with what the net uses: the manager as the
// catalogue, the grid directory and the editor hook, handed to the net's
// constructor, which hands the first two on to its reader and region filter.
// None of them reaches back to the module.  Only the default constructors of
// the net, reader and region filter take these parts from the module (the
// SetUp* accessors below), for objects built outside it.
#pragma once

#include "baseutil/file_access.h"
#include "baseutil/static_data.h"
#include "grid/grid_manager.h"
#include "grid/grid_net.h"

namespace mapgrid::detail {

using ::GridEditorHook;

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
  // Second half: the editor hook from the editor library when one is
  // present, then the grid net over the manager, the grid directory and that
  // hook, its cache sized by "Grid\Cache" MaxCacheSizeKB (default 10000).  The
  // hook is bound before the net is built, since the net takes it at
  // construction.
  bool SetUpNet();

  GridEditorHook editorHook_ = nullptr;
  GridManager* manager_ = nullptr;
  GridNet* net_ = nullptr;
  char gridDirectory_[MAX_PATH_LEN] = {};
};

// The library's module.
GridModule& TheGridModule();

// The parts of the module that the default constructors of the net, reader
// and region filter take: each runs the module's set-up first when it has not
// succeeded yet, so they may be evaluated in any order.  The catalogue is the
// module's manager (null when the set-up did not create it).
const GridManager* SetUpCatalogue();
const char* SetUpGridDirectory();
GridEditorHook SetUpEditorHook();

}  // namespace mapgrid::detail
