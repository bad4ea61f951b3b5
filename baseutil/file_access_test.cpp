/*
 * Checks the file access functions against real files and fixed strings, with the expected bytes,
 * positions and flags written out by hand. Tests that need files make their own TempDir, fill it
 * through WriteFile and compare contents through ReadFile, so they do not depend on each other's
 * order. ASSERT is used where a null result would make the following lines unusable, EXPECT where
 * the test can go on.
 */
#include "baseutil/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "baseutil/memory.h"
#include "testsupport/test_files.h"

using mapgrid::test::ReadFile;
using mapgrid::test::TempDir;
using mapgrid::test::WriteFile;

namespace {

TEST(FileOpen, ModesCreateTruncateAndAppend) {
  TempDir dir;
  const std::string name = dir.File("a.bin");
  EXPECT_EQ(FileOpen(name.c_str(), eRead, eBinary), nullptr);  // missing

  FILE* w = FileOpen(name.c_str(), eWrite, eBinary);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(FileClose(w));
  EXPECT_EQ(FileLength(name.c_str()), 0);

  WriteFile(name, "0123456789");
  FILE* a = FileOpen(name.c_str(), eAppend, eBinary);
  ASSERT_NE(a, nullptr);
  // The position must be at the end before anything is written, which rests on the explicit seek
  // in FileOpen.
  EXPECT_EQ(FileTell(a), 10);
  EXPECT_EQ(FileWrite(a, "ab", 2), 2);
  FileClose(a);
  EXPECT_EQ(ReadFile(name), "0123456789ab");

  EXPECT_EQ(FileOpen(nullptr, eRead, eBinary), nullptr);
  EXPECT_EQ(FileOpen("", eRead, eBinary), nullptr);
  // On Linux fopen can open a directory for reading, so the null here depends on FileOpen's own
  // directory check.
  EXPECT_EQ(FileOpen(dir.path().c_str(), eRead, eBinary), nullptr);  // a directory
}

TEST(FileOpen, TextStreamsReadCrLfAsLf) {
  TempDir dir;
  const std::string name = dir.File("t.cfg");
  // The lines take 5, 5, 9 and 2 bytes, 21 in all. The CR inside the third line has no LF after it
  // and must come through unchanged.
  WriteFile(name, "one\r\ntwo\r\nlone\rcr\r\n\r\n");
  char line[64];

  FILE* text = FileOpen(name.c_str(), eRead, eText);
  ASSERT_NE(text, nullptr);
  for (const char* expected : {"one\n", "two\n", "lone\rcr\n", "\n"}) {
    ASSERT_NE(FileReadNextLine(text, line, sizeof line), nullptr);
    EXPECT_STREQ(line, expected);
  }
  EXPECT_EQ(FileReadNextLine(text, line, sizeof line), nullptr);
  // Positions are byte offsets in the file.
  EXPECT_EQ(FileTell(text), 21);
  // "two" starts at byte 5 of the file; counted in translated characters it would be at 4, so this
  // tells the two ways of counting apart.
  EXPECT_EQ(FileSeek(text, 5, eSeekBegin), 0);
  ASSERT_NE(FileReadNextLine(text, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(FileLength(text), 21);
  FileClose(text);

  FILE* binary = FileOpen(name.c_str(), eRead, eBinary);
  ASSERT_NE(FileReadNextLine(binary, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "one\r\n");
  FileClose(binary);

  // Writing a text stream leaves LF alone; append-mode text streams read
  // translated too.
  FILE* w = FileOpen(name.c_str(), eWrite, eText);
  FileWrite(w, "x\ny\n", 4);
  FileClose(w);
  EXPECT_EQ(ReadFile(name), "x\ny\n");
  WriteFile(name, "a\r\n");
  FILE* a = FileOpen(name.c_str(), eAppend, eText);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FileTell(a), 3);
  FileWrite(a, "b\n", 2);
  // Stdio requires a seek or flush between writing and reading on one stream; this seek also
  // returns to the first line.
  FileSeek(a, 0, eSeekBegin);
  ASSERT_NE(FileReadNextLine(a, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "a\n");
  FileClose(a);
  // Translation affects only what is read: the CR is still in the file, and the appended line has
  // none.
  EXPECT_EQ(ReadFile(name), "a\r\nb\n");
}

TEST(FileRead, CountsWholeElements) {
  TempDir dir;
  const std::string name = dir.File("r.bin");
  WriteFile(name, std::string(112, 'x'));
  FILE* f = FileOpen(name.c_str(), eRead, eBinary);
  char buffer[8192];
  FileSeek(f, 12, eSeekBegin);
  // 112 - 12 leaves 100 bytes, so the request for 8192 comes back short.
  EXPECT_EQ(FileRead(f, buffer, 8192, 1), 100);
  FileSeek(f, 100, eSeekBegin);
  EXPECT_EQ(FileRead(f, buffer, 2, 8), 1);  // 12 bytes left: one whole 8-byte element
  EXPECT_EQ(FileSeek(f, 0, eSeekEnd), 0);
  EXPECT_EQ(FileTell(f), 112);
  // 7 is neither the start nor the end, so a length call that failed to restore the position would
  // show.
  FileSeek(f, 7, eSeekBegin);
  EXPECT_EQ(FileLength(f), 112);
  EXPECT_EQ(FileTell(f), 7);  // unchanged by FileLength
  FileClose(f);
}

TEST(FileAccess, NullStreamsGiveFailureValues) {
  char buffer[4];
  EXPECT_EQ(FileSeek(nullptr, 0, eSeekBegin), -1);
  EXPECT_EQ(FileTell(nullptr), -1);
  EXPECT_TRUE(FileClose(nullptr));
  EXPECT_EQ(FileRead(nullptr, buffer, 4, 1), 0);
  EXPECT_EQ(FileWrite(nullptr, buffer, 4), 0);
  // The cast picks the stream overload; a bare nullptr would be ambiguous with the one taking a
  // name.
  EXPECT_EQ(FileLength(static_cast<FILE*>(nullptr)), 0);
  EXPECT_EQ(FileReadNextLine(nullptr, buffer, 4), nullptr);
  // The null goes on to fflush, which then flushes every output stream, so 0 here means success
  // and not a refusal.
  EXPECT_EQ(FileFlush(nullptr), 0);
  EXPECT_EQ(FileLength("/nonexistent/file"), 0);
  EXPECT_FALSE(FileExists("/nonexistent/file"));
  EXPECT_FALSE(FileErase("/nonexistent/file"));
}

TEST(FileReadNextLine, CutsLongLinesAtBufferSize) {
  TempDir dir;
  const std::string name = dir.File("l.txt");
  WriteFile(name, "abcdefgh\n");
  FILE* f = FileOpen(name.c_str(), eRead, eText);
  char buffer[5];
  ASSERT_NE(FileReadNextLine(f, buffer, sizeof buffer), nullptr);
  // Four characters and the terminator fill the five bytes; the rest of the line waits for the
  // next call.
  EXPECT_STREQ(buffer, "abcd");
  ASSERT_NE(FileReadNextLine(f, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "efgh");
  // The line's LF is still unread, so this null comes from the zero size and not from the end of
  // the file.
  EXPECT_EQ(FileReadNextLine(f, buffer, 0), nullptr);
  FileClose(f);
}

TEST(FileExistsAndErase, DirectoriesCountAsMissing) {
  TempDir dir;
  const std::string name = dir.File("e.txt");
  WriteFile(name, "x");
  EXPECT_TRUE(FileExists(name.c_str()));
  EXPECT_FALSE(FileExists(dir.path().c_str()));
  EXPECT_TRUE(FileErase(name.c_str()));
  EXPECT_FALSE(FileExists(name.c_str()));
}

TEST(FileAppendSlash, StripsTrailingBlanksAndSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\data\\", "C:\\data/"},
      {"C:\\maps\\", "C:\\maps/"},
      {"data / ", "data/"},
      {"", "/"},
      {"dir", "dir/"},
      {"dir//\\ ", "dir/"},
  };
  for (const Case& c : cases) {
    char buffer[MAX_PATH_LEN];
    std::strcpy(buffer, c.in);
    // Only the trailing run is replaced; inner backslashes stay. In "data / " the run is blank,
    // slash, blank, which leaves "data" before the new separator.
    FileAppendSlash(buffer);
    EXPECT_STREQ(buffer, c.out) << "input '" << c.in << "'";
  }
}

TEST(FileAppendSlash, FullBufferIsCutNotOverrun) {
  // A path of 259 characters fills the buffer: the separator takes the place
  // of its last character and the result stays terminated inside it.
  char buffer[MAX_PATH_LEN + 8];
  // The '#' bytes beyond MAX_PATH_LEN act as guards that reveal a write past the limit.
  std::memset(buffer, '#', sizeof buffer);
  std::memset(buffer, 'a', MAX_PATH_LEN - 1);
  buffer[MAX_PATH_LEN - 1] = '\0';
  FileAppendSlash(buffer);
  EXPECT_EQ(std::strlen(buffer), size_t(MAX_PATH_LEN - 1));
  EXPECT_EQ(buffer[MAX_PATH_LEN - 2], '/');
  // Index 260 is the first byte the function must not touch.
  EXPECT_EQ(buffer[MAX_PATH_LEN], '#');
}

TEST(FileStripName, TrimsWhiteSpace) {
  char a[] = "  a b \t";
  EXPECT_EQ(FileStripName(a), 3);
  EXPECT_STREQ(a, "a b");
  // With nothing but white space the leading scan reaches the terminator, so the length is 0
  // before the trailing loop starts.
  char blank[] = " \t\r\n\v\f";
  EXPECT_EQ(FileStripName(blank), 0);
  EXPECT_STREQ(blank, "");
}

TEST(FileNameSplit, SplitsPartsAndFlags) {
  char drive[8], dir[64], name[64], ext[64];
  // 0x1E is 0x10 + 0x08 + 0x04 + 0x02, all four parts. The extension runs from the first dot, so
  // it keeps both suffixes.
  EXPECT_EQ(FileNameSplit("C:\\maps\\grid.cfg.bak", drive, dir, name, ext), 0x1E);
  EXPECT_STREQ(drive, "C:");
  EXPECT_STREQ(dir, "\\maps\\");
  EXPECT_STREQ(name, "grid");
  EXPECT_STREQ(ext, ".cfg.bak");

  // Parts that are absent get no flag, but their buffers are emptied, so the values of the
  // previous call do not linger.
  EXPECT_EQ(FileNameSplit("grid.cfg", drive, dir, name, ext), 0x06);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(dir, "");
  // The path has an extension, yet 0x02 is missing because no buffer was given for it.
  EXPECT_EQ(FileNameSplit("grid.cfg", nullptr, nullptr, name, nullptr), 0x04);
  EXPECT_STREQ(name, "grid");

  // 0x0E includes the name flag although the name is empty: the flag only says that something
  // follows the directory.
  EXPECT_EQ(FileNameSplit("a/b/.cfg", nullptr, dir, name, ext), 0x0E);
  EXPECT_STREQ(dir, "a/b/");
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(ext, ".cfg");

  EXPECT_EQ(FileNameSplit("dir/", nullptr, dir, name, ext), 0x08);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(ext, "");
}

TEST(FileDoesDirExist, DirectoriesOnlyWithOneTrailingSeparator) {
  TempDir dir;
  ::mkdir(dir.File("maps").c_str(), 0755);
  WriteFile(dir.File("file"), "x");
  EXPECT_TRUE(FileDoesDirExist((dir.path() + "/maps/").c_str()));
  EXPECT_TRUE(FileDoesDirExist((dir.path() + "\\maps\\").c_str()));
  // The directory was made as "maps"; it is found because the lookup ignores letter case.
  EXPECT_TRUE(FileDoesDirExist((dir.path() + "/MAPS").c_str()));
  EXPECT_FALSE(FileDoesDirExist((dir.path() + "/file").c_str()));
  EXPECT_FALSE(FileDoesDirExist((dir.path() + "/none/").c_str()));
  EXPECT_FALSE(FileDoesDirExist(nullptr));
  std::string tooLong = dir.path() + "/" + std::string(MAX_PATH_LEN, 'x');
  EXPECT_FALSE(FileDoesDirExist(tooLong.c_str()));
}

TEST(FileOpenForRead, JoinsDirectoryAndName) {
  TempDir dir;
  WriteFile(dir.File("n.bin"), "abc");
  // The trailing backslash and blank are stripped before the join, so one '/' separates the parts.
  FILE* f = FileOpenForRead((dir.path() + "\\ ").c_str(), "n.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FileLength(f), 3);
  FileClose(f);
  EXPECT_EQ(FileOpenForRead(dir.path().c_str(), "missing"), nullptr);
  // A joined path longer than the working buffer fails instead of overrunning.
  std::string longName(MAX_PATH_LEN, 'n');
  EXPECT_EQ(FileOpenForRead(dir.path().c_str(), longName.c_str()), nullptr);
  std::string longDir(MAX_PATH_LEN + 10, 'd');
  // Here the directory alone is too long, which is refused before anything is copied; above, it
  // was the name.
  EXPECT_EQ(FileOpenForRead(longDir.c_str(), "n.bin"), nullptr);
}

TEST(LoadFile, LoadsMeasuresAndFails) {
  TempDir dir;
  const std::string name = dir.File("blob");
  // The explicit length keeps the zero byte from ending the string early; the CR LF shows that
  // loading does not translate.
  WriteFile(name, std::string("a\0b\r\n", 5));
  // A non-null marker, so that a pointer left untouched can be told from one that was set or
  // cleared.
  void* block = reinterpret_cast<void*>(1);
  ASSERT_EQ(LoadFile(name.c_str(), &block), 5u);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), 5), std::string("a\0b\r\n", 5));
  custom_free(block);

  EXPECT_EQ(LoadFile(name.c_str(), nullptr), 5u);  // only measures

  WriteFile(name, "");
  block = reinterpret_cast<void*>(1);
  // An empty file gives the same answer as a missing one: length 0 and a null block.
  EXPECT_EQ(LoadFile(name.c_str(), &block), 0u);
  EXPECT_EQ(block, nullptr);
  block = reinterpret_cast<void*>(1);
  EXPECT_EQ(LoadFile(dir.File("missing").c_str(), &block), 0u);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(LoadFile(nullptr, &block), 0u);
}

}  // namespace
