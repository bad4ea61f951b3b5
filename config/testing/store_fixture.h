// Test fixture of the configuration store's tests: a fresh configuration
// directory for every test, with the process-wide tree emptied before and
// after.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "config/config.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SD_Config();
    SU_Config(Dir().c_str());
  }
  void TearDown() override { SD_Config(); }

  // The configuration directory, with its trailing separator.
  std::string Dir() const { return dir_.path() + "/"; }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Write(const std::string& name, const std::string& text) { WriteFile(Path(name), text); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }

  // The text value, or "<none>" when Config_GetStrVal finds none.
  static std::string Text(const char* path, const char* name) {
    char buf[256];
    return Config_GetStrVal(path, name, buf, sizeof buf) ? std::string(buf) : "<none>";
  }

  TempDir dir_;
};

// Runs `body` in a forked child and gives its exit status (-1 when it did
// not exit normally).  The child shares the test's files, not its memory.
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace mapgrid::test
