#include "baseutil/file_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "baseutil/file_access.h"
#include "testsupport/test_files.h"

using mapgrid::test::PathExists;
using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

// What a copy told its dialog.  The callback is a plain function, so the
// record is process-wide; each test starts it afresh.
struct DialogRecord {
  int steps = 0;
  int queries = 0;
  int cancelAtQuery = 0;  // 0: never cancel
};
DialogRecord record;

int Callback(unsigned int code, int, char*) {
  if (code == CB_Dialog::kStep) ++record.steps;
  if (code == CB_Dialog::kIsCancelled) {
    ++record.queries;
    return record.cancelAtQuery != 0 && record.queries >= record.cancelAtQuery ? 1 : 0;
  }
  return 0;
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { record = DialogRecord(); }
  std::string Source(size_t n) {
    WriteFile(dir.File("src.bin"), Pattern(n));
    return dir.File("src.bin");
  }
  TempDir dir;
  CB_Dialog dialog{Callback};
};

TEST_F(FileCopyTest, StepsAndChunks) {
  struct Case {
    size_t bytes;
    int32_t chunk;  // 0: FileCopy
    int steps;
    int queries;
  };
  for (const Case& c : std::vector<Case>{
           {20000, 0, 1, 3},     // 8192, 8192, 3616: only the final step
           {819200, 0, 2, 100},  // the 100th chunk, then the final step
           {819201, 0, 2, 101},
           {0, 0, 1, 0},
           {10000, 4096, 3, 3},  // one step per chunk, none at the end
           {8192, 4096, 2, 2},
           {0, 4096, 0, 0},
       }) {
    record = DialogRecord();
    const std::string src = Source(c.bytes), dst = dir.File("dst.bin");
    FileErase(dst.c_str());
    const int32_t result = c.chunk ? FileCopySetBufSize(src.c_str(), dst.c_str(), false, c.chunk, &dialog)
                                   : FileCopy(src.c_str(), dst.c_str(), false, &dialog);
    EXPECT_EQ(result, eCopyDone) << c.bytes << "/" << c.chunk;
    EXPECT_EQ(record.steps, c.steps) << c.bytes << "/" << c.chunk;
    EXPECT_EQ(record.queries, c.queries) << c.bytes << "/" << c.chunk;
    EXPECT_EQ(ReadFile(dst), Pattern(c.bytes));
  }
  // Without a dialog the copy is the same.
  const std::string src = Source(20000);
  EXPECT_EQ(FileCopy(src.c_str(), dir.File("quiet.bin").c_str(), false, nullptr), eCopyDone);
  EXPECT_EQ(ReadFile(dir.File("quiet.bin")), Pattern(20000));
}

TEST_F(FileCopyTest, CancelAfterTheFirstChunkKeepsWhatWasCopied) {
  record.cancelAtQuery = 1;
  const std::string src = Source(20000), dst = dir.File("dst.bin");
  EXPECT_EQ(FileCopy(src.c_str(), dst.c_str(), false, &dialog), eCopyCancelled);
  EXPECT_EQ(ReadFile(dst), Pattern(8192));
  EXPECT_EQ(record.steps, 0);

  record = DialogRecord();
  record.cancelAtQuery = 2;
  EXPECT_EQ(FileCopySetBufSize(src.c_str(), dst.c_str(), true, 1000, &dialog), eCopyCancelled);
  EXPECT_EQ(ReadFile(dst), Pattern(2000));
  EXPECT_EQ(record.steps, 2);
}

TEST_F(FileCopyTest, TargetOfTheSameLengthIsSkippedUnlessOverwritten) {
  const std::string src = Source(20000), dst = dir.File("dst.bin");
  const std::string other(20000, 'z');
  WriteFile(dst, other);

  EXPECT_EQ(FileCopy(src.c_str(), dst.c_str(), false, &dialog), eCopyDone);
  EXPECT_EQ(ReadFile(dst), other);
  EXPECT_EQ(record.steps, 1);  // 3 chunks counted: no 100th, then the final step
  EXPECT_EQ(record.queries, 0);

  record = DialogRecord();
  Source(10000);
  WriteFile(dst, std::string(10000, 'z'));
  EXPECT_EQ(FileCopySetBufSize(src.c_str(), dst.c_str(), false, 4096, &dialog), eCopyDone);
  EXPECT_EQ(record.steps, 3);  // one per counted chunk
  EXPECT_EQ(ReadFile(dst), std::string(10000, 'z'));

  EXPECT_EQ(FileCopy(src.c_str(), dst.c_str(), true, nullptr), eCopyDone);
  EXPECT_EQ(ReadFile(dst), Pattern(10000));

  // A target of another length is replaced without overwrite.
  WriteFile(dst, "short");
  EXPECT_EQ(FileCopy(src.c_str(), dst.c_str(), false, nullptr), eCopyDone);
  EXPECT_EQ(ReadFile(dst), Pattern(10000));
}

TEST_F(FileCopyTest, PreCheck) {
  const std::string src = Source(300), dst = dir.File("dst.bin");
  unsigned long length = 7;
  EXPECT_TRUE(FileCopyPreCheck(src.c_str(), dst.c_str(), &length, false));
  EXPECT_EQ(length, 300u);
  WriteFile(dst, std::string(300, 'a'));
  EXPECT_FALSE(FileCopyPreCheck(src.c_str(), dst.c_str(), &length, false));
  EXPECT_TRUE(PathExists(dst));
  EXPECT_TRUE(FileCopyPreCheck(src.c_str(), dst.c_str(), &length, true));
  EXPECT_FALSE(PathExists(dst));  // deleted before any copying
  WriteFile(dst, "x");
  EXPECT_TRUE(FileCopyPreCheck(src.c_str(), dst.c_str(), nullptr, false));
  EXPECT_FALSE(PathExists(dst));
  EXPECT_TRUE(FileCopyPreCheck(dir.File("none").c_str(), dst.c_str(), &length, false));
  EXPECT_EQ(length, 0u);
}

TEST_F(FileCopyTest, Failures) {
  const std::string src = Source(100), dst = dir.File("dst.bin");
  // Missing source: measures 0 bytes, so an empty target counts as a copy.
  EXPECT_EQ(FileCopy(dir.File("none").c_str(), dst.c_str(), false, &dialog), eCopyFailed);
  EXPECT_FALSE(PathExists(dst));
  WriteFile(dst, "");
  EXPECT_EQ(FileCopy(dir.File("none").c_str(), dst.c_str(), false, nullptr), eCopyDone);

  // A target that cannot be opened; the pre-check has deleted nothing.
  EXPECT_EQ(FileCopy(src.c_str(), dir.File("no/dir/dst.bin").c_str(), false, nullptr), eCopyFailed);

  // A chunk of no bytes would copy nothing: refused before any file is
  // touched.
  WriteFile(dst, "keep");
  EXPECT_EQ(FileCopySetBufSize(src.c_str(), dst.c_str(), true, 0, &dialog), eCopyFailed);
  EXPECT_EQ(FileCopySetBufSize(src.c_str(), dst.c_str(), true, -5, &dialog), eCopyFailed);
  EXPECT_EQ(ReadFile(dst), "keep");
  EXPECT_EQ(record.steps, 0);
}

TEST_F(FileCopyTest, ReadErrorIsAFailure) {
  // Reading the process's own memory file at offset 0 fails with EIO.
  EXPECT_EQ(FileCopy("/proc/self/mem", dir.File("mem.bin").c_str(), false, nullptr), eCopyFailed);
}

// The result of a copy made in a child process whose file size limit is
// `limit` bytes; -1 when the child did not end normally.
int CopyUnderSizeLimit(const std::string& src, const std::string& dst, rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::_exit(static_cast<int>(FileCopy(src.c_str(), dst.c_str(), false, nullptr)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FileCopyTest, ShortWriteAndIncompleteCloseAreFailures) {
  const std::string dst = dir.File("dst.bin");
  // The second chunk's write falls short.
  std::string src = Source(20000);
  EXPECT_EQ(CopyUnderSizeLimit(src, dst, 10000), eCopyFailed);
  EXPECT_EQ(ReadFile(dst).size(), 10000u);
  // The last 100 bytes wait in the stream's buffer and fail only on closing.
  FileErase(dst.c_str());
  src = Source(8292);
  EXPECT_EQ(CopyUnderSizeLimit(src, dst, 8200), eCopyFailed);
  EXPECT_EQ(ReadFile(dst).size(), 8200u);
  // The same copy with room for it succeeds.
  EXPECT_EQ(CopyUnderSizeLimit(src, dst, 10000), eCopyDone);
  EXPECT_EQ(ReadFile(dst), Pattern(8292));
}

}  // namespace
