#include "testsupport/exported_symbols.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "baseutil/platform.h"

namespace mapgrid::test {

namespace {

// Instantiations of the standard library's templates keep the default
// visibility of their headers, and sanitizer builds export the type
// information of function types; neither belongs to a library's interface.
bool IsCompilerProvided(const std::string& name) {
  if (name.find("std::") != std::string::npos || name.find("__gnu_cxx::") != std::string::npos)
    return true;
  for (const char* prefix : {"typeinfo for ", "typeinfo name for "})
    if (name.rfind(prefix, 0) == 0 && name.find('(') != std::string::npos) return true;
  return false;
}

}  // namespace

ExportedSymbols ReadExportedSymbols(const std::string& path) {
  ExportedSymbols result;
  std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (name == "_init" || name == "_fini" || name == "_edata" || name == "_end" || name == "__bss_start")
      continue;
    if (name.rfind("_Z", 0) != 0) {
      result.plain.insert(name);
      continue;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string readable = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    if (!IsCompilerProvided(readable)) result.demangled.insert(readable);
  }
  result.ok = ::pclose(pipe) == 0;
  return result;
}

std::vector<std::string> CheckExports(const void* addressInLibrary, const ExportRules& rules) {
  const std::string library = Platform_ModulePath(addressInLibrary);
  const ExportedSymbols symbols = ReadExportedSymbols(library);
  if (!symbols.ok) return {"cannot read the symbols of " + library};

  std::vector<std::string> problems;
  for (const std::string& name : rules.plain)
    if (!symbols.plain.count(name)) problems.push_back("plain name not exported: " + name);
  for (const std::string& name : symbols.plain)
    if (!rules.plain.count(name)) problems.push_back("unexpected plain export: " + name);
  for (const std::string& name : rules.typed)
    if (!symbols.demangled.count(name)) problems.push_back("typed name not exported: " + name);
  for (const std::string& name : symbols.demangled) {
    bool known = false;
    for (const std::string& prefix : rules.prefixes) known = known || name.rfind(prefix, 0) == 0;
    if (!known || name.find("detail::") != std::string::npos || name.find("(anonymous") != std::string::npos)
      problems.push_back("unexpected export: " + name);
  }
  return problems;
}

}  // namespace mapgrid::test
