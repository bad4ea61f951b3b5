// The dynamic symbol table of a built library, for tests that check what a
// library exports.
#pragma once

#include <set>
#include <string>
#include <vector>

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

// What a library's interface is made of.
struct ExportRules {
  std::set<std::string> plain;        // exactly these unmangled names
  std::vector<std::string> typed;     // these C++ names (demangled) at least
  std::vector<std::string> prefixes;  // and no C++ name that starts otherwise
};

// The ways in which the library holding `addressInLibrary` breaks `rules`,
// one text each: a plain name missing or extra, a typed name missing, a C++
// name outside the prefixes, anything of a detail or anonymous namespace.
// Empty when it keeps them.
std::vector<std::string> CheckExports(const void* addressInLibrary, const ExportRules& rules);

}  // namespace mapgrid::test
