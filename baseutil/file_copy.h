// File copy with progress and cancel.
//
// Copy results: 0 failed, 1 copied or skipped, 2 cancelled through the
// dialog (the target then holds what was copied so far).  The dialog may be
// null: then nothing is reported and nothing can cancel.  A dialog hears a
// step notification (CB_Dialog::Step) as chunks go by and is asked
// IsCancelled() after every chunk copied.
#pragma once

#include <cstdint>

#include "baseutil/cb_dialog.h"
#include "baseutil/export.h"

// Copy results.
enum eFileCopyResult : int32_t {
  eCopyFailed = 0,
  eCopyDone = 1,
  eCopyCancelled = 2,
};

// Chunk size of FileCopy.
constexpr int32_t FILE_COPY_CHUNK = 8192;

// Whether a copy of `source` to `target` must run.  *length (when `length`
// is not null) receives the source's length (0 when it cannot be opened).
// true when the target is missing; when it exists and `overwrite` is set or
// its length differs, it is deleted first and the result is true.  false
// (the target left alone) when it has the source's length and `overwrite`
// is not set.
MAPGRID_API bool FileCopyPreCheck(const char* source, const char* target, unsigned long* length, bool overwrite);

// Copies `source` to `target` in chunks of FILE_COPY_CHUNK bytes, after
// FileCopyPreCheck.  The dialog hears a step at every 100th chunk and one
// more at the end, also when the copy is skipped (the steps are then counted
// from the source's length).  0 when either file cannot be opened, a write
// falls short or the target cannot be completed on closing (a partial
// target stays); 2 when the dialog cancels after a chunk.
MAPGRID_API int32_t FileCopy(const char* source, const char* target, bool overwrite, CB_Dialog* dialog);

// FileCopy with chunks of `size` bytes in a buffer from custom_malloc, and a
// step after every chunk (copied or, when skipped, counted), without the
// extra step at the end.  0, touching no file, for a size of 0 or less.
MAPGRID_API int32_t FileCopySetBufSize(const char* source, const char* target, bool overwrite, int32_t size,
                                       CB_Dialog* dialog);
