// Runs a piece of a test in a fresh child process, for code with
// process-wide state that is set up once (the grid module, the
// configuration store's directory).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace mapgrid::test {

// Runs `body` in a fresh child (a death test that must exit with 0): the
// test fails with the text that body returns, unless that is empty.
inline void InFreshProcess(const std::function<std::string()>& body) {
  EXPECT_EXIT(
      {
        const std::string failure = body();
        if (!failure.empty()) {
          std::fprintf(stderr, "%s\n", failure.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace mapgrid::test
