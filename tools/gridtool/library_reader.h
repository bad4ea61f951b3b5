// Reading grids through the grid library, for gridtool verify: a grid net of
// its own over the directory being checked and that directory's catalogue
// (the grid library's manager of it), read uncached.  The process-wide grid
// module and the configuration store are left alone, so any directory name
// will do.
#pragma once

#include <cstdint>
#include <string>

#include "grid/grid_manager.h"
#include "grid/grid_net.h"

namespace mapgrid::gridtool {

class LibraryReader {
 public:
  // `catalogue` is the manager of `gridDir` and must outlive the reader.
  // Opens the directory's stores and region files as the module's net would.
  LibraryReader(const GridManager& catalogue, const std::string& gridDir);
  LibraryReader(const LibraryReader&) = delete;
  LibraryReader& operator=(const LibraryReader&) = delete;

  // Reads grid id through the library: "" when it gives exactly `expected`
  // (null: when it refuses the grid, as for one no store holds), else the
  // problem.
  std::string Check(uint32_t id, const std::string* expected);

 private:
  GridNet net_;
};

}  // namespace mapgrid::gridtool
