// The archive writer: frames per 3 MiB chunk, the directory forms, the
// result codes, and the name list split in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/sample_data.h"
#include "testsupport/test_files.h"

namespace {

using mapgrid::test::ReadFile;
using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

// Packs small sets of files with Comp_ZipFiles and Comp_ZipGPSFiles and decodes the output with
// zlib directly, so the checks do not lean on the library's own decoder. The fixture's Zip writes
// to one output path in a temporary directory and leaves the reported byte count in total_.
// ReadArchive then cuts the output back into frames, which the tests compare with the data they
// stored. Calls within a test share that output path, so a later call works over what an earlier
// one left. kChunk has to equal the writer's private kChunkSize, as nothing ties the two together.
constexpr size_t kChunk = 3145728;

// The frames of an archive, each decoded with a raw inflater of its own;
// `ok` is false when the bytes are not frames laid end to end.
struct Archive {
  // Starts true, so an empty output reads as a good archive of no frames.
  bool ok = true;
  std::vector<std::string> frames;
  std::string Joined() const {
    std::string all;
    for (const std::string& frame : frames) all += frame;
    return all;
  }
};

// Frames record no length, so the start of the next one is found only by inflating the current one
// to its final block.
Archive ReadArchive(const std::string& bytes) {
  Archive archive;
  size_t at = 0;
  while (at < bytes.size() && archive.ok) {
    // Method 8; the writer zeroes the reserved bytes.
    if (bytes.compare(at, 6, std::string("\x08\0\0\0\0\0", 6)) != 0) {
      // A tail shorter than six bytes also compares unequal and ends here, which keeps the
      // additions of 6 below within the string.
      archive.ok = false;
      break;
    }
    z_stream stream{};
    // Negative window bits select a raw deflate stream, without zlib header or checksum.
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 6));
    // Offers all the bytes to the end of the archive, later frames included; inflate stops by
    // itself at this frame's final block.
    stream.avail_in = static_cast<uInt>(bytes.size() - at - 6);
    std::string out;
    int status = Z_OK;
    // A cut stream ends the loop too: once inflate can make no progress it returns Z_BUF_ERROR,
    // which is not Z_OK.
    while (status == Z_OK) {
      char piece[65536];
      stream.next_out = reinterpret_cast<Bytef*>(piece);
      stream.avail_out = sizeof piece;
      status = inflate(&stream, Z_NO_FLUSH);
      // avail_out is the unused room, so the difference is what this call produced. A full 3 MiB
      // chunk needs at least 48 pieces.
      out.append(piece, sizeof piece - stream.avail_out);
    }
    archive.ok = status == Z_STREAM_END;
    // What inflate left unread begins the next frame: with 100 bytes in all and 30 unread, it
    // starts at 70.
    at = bytes.size() - stream.avail_in;
    inflateEnd(&stream);
    // A damaged frame is added as well, with whatever it decoded to, so callers check `ok` before
    // trusting the frames.
    archive.frames.push_back(out);
  }
  return archive;
}

class ArchiveWriter : public ::testing::Test {
 protected:
  std::string Output() const { return dir_.File("out.arc"); }
  // Packs `names` from `directory` (default: the test's directory).
  int Zip(std::vector<std::string> names, const char* directory = nullptr) {
    std::vector<char*> pointers;
    // The names were taken by value, so these pointers lead to writable copies that stay in place
    // until the call returns.
    for (std::string& name : names) pointers.push_back(name.data());
    return Comp_ZipFiles(directory ? directory : dir_.path().c_str(), pointers.data(),
                         static_cast<int>(pointers.size()), Output().c_str(), &total_);
  }
  TempDir dir_;
  // Not a count these small outputs can give, so a later 0 shows that the writer set it.
  int total_ = -1;
};

TEST_F(ArchiveWriter, NothingToPackGivesAnEmptyOutput) {
  // Old content under the output's name shows that an empty result replaces it instead of leaving
  // it.
  WriteFile(Output(), "an earlier archive");
  EXPECT_EQ(Zip({}), 0);
  EXPECT_EQ(total_, 0);
  ASSERT_TRUE(mapgrid::test::PathExists(Output()));
  EXPECT_EQ(ReadFile(Output()), "");

  // No directory is needed when there is nothing to pack.
  EXPECT_EQ(Zip({}, nullptr), 0);
}

TEST_F(ArchiveWriter, SevenMebibytesGiveThreeFrames) {
  // 7340032 is 2 * 3145728 + 1048576, hence two full chunks and a last one of 1 MiB.
  const std::string data = SampleData(SampleKind::Mixed, 7340032);
  WriteFile(dir_.File("big.dat"), data);
  ASSERT_EQ(Zip({"big.dat"}), 0);

  const std::string bytes = ReadFile(Output());
  EXPECT_EQ(total_, static_cast<int>(bytes.size()));
  const Archive archive = ReadArchive(bytes);
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.frames.size(), 3u);
  EXPECT_EQ(archive.frames[0].size(), kChunk);
  EXPECT_EQ(archive.frames[1].size(), kChunk);
  EXPECT_EQ(archive.frames[2].size(), 1048576u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
  EXPECT_TRUE(archive.Joined() == data);
}

TEST_F(ArchiveWriter, FilesFollowInListOrderAndEmptyFilesAddNothing) {
  const std::string a = SampleData(SampleKind::Text, 5000, 1);
  // One byte over a chunk makes the smallest possible second frame.
  const std::string b = SampleData(SampleKind::Random, kChunk + 1, 2);  // does not compress
  WriteFile(dir_.File("a.dat"), a);
  WriteFile(dir_.File("empty.dat"), "");
  WriteFile(dir_.File("b.dat"), b);
  ASSERT_EQ(Zip({"b.dat", "empty.dat", "a.dat"}), 0);

  const std::string bytes = ReadFile(Output());
  EXPECT_EQ(total_, static_cast<int>(bytes.size()));
  const Archive archive = ReadArchive(bytes);
  ASSERT_TRUE(archive.ok);
  // Two frames from b.dat, none from empty.dat and one from a.dat; a chunk never spans two files.
  ASSERT_EQ(archive.frames.size(), 3u);
  EXPECT_TRUE(archive.frames[0] + archive.frames[1] == b);
  EXPECT_EQ(archive.frames[1].size(), 1u);
  EXPECT_TRUE(archive.frames[2] == a);

  // A file of length 0 is still a success: the packing loop does not run, and the empty output is
  // published.
  ASSERT_EQ(Zip({"empty.dat"}), 0);
  EXPECT_EQ(total_, 0);
  EXPECT_EQ(ReadFile(Output()), "");
}

TEST_F(ArchiveWriter, DirectoryWithOrWithoutTrailingSeparator) {
  const std::string data = SampleData(SampleKind::Records, 10000);
  ASSERT_EQ(::mkdir(dir_.File("maps").c_str(), 0755), 0);
  WriteFile(dir_.File("maps/a.dat"), data);
  // The writer adds '/' unless the directory already ends in one, giving maps/a.dat twice, then
  // maps\/a.dat and MAPS/a.dat. The last two rely on FileOpen accepting the backslash and the
  // other letter case.
  for (const std::string& directory :
       {dir_.File("maps"), dir_.File("maps/"), dir_.File("maps\\"), dir_.File("MAPS")}) {
    SCOPED_TRACE(directory);
    ASSERT_EQ(Zip({"a.dat"}, directory.c_str()), 0);
    const Archive archive = ReadArchive(ReadFile(Output()));
    ASSERT_TRUE(archive.ok);
    ASSERT_EQ(archive.frames.size(), 1u);
    EXPECT_TRUE(archive.frames[0] == data);
  }
}

TEST_F(ArchiveWriter, StopsAtAFileThatCannotBeOpened) {
  const std::string first = SampleData(SampleKind::Text, 20000, 1);
  WriteFile(dir_.File("one.dat"), first);
  WriteFile(dir_.File("three.dat"), "third");

  // The result is the 1-based position of the name that failed. The output is still published with
  // the frame of one.dat, and three.dat is not reached.
  ASSERT_EQ(Zip({"one.dat", "two.dat", "three.dat"}), 2);
  const std::string bytes = ReadFile(Output());
  EXPECT_EQ(total_, static_cast<int>(bytes.size()));
  const Archive archive = ReadArchive(bytes);
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.frames.size(), 1u);
  EXPECT_TRUE(archive.frames[0] == first);

  EXPECT_EQ(Zip({"two.dat", "one.dat"}), 1);
  EXPECT_EQ(Zip({"one.dat", "three.dat", "two.dat"}), 3);
}

TEST_F(ArchiveWriter, OutputAndDirectoryFailures) {
  WriteFile(dir_.File("a.dat"), "a");
  std::string name = "a.dat";
  char* names[] = {name.data()};
  int total = -1;
  // Called directly because Zip fixes the output path. Without a stream to write to, the call ends
  // before it looks at any name.
  EXPECT_EQ(Comp_ZipFiles(dir_.path().c_str(), names, 1, dir_.File("no/such/dir/out").c_str(),
                          &total),
            -1);
  // The total is cleared before the output is opened, so even this early failure reports 0 rather
  // than the old -1.
  EXPECT_EQ(total, 0);
  EXPECT_EQ(Comp_ZipFiles(nullptr, names, 1, Output().c_str(), &total), -1);

  // A write that fails only when the stream buffer is flushed is still a
  // failure of that file, not success.
  EXPECT_EQ(Comp_ZipFiles(dir_.path().c_str(), names, 1, "/dev/full", &total), 1);
}

TEST_F(ArchiveWriter, NameListIsSplitInPlace) {
  WriteFile(dir_.File("a"), "first file");
  WriteFile(dir_.File("b"), "second file");
  struct Case {
    const char* list;
    std::vector<std::string> frames;
    // Read as a C string, so it shows the list only up to the first terminator that the split
    // wrote.
    const char* textAfterwards;
  };
  const Case cases[] = {
      {",a,,b,", {"first file", "second file"}, ",a"},
      {"b,a", {"second file", "first file"}, "b"},
      {"a", {"first file"}, "a"},
      {",,,", {}, ",,,"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // An exact heap copy, so that a read past the terminator shows.
    std::vector<char> text(c.list, c.list + std::strlen(c.list) + 1);
    int total = -1;
    ASSERT_EQ(Comp_ZipGPSFiles(dir_.path().c_str(), text.data(), Output().c_str(), &total), 0);
    // Only a comma that ends a name becomes a terminator: in ",a,,b," the leading comma stays and
    // the one after 'a' is replaced, leaving ",a". A list of bare commas is unchanged.
    EXPECT_STREQ(text.data(), c.textAfterwards);
    const std::string bytes = ReadFile(Output());
    EXPECT_EQ(total, static_cast<int>(bytes.size()));
    const Archive archive = ReadArchive(bytes);
    EXPECT_TRUE(archive.ok);
    EXPECT_EQ(archive.frames, c.frames);
  }
}

}  // namespace
