#include "baseutil/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "baseutil/platform.h"
#include "testsupport/test_files.h"

using mapgrid::test::ReadFile;
using mapgrid::test::WholeLine;

#if defined(__SANITIZE_ADDRESS__)
#define MAPGRID_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAPGRID_ASAN 1
#endif
#endif

namespace {

TEST(Allocator, BlocksAndTheirEdges) {
  void* zero = custom_malloc(0, nullptr, false);  // whatever malloc(0) gives; no report
  custom_free(zero);

  char* block = static_cast<char*>(custom_realloc(nullptr, 16, "grow", false));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(custom_realloc(block, 4096, "grow", false));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
  EXPECT_EQ(custom_realloc(block, 0, "grow", false), nullptr);  // released

  custom_free(nullptr);
  EXPECT_EQ(custom_strdup(nullptr, "dup"), nullptr);
  char* empty = custom_strdup("", "dup");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  custom_free(empty);
  char* copy = custom_strdup("grid.cfg", "dup");
  EXPECT_STREQ(copy, "grid.cfg");
  custom_free(copy);
}

#ifndef MAPGRID_ASAN
std::string MemCoverPath() {
  return Platform_ModuleDirectory(reinterpret_cast<const void*>(&custom_malloc)) + "MemCover.txt";
}

// Lets the process grow by a little more than it has now, so that a 1 MiB
// block cannot be had while the small allocations of the report can.
void LowerAddressSpaceLimit() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long vmSizeKb = 0;
  while (status >> key)
    if (key == "VmSize:") {
      status >> vmSizeKb;
      break;
    }
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(vmSizeKb + 512) * 1024;
  if (vmSizeKb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(100);
}

TEST(AllocatorDeath, RealFailureLogsShowsAndExits) {
  std::remove(MemCoverPath().c_str());
  EXPECT_EXIT(
      {
        LowerAddressSpaceLimit();
        custom_malloc(1048576, "GetCGD: insufficient memory", false);
      },
      ::testing::ExitedWithCode(255),
      WholeLine("GetCGD: insufficient memory: Not enough memory! Alloc: 1024.00KB"));
  EXPECT_EQ(ReadFile(MemCoverPath()), "GetCGD: insufficient memory  Alloc: 1024.00KB\n");

  // A null label prints as (null) and leaves the caption to the default; the
  // log of the new process replaces the old one.
  EXPECT_EXIT(
      {
        LowerAddressSpaceLimit();
        custom_realloc(nullptr, 1048576, nullptr, false);
      },
      ::testing::ExitedWithCode(255), WholeLine("Error: Not enough memory! Alloc: 1024.00KB"));
  EXPECT_EQ(ReadFile(MemCoverPath()), "(null)  Alloc: 1024.00KB\n");

  // A quiet failure gives null and reports nothing.  (One test for all three:
  // they share the log file.)
  std::remove(MemCoverPath().c_str());
  EXPECT_EXIT(
      {
        LowerAddressSpaceLimit();
        std::exit(custom_malloc(1048576, "quiet", true) == nullptr ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
  EXPECT_FALSE(mapgrid::test::PathExists(MemCoverPath()));
}
#endif

}  // namespace
