// Saves that fail or are interrupted never lose or truncate a file, and
// concurrent changes to one file all reach the disk.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/testing/store_fixture.h"

namespace mapgrid::test {
namespace {

constexpr int kValues = 800;

std::string ValueName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "v%04d", i);
  return name;
}

// The file Big.cfg as the store writes it when "gen" holds `gen` and every
// other value 200 times `letter`.
std::string BigFile(char letter, char gen = 0) {
  std::string out = "[Sec]\n\"gen\"=\"" + std::string(1, gen ? gen : letter) + "\"\n";
  for (int i = 0; i < kValues; ++i)
    out += "\"" + ValueName(i) + "\"=\"" + std::string(200, letter) + "\"\n";
  return out + "\n";
}

// Sets every value of Big\Sec to `letter` in memory, then saves the file
// once through Config_SetStrVal.
int SaveBig(char letter) {
  KeyRoot* sec = Config_FindRoot("Big\\Sec");
  if (!sec) return 0;
  const std::string text(200, letter);
  for (int i = 0; i < kValues; ++i) sec->AddString(ValueName(i).c_str(), text.c_str());
  return Config_SetStrVal("Big\\Sec", "gen", std::string(1, letter).c_str());
}

// Saves Big.cfg with "gen" set to `letter`, the other values unchanged.
int SaveGeneration(char letter) {
  return Config_SetStrVal("Big\\Sec", "gen", std::string(1, letter).c_str());
}

bool HasTemporaryFiles(const std::string& dir) {
  bool found = false;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name).find(".tmp") != std::string::npos) found = true;
    ::closedir(d);
  }
  return found;
}

using ConfigSaveTest = StoreTest;

// A disk that fills up mid-save, simulated by a file size limit in a child.
TEST_F(ConfigSaveTest, FailedWriteKeepsTheOldFileAndTheChangeInMemory) {
  Write("Big.cfg", BigFile('O'));
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    int failures = 0;
    if (SaveBig('N') != 0) failures |= 1;                           // reports the failure
    if (Text("Big\\Sec", "gen") != "N") failures |= 2;              // kept in memory
    TRegUtil reg("Big", false, false);
    if (reg.SetStrValue("Sec", "gen", "M")) failures |= 4;          // so does TRegUtil
    if (Config_WriteKey(Config_FindRoot("Big"), nullptr) != -1) failures |= 8;
    return failures;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read("Big.cfg"), BigFile('O'));
  EXPECT_FALSE(HasTemporaryFiles(dir_.path()));
  // Nothing about the limit survives the child: a save works again.
  ASSERT_NE(Config_FindRoot("Big\\Sec"), nullptr);
  EXPECT_EQ(SaveBig('P'), 1);
  EXPECT_EQ(Read("Big.cfg"), BigFile('P'));
}

// A process killed at random moments while it saves over and over: the file
// is always one complete version.
TEST_F(ConfigSaveTest, KilledWhileSavingLeavesACompleteFile) {
  Write("Big.cfg", BigFile('A'));
  const std::string letters = "ABCDEFGH";
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay(0, 4000);
  for (int round = 0; round < 25; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      SD_Config();
      for (size_t i = 0;; ++i) {
        if (!SaveGeneration(letters[i % letters.size()])) ::_exit(1);
        if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(2);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not save";
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";

    const std::string file = Read("Big.cfg");
    bool complete = false;
    for (char letter : letters) complete = complete || file == BigFile('A', letter);
    ASSERT_TRUE(complete) << "round " << round << ": " << file.size() << " bytes";
  }
}

TEST_F(ConfigSaveTest, TwoThreadsSettingValuesInOneFileBothReachTheDisk) {
  constexpr int kEach = 150;
  auto setter = [](char prefix) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(Config_SetIntVal("Shared\\Sec", name.c_str(), i), 1);
    }
  };
  std::thread a(setter, 'a');
  std::thread b(setter, 'b');
  a.join();
  b.join();
  SD_Config();  // read back from the disk
  for (char prefix : {'a', 'b'})
    for (int i = 0; i < kEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      int n = -1;
      ASSERT_EQ(Config_GetIntVal("Shared\\Sec", name.c_str(), &n), 1) << name;
      EXPECT_EQ(n, i);
    }
}

}  // namespace
}  // namespace mapgrid::test
