// The dynamic symbol table of a built library, for tests that check what a
// library exports.
#pragma once

#include <set>
#include <string>

namespace mapgrid::test {

struct ExportedSymbols {
  std::set<std::string> plain;      // unmangled names (extern "C")
  std::set<std::string> demangled;  // C++ names, demangled
  bool ok = false;                  // false when the table could not be read
};

// Reads the defined dynamic symbols of the library file at `path` (through
// `nm -D --defined-only`).  What the compiler and linker export on their own
// (standard library instantiations, type information of function types in
// sanitizer builds, the linker's markers) is left out.
ExportedSymbols ReadExportedSymbols(const std::string& path);

}  // namespace mapgrid::test
