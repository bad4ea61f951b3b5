// The dynamic symbol table of a built library, for tests that check what a
// library exports.
#pragma once

#include <set>
#include <string>

namespace mapgrid::test {

struct ExportedSymbols {
  std::set<std::string> plain;      // unmangled names (extern "C")
  std::set<std::string> demangled;  // C++ names, demangled, without std:: ones
  bool ok = false;                  // false when the table could not be read
};

// Reads the defined dynamic symbols of the library file at `path` (through
// `nm -D --defined-only`).  Instantiations of the standard library that the
// compiler exports with default visibility, and the linker's own markers, are
// left out.
ExportedSymbols ReadExportedSymbols(const std::string& path);

}  // namespace mapgrid::test
