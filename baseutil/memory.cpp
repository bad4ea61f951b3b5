// The shared allocator and its failure report.
#include "baseutil/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baseutil/file_access.h"
#include "baseutil/message_screen.h"
#include "baseutil/platform.h"

namespace {

// Set by the first logged failure: that one truncates MemCover.txt, any
// later one (there is none once the first has ended the process) appends.
std::atomic<bool> failureLogged{false};

[[noreturn]] void ReportFailure(unsigned size, const char* label) {
  const int access = failureLogged.exchange(true) ? eAppend : eWrite;
  const double kb = static_cast<uint32_t>(size) / 1024.0;

  // The log sits beside this library's file.  A path that would not fit the
  // working buffer is not cut: the line is skipped, as for a log that cannot
  // be opened.
  char path[MAX_PATH_LEN];
  std::string dir = Platform_ModuleDirectory(reinterpret_cast<const void*>(&custom_malloc));
  int n = std::snprintf(path, sizeof path, "%s\\MemCover.txt", dir.c_str());
  FILE* log = (n > 0 && n < MAX_PATH_LEN) ? FileOpen(path, access, eBinary) : nullptr;
  if (log) {
    char line[512];
    int len = std::snprintf(line, sizeof line, "%s  Alloc: %.2fKB\n", label ? label : "(null)", kb);
    if (len > 0) FileWrite(log, line, static_cast<unsigned>(std::min<int>(len, sizeof line - 1)));
  }
  FileClose(log);

  char text[128];
  std::snprintf(text, sizeof text, "Not enough memory! Alloc: %.2fKB", kb);
  MessageScreen(text, true, label, MB_STYLE_OK | MB_STYLE_EXCLAMATION);
  std::exit(-1);  // not reached: MessageScreen ends the process
}

}  // namespace

void* custom_malloc(unsigned size, const char* label, bool quiet) {
  void* block = std::malloc(size);
  if (block || size == 0 || quiet) return block;
  ReportFailure(size, label);
}

void* custom_realloc(void* block, unsigned size, const char* label, bool quiet) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* moved = std::realloc(block, size);
  if (moved || quiet) return moved;
  ReportFailure(size, label);
}

void custom_free(void* block) { std::free(block); }

char* custom_strdup(const char* text, const char* label) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (len >= UINT32_MAX) return nullptr;
  char* copy = static_cast<char*>(custom_malloc(static_cast<unsigned>(len + 1), label, false));
  if (copy) std::memcpy(copy, text, len + 1);
  return copy;
}
