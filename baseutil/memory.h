// The allocator every library of mapgrid takes its heap blocks from.
//
// A block from custom_malloc, custom_realloc or custom_strdup may cross
// library boundaries and is always released with custom_free.  When an
// allocation that is not quiet fails, one line goes to MemCover.txt beside
// the baseutil library file, "Not enough memory! Alloc: <KB>KB" is shown
// through MessageScreen under the allocation's label, and the process ends
// with status -1 (255).
#pragma once

#include <memory>

#include "baseutil/export.h"

// A new block of `size` bytes (contents undefined).  Returns null for a
// failed quiet allocation; what the C library gives for size 0.
MAPGRID_C void* custom_malloc(unsigned size, const char* label, bool quiet);

// Resizes `block` (null allocates anew); size 0 releases it and gives null.
MAPGRID_C void* custom_realloc(void* block, unsigned size, const char* label, bool quiet);

// Releases a block; null does nothing.
MAPGRID_C void custom_free(void* block);

// A new block holding a copy of `text` and its terminator; null for null.
MAPGRID_C char* custom_strdup(const char* text, const char* label);

// Owner of a heap block: custom_free when it goes.  HeapBlock<T> holds a
// T* (a block of any number of T).
struct CustomFree {
  void operator()(void* block) const { custom_free(block); }
};
template <typename T>
using HeapBlock = std::unique_ptr<T, CustomFree>;
