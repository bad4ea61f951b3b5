// An archive write (Comp_ZipFiles) under every fault point: each run
// succeeds or reports the failure, and the output is then exactly the old
// one, exactly the new one, or, when a listed file could not be opened,
// exactly the frames of the files before it (the output the format gives
// that failure); a failed run leaves no temporary file behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress/testing/sample_data.h"
#include "faults/fault_sweep.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {
namespace {

const char kOld[] = "an older archive";

class ArchiveWriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // Over one 3 MiB chunk, so that a file of several frames is swept too.
    WriteFile(dir_.File("a.dat"), SampleData(SampleKind::Repetitive, 3 * 1024 * 1024 + 20000));
    WriteFile(dir_.File("b.dat"), SampleData(SampleKind::Text, 9000));
    WriteFile(dir_.File("c.dat"), SampleData(SampleKind::Random, 3000));
    // The output of the first i files, without faults; the last is the new
    // output.
    for (int i = 0; i <= kCount; ++i) {
      Restore();
      ASSERT_EQ(Zip(i), 0);
      outputs_.push_back(ReadFile(Output()));
    }
  }

  std::string Output() const { return dir_.File("out.zip"); }
  void Restore() const {
    WriteFile(Output(), kOld);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename();
      if (name != "out.zip" && name.size() != 5) std::filesystem::remove(e.path());  // leftovers
    }
  }
  int Zip(int count) const {
    char a[] = "a.dat", b[] = "b.dat", c[] = "c.dat";
    char* names[] = {a, b, c};
    int total = -1;
    return Comp_ZipFiles(dir_.path().c_str(), names, count, Output().c_str(), &total);
  }
  int Files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  static constexpr int kCount = 3;
  TempDir dir_;
  std::vector<std::string> outputs_;
};

TEST_F(ArchiveWriteFaults, OutputIsOldOrNewAtEveryFaultPoint) {
  const auto prepare = [&] { Restore(); };
  int result = 0;
  const auto zip = [&] {
    result = Zip(kCount);
    return result == 0;
  };
  const uint64_t points = CountFaultPoints(prepare, [&] { zip(); });
  ASSERT_GT(points, 0u);
  int failures = 0;
  for (uint64_t n = 1; n <= points; ++n) {
    const FaultRun failed = FailAt(n, prepare, zip);
    const std::string after = ReadFile(Output());
    if (failed.succeeded) {
      EXPECT_EQ(after, outputs_[kCount]) << "point " << n << " (" << failed.point << ") failing";
    } else {
      ++failures;
      // Result i + 1 after the i-th file could not be opened: the frames of
      // the files before it.  Any other failure: the old output.
      const bool inputMissing = failed.point == "open" && result >= 1 && result <= kCount && after != kOld;
      EXPECT_EQ(after, inputMissing ? outputs_[result - 1] : std::string(kOld))
          << "point " << n << " (" << failed.point << ") failing, result " << result;
    }
    EXPECT_EQ(Files(), kCount + 1) << "point " << n << " (" << failed.point << "): a file left behind";

    const FaultRun died = DieAt(n, prepare, zip);
    const std::string left = ReadFile(Output());
    EXPECT_TRUE(left == kOld || left == outputs_[kCount]) << "point " << n << ": process ended there";
    if (!died.died && died.succeeded) {
      EXPECT_EQ(left, outputs_[kCount]) << "point " << n;
    }
  }
  std::printf("archive write: %llu fault points, each failed and ended at; %d reported a failure\n",
              static_cast<unsigned long long>(points), failures);
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace mapgrid::test
