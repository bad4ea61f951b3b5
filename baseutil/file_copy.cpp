// File copy with progress and cancel.
#include "baseutil/file_copy.h"

#include <cstdio>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"

namespace {

// How a copy talks to its dialog: FileCopy groups its steps by 100 chunks
// and adds one at the end; FileCopySetBufSize steps once per chunk.
enum class Steps { kGrouped, kEveryChunk };

constexpr unsigned long kStepGroup = 100;

void StepForChunk(CB_Dialog* dialog, Steps steps, unsigned long chunk) {
  if (steps == Steps::kEveryChunk || chunk % kStepGroup == 0) dialog->Step();
}

int32_t Copy(const char* source, const char* target, bool overwrite, char* buffer, unsigned chunk, Steps steps,
             CB_Dialog* dialog) {
  unsigned long length = 0;
  if (!FileCopyPreCheck(source, target, &length, overwrite)) {
    if (dialog) {
      const unsigned long chunks = (length + chunk - 1) / chunk;
      for (unsigned long c = 1; c <= chunks; ++c) StepForChunk(dialog, steps, c);
      if (steps == Steps::kGrouped) dialog->Step();
    }
    return eCopyDone;
  }

  FILE* in = FileOpen(source, eRead, eBinary);
  if (!in) return eCopyFailed;
  FILE* out = FileOpen(target, eWrite, eBinary);
  if (!out) {
    FileClose(in);
    return eCopyFailed;
  }

  int32_t result = eCopyDone;
  unsigned long chunks = 0;
  for (int n = FileRead(in, buffer, chunk, 1); n != 0; n = FileRead(in, buffer, chunk, 1)) {
    if (FileWrite(out, buffer, static_cast<unsigned>(n)) != n) {
      result = eCopyFailed;
      break;
    }
    if (dialog) {
      StepForChunk(dialog, steps, ++chunks);
      if (dialog->IsCancelled()) {
        result = eCopyCancelled;
        break;
      }
    }
  }
  // A read error ends the loop as the end of the file does; it is a failure.
  if (result == eCopyDone && std::ferror(in)) result = eCopyFailed;
  if (result == eCopyDone && dialog && steps == Steps::kGrouped) dialog->Step();

  FileClose(in);
  // Buffered bytes reach the file only here: a target that cannot be
  // completed is a failed copy.
  if (!FileClose(out) && result == eCopyDone) result = eCopyFailed;
  return result;
}

}  // namespace

bool FileCopyPreCheck(const char* source, const char* target, unsigned long* length, bool overwrite) {
  const long sourceLength = FileLength(source);
  if (length) *length = sourceLength > 0 ? static_cast<unsigned long>(sourceLength) : 0;
  if (!FileExists(target)) return true;
  if (overwrite || FileLength(target) != sourceLength) {
    FileErase(target);
    return true;
  }
  return false;
}

int32_t FileCopy(const char* source, const char* target, bool overwrite, CB_Dialog* dialog) {
  char buffer[FILE_COPY_CHUNK];
  return Copy(source, target, overwrite, buffer, sizeof buffer, Steps::kGrouped, dialog);
}

int32_t FileCopySetBufSize(const char* source, const char* target, bool overwrite, int32_t size,
                           CB_Dialog* dialog) {
  // A chunk of no bytes would copy nothing and call it done.
  if (size <= 0) return eCopyFailed;
  char* buffer = static_cast<char*>(custom_malloc(static_cast<unsigned>(size), nullptr, false));
  if (!buffer) return eCopyFailed;
  const int32_t result = Copy(source, target, overwrite, buffer, static_cast<unsigned>(size), Steps::kEveryChunk, dialog);
  custom_free(buffer);
  return result;
}
