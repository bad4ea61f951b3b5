// The partial area's log: what is appended is found again by the next run,
// also after a record torn by a kill; another version of a data file
// discards it; other selections' areas go; Remove deletes it; what was
// planted at its predictable name is never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "remote/internal/partial_store.h"
#include "testsupport/test_files.h"

namespace mapgrid::remote::detail {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string ReadKept(PartialStore& store, const std::string& name, uint64_t version, uint64_t offset,
                     uint64_t length) {
  std::string out(length, '\0');
  if (!store.Read(name, version, offset, length, offset, static_cast<uint32_t>(length),
                  reinterpret_cast<unsigned char*>(out.data())))
    return "<unreadable>";
  return out;
}

TEST(PartialStore, KeptRangesOutliveTheRunAndATornRecord) {
  TempDir dir;
  const std::string area = PartialAreaName("http://h/db/", "all:36");
  EXPECT_EQ(area.rfind(".mapgrid-partial-", 0), 0u);
  EXPECT_EQ(area.size(), std::string(".mapgrid-partial-").size() + 16);
  EXPECT_NE(area, PartialAreaName("http://h/db/", "all:37"));
  {
    PartialStore store(dir.path(), area);
    ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
    store.Append("40000000.cgd", 7, 1000, 5, Bytes("hello"));
    store.Append("40000000.cgd", 7, 2000, 3, Bytes("abc"));
    EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 2000, 3), "abc");
  }
  // A run killed while appending leaves a torn record; the next one appends
  // after it.
  const std::string path = dir.File(area);
  const std::string whole = ReadFile(path);
  WriteFile(path, whole + whole.substr(0, 45));
  {
    PartialStore store(dir.path(), area);
    ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
    EXPECT_EQ(store.KeptBytes(), 8u);
    store.Append("40000000.cgd", 7, 3000, 4, Bytes("wxyz"));
  }
  // A damaged byte in a record's data loses that record only.
  std::string damaged = ReadFile(path);
  damaged[40 + 12 + 1] ^= 1;  // the first record's bytes
  WriteFile(path, damaged);
  PartialStore store(dir.path(), area);
  ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
  EXPECT_FALSE(store.Has("40000000.cgd", 7, 1000, 5));
  EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 2000, 3), "abc");
  EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 3000, 4), "wxyz");
  EXPECT_FALSE(store.Has("40000000.cgd", 7, 3000, 3));  // ranges are kept as planned, not in part
  unsigned char c;
  EXPECT_FALSE(store.Read("40000000.cgd", 7, 3000, 4, 3003, 2, &c));  // past the range
}

// The ranges of one answer go in one write: each is a record of its own
// (empty ones and ranges kept already are left out), found again by the
// next run, and a record torn inside such a write loses that record only.
TEST(PartialStore, RangesAppendedTogetherAreRecordsOfTheirOwn) {
  TempDir dir;
  const std::string area = PartialAreaName("http://h/db/", "together");
  const std::string answer = "0123456789abcdefghij";
  const unsigned char* bytes = Bytes(answer);
  {
    PartialStore store(dir.path(), area);
    ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
    store.Append("40000000.cgd", 7, 100, 4, bytes);
    store.Append("40000000.cgd", 7,
                 {{100, 4, bytes}, {110, 0, bytes + 10}, {110, 6, bytes + 10}, {120, 5, bytes + 15}});
    EXPECT_EQ(store.KeptBytes(), 15u);
    EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 110, 6), "abcdef");
  }
  const std::string path = dir.File(area);
  const std::string whole = ReadFile(path);
  const size_t record = 40 + std::string("40000000.cgd").size();
  EXPECT_EQ(whole.size(), 3 * record + 15);
  {
    PartialStore store(dir.path(), area);
    ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
    EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 100, 4), "0123");
    EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 110, 6), "abcdef");
    EXPECT_EQ(ReadKept(store, "40000000.cgd", 7, 120, 5), "fghij");
  }
  // Cut inside the last record of the write: the records before it stay.
  WriteFile(path, whole.substr(0, whole.size() - 2));
  PartialStore store(dir.path(), area);
  ASSERT_TRUE(store.Open("40000000.cgd", 7).ok());
  EXPECT_EQ(store.KeptBytes(), 10u);
  EXPECT_FALSE(store.Has("40000000.cgd", 7, 120, 5));
  // Removed: the name is gone at once, and nothing more is kept.
  store.Remove();
  EXPECT_FALSE(std::filesystem::exists(path));
  store.Append("40000000.cgd", 7, 200, 3, bytes);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PartialStore, AnotherVersionOfAFileDiscardsTheArea) {
  TempDir dir;
  const std::string area = PartialAreaName("http://h/db/", "k");
  {
    PartialStore store(dir.path(), area);
    ASSERT_TRUE(store.Open("20000000.cgd", 1).ok());
    store.Append("20000000.cgd", 1, 0, 3, Bytes("abc"));
    ASSERT_TRUE(store.Open("40000000.cgd", 1).ok());
    store.Append("40000000.cgd", 1, 0, 3, Bytes("def"));
  }
  PartialStore store(dir.path(), area);
  ASSERT_TRUE(store.Open("20000000.cgd", 1).ok());  // the same version: kept
  EXPECT_EQ(store.KeptBytes(), 6u);
  ASSERT_TRUE(store.Open("40000000.cgd", 2).ok());  // changed: all of it goes
  EXPECT_EQ(store.KeptBytes(), 0u);
  EXPECT_EQ(ReadFile(dir.File(area)), "");
}

TEST(PartialStore, OneAreaPerDirectoryAndRemove) {
  TempDir dir;
  const std::string older = PartialAreaName("http://h/db/", "first");
  const std::string newer = PartialAreaName("http://h/db/", "second");
  WriteFile(dir.File(older), "old");
  WriteFile(dir.File("40000000.cgd.new"), "");
  PartialStore store(dir.path(), newer);
  ASSERT_TRUE(store.Open("40000000.cgd", 1).ok());
  EXPECT_FALSE(test::PathExists(dir.File(older)));
  EXPECT_TRUE(test::PathExists(dir.File("40000000.cgd.new")));  // not an area
  store.Append("40000000.cgd", 1, 0, 3, Bytes("abc"));
  EXPECT_TRUE(test::PathExists(dir.File(newer)));
  store.Remove();
  EXPECT_FALSE(test::PathExists(dir.File(newer)));
  EXPECT_FALSE(store.Open("40000000.cgd", 1).ok());  // nothing is kept after the commit
  store.Append("40000000.cgd", 1, 0, 3, Bytes("abc"));
  EXPECT_FALSE(test::PathExists(dir.File(newer)));
}

// Whatever another hand put at the area's name (a link to a file of the
// user, a second name of one, a FIFO, a directory), or a directory others
// can put names in, keeps nothing and changes nothing.
TEST(PartialStore, WhatIsPlantedAtItsNameIsNotWritten) {
  const struct {
    const char* what;
    void (*plant)(const std::string& area, const std::string& victim);
  } cases[] = {
      {"a symbolic link", [](const std::string& area, const std::string& victim) {
         std::filesystem::create_symlink(victim, area);
       }},
      {"a dangling symbolic link", [](const std::string& area, const std::string& victim) {
         std::filesystem::create_symlink(victim + ".not-yet", area);
       }},
      {"a hard link", [](const std::string& area, const std::string& victim) {
         std::filesystem::create_hard_link(victim, area);
       }},
      {"a FIFO", [](const std::string& area, const std::string&) { ASSERT_EQ(::mkfifo(area.c_str(), 0600), 0); }},
      {"a directory", [](const std::string& area, const std::string&) { std::filesystem::create_directory(area); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, elsewhere;
    const std::string area = PartialAreaName("http://h/db/", "k"), victim = elsewhere.File("victim");
    WriteFile(victim, "precious");
    c.plant(dir.File(area), victim);
    PartialStore store(dir.path(), area);
    EXPECT_FALSE(store.Open("40000000.cgd", 1).ok());
    store.Append("40000000.cgd", 1, 0, 3, Bytes("abc"));
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(test::PathExists(victim + ".not-yet"));
  }
  TempDir open;
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  PartialStore store(open.path(), PartialAreaName("http://h/db/", "k"));
  EXPECT_FALSE(store.Open("40000000.cgd", 1).ok());
  EXPECT_FALSE(test::PathExists(open.File(PartialAreaName("http://h/db/", "k"))));
}

}  // namespace
}  // namespace mapgrid::remote::detail
