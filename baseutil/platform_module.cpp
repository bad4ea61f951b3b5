// Loaded library files: their paths and the dynamic library calls.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <strings.h>

#include <cstring>
#include <string>

#include "baseutil/platform.h"

namespace {

thread_local std::string lastLibraryError;

void RememberLibraryError() {
  const char* text = ::dlerror();
  lastLibraryError = text ? text : "";
}

}  // namespace

std::string Platform_ModulePath(const void* address) {
  Dl_info info{};
  if (address && ::dladdr(address, &info) && info.dli_fname && *info.dli_fname) {
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real)) return real;
    return info.dli_fname;
  }
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  return std::string(exe, static_cast<size_t>(n));
}

std::string Platform_ModuleDirectory(const void* address) {
  std::string path = Platform_ModulePath(address);
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Platform_LibraryFileName(const char* dllName) {
  std::string name = dllName ? dllName : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
    name.resize(name.size() - 4);
  return "libmapgrid-" + name + ".so";
}

void* Platform_LoadLibrary(const char* dllName) {
  if (!dllName || !*dllName) {
    lastLibraryError = "no library name";
    return nullptr;
  }
  void* library = ::dlopen(Platform_LibraryFileName(dllName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) RememberLibraryError();
  return library;
}

void* Platform_FindEntry(void* library, const char* name) {
  if (!library || !name) return nullptr;
  ::dlerror();
  void* entry = ::dlsym(library, name);
  if (!entry) RememberLibraryError();
  return entry;
}

void Platform_FreeLibrary(void* library) {
  if (library && ::dlclose(library) != 0) RememberLibraryError();
}

std::string Platform_LastLibraryError() { return lastLibraryError; }
