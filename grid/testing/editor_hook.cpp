// A stand-in for the editor library, built only with the tests: it records
// every call of its hook so that a test can see which blocks the grid net
// showed it, and with which `fresh` flag.
#include <atomic>
#include <cstdint>

#include "grid/grid_header.h"

namespace {

constexpr int kMaxCalls = 1 << 16;
std::atomic<int> calls{0};
uint32_t codes[kMaxCalls];
int freshFlags[kMaxCalls];

}  // namespace

extern "C" __attribute__((visibility("default"))) void Edit_BuildGriddedVectors(GridHeaderData* block, int fresh) {
  const int n = calls.fetch_add(1);
  if (n < kMaxCalls) {
    codes[n] = block ? block->Code() : 0xFFFFFFFF;
    freshFlags[n] = fresh;
  }
}

// The number of calls so far; call i (i < the number) was made for grid
// codes[i] with freshFlags[i].
extern "C" __attribute__((visibility("default"))) int EditorHook_Calls(const uint32_t** codeList,
                                                                         const int** freshList) {
  *codeList = codes;
  *freshList = freshFlags;
  const int n = calls.load();
  return n < kMaxCalls ? n : kMaxCalls;
}
