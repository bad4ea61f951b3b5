// Reading grids through the grid library, for gridtool verify: the grid
// module is set up on the directory being checked (through a configuration
// of its own in a temporary directory, removed again by the destructor) and
// grids are read uncached from its net.
#pragma once

#include <cstdint>
#include <string>

namespace mapgrid::gridtool {

class LibraryReader {
 public:
  explicit LibraryReader(const std::string& gridDir);
  ~LibraryReader();
  LibraryReader(const LibraryReader&) = delete;
  LibraryReader& operator=(const LibraryReader&) = delete;

  // false when the temporary configuration could not be written.
  bool Ready() const { return !configDir_.empty(); }

  // Reads grid id through the library: "" when it gives exactly `expected`
  // (null: when it refuses the grid, as for one no store holds), else the
  // problem.
  std::string Check(uint32_t id, const std::string* expected);

 private:
  std::string configDir_;
};

}  // namespace mapgrid::gridtool
