// Frames against an independent raw deflate peer (Python's zlib module,
// driven through compress/testdata/zlib_peer.py): streams the peer makes
// decode with Comp_UnCompress, and frames this library writes inflate in the
// peer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/frames.h"
#include "compress/testing/sample_data.h"
#include "testsupport/test_files.h"

namespace {

using mapgrid::test::CompressToFrame;
using mapgrid::test::DecodeInPlace;
using mapgrid::test::DecodeSeparately;
using mapgrid::test::ReadFile;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

// python3 as found on PATH; empty when there is none.
std::string FindPython() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  // An empty PATH entry stands for the current directory, hence the "." below.
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/python3";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs the peer script with `args` (no shell in between); true when it
// exits with status 0.
bool RunPeer(const std::string& python, const std::vector<std::string>& args) {
  std::vector<std::string> all = {python, MAPGRID_SOURCE_DIR "/compress/testdata/zlib_peer.py"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so that vector must not change from here until execv
  // has run.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // execv returns only when it fails. The child then leaves through _exit, which skips the exit
  // handlers and stream buffers inherited from the test process, and its status 127 makes RunPeer
  // return false.
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  // A peer ended by a signal has no exit status and counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Looks for python3 before each test. A failure or skip in SetUp keeps the test body from running,
// so the bodies can use python_ without checking it.
class ZlibPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = FindPython();
    // ./test.sh (and so CI) installs python3 and sets MAPGRID_REQUIRE_PEERS:
    // there a missing peer is a failure, not a reason to skip.
    if (python_.empty() && std::getenv("MAPGRID_REQUIRE_PEERS"))
      FAIL() << "python3 is not on PATH, and MAPGRID_REQUIRE_PEERS asks for every peer";
    if (python_.empty()) GTEST_SKIP() << "python3 is not on PATH: the peer cannot run";
  }
  std::string python_;
  TempDir dir_;
};

// A line end at the very end of the text adds no empty last line, so the size of the result is the
// number of names listed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The peer compresses one input file into many raw streams and lists their name suffixes in
// prefix.list. Each stream gets a frame header here and is then decoded twice, into a separate
// buffer and in place.
TEST_F(ZlibPeer, ItsStreamsDecodeAtEveryLevelAndStrategy) {
  // The length 6 is passed explicitly because the constructor would otherwise stop at the first
  // zero byte. The method stands in the first two bytes, low byte first.
  const std::string header("\x08\0\0\0\0\0", 6);
  for (SampleKind kind : {SampleKind::Mixed, SampleKind::Text}) {
    const std::string data = SampleData(kind, 150000);
    const std::string prefix = dir_.File(SampleName(kind));
    WriteFile(prefix + ".in", data);
    ASSERT_TRUE(RunPeer(python_, {"deflate", prefix + ".in", prefix}));

    const std::vector<std::string> names = Lines(ReadFile(prefix + ".list"));
    // Without this check an empty or shortened list would let the loop pass with little or nothing
    // decoded.
    ASSERT_EQ(names.size(), 60u);
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(SampleName(kind)) + " " + name);
      const std::string frame = header + ReadFile(prefix + name + ".raw");
      const auto separate = DecodeSeparately(frame, data.size());
      EXPECT_EQ(separate.result, 0);
      EXPECT_TRUE(separate.out == data);
      // One buffer holds first the frame and then the data, so it takes the larger of the two
      // sizes. When the frame is the larger, bytes follow the data, and only the first data.size()
      // bytes are compared.
      const size_t bufferLen = frame.size() > data.size() ? frame.size() : data.size();
      const auto inPlace = DecodeInPlace(frame, bufferLen);
      EXPECT_EQ(inPlace.result, 0);
      EXPECT_TRUE(inPlace.out.substr(0, data.size()) == data);
    }
  }
}

// The 15 frames (five kinds, three sizes) are joined with nothing between them, so the peer must
// find where each one ends. The empty input still makes a frame and a "0" line.
TEST_F(ZlibPeer, InflatesFramesOfCompCompress) {
  std::string frames, expected, lengths;
  for (SampleKind kind : {SampleKind::Random, SampleKind::Repetitive, SampleKind::Mixed,
                          SampleKind::Records, SampleKind::Text}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{40000}}) {
      const std::string data = SampleData(kind, size);
      frames += CompressToFrame(data);
      expected += data;
      lengths += std::to_string(size) + "\n";
    }
  }
  WriteFile(dir_.File("frames"), frames);
  ASSERT_TRUE(RunPeer(python_, {"frames", dir_.File("frames"), dir_.File("decoded")}));
  EXPECT_TRUE(ReadFile(dir_.File("decoded")) == expected);
  // The joined output alone would not show data credited to the wrong frame; the length of each
  // frame does.
  EXPECT_EQ(ReadFile(dir_.File("decoded.lengths")), lengths);
}

// The big file is 12345 bytes longer than 3145728 and comes out as two frames, split at that size.
// The small file starts a frame of its own instead of filling up the second, which gives the three
// lengths expected below.
TEST_F(ZlibPeer, InflatesAnArchive) {
  const std::string big = SampleData(SampleKind::Records, 3145728 + 12345);
  const std::string small = SampleData(SampleKind::Text, 777);
  WriteFile(dir_.File("big.dat"), big);
  WriteFile(dir_.File("small.dat"), small);
  char list[] = "big.dat,small.dat";
  int total = -1;
  ASSERT_EQ(Comp_ZipGPSFiles(dir_.path().c_str(), list, dir_.File("out.arc").c_str(), &total), 0);

  ASSERT_TRUE(RunPeer(python_, {"frames", dir_.File("out.arc"), dir_.File("decoded")}));
  EXPECT_TRUE(ReadFile(dir_.File("decoded")) == big + small);
  EXPECT_EQ(ReadFile(dir_.File("decoded.lengths")), "3145728\n12345\n777\n");
}

}  // namespace
