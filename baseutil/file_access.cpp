// File access primitives over stdio streams.
#include "baseutil/file_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "baseutil/internal/fault_points.h"
#include "baseutil/internal/text_stream.h"
#include "baseutil/memory.h"
#include "baseutil/platform.h"

using mapgrid::detail::FaultHere;
using mapgrid::detail::FaultPoint;

namespace {

// Wraps stdio streams in functions that turn bad arguments and failed calls into fixed return
// values. FileOpen resolves the name and refuses directories; the helpers that measure, probe or
// load a file by name go through it and so inherit both rules. Opening, FileRead, line reading,
// writing, flushing and closing also ask FaultHere, which lets a test make one such call fail. The
// path helpers further down edit or split plain character buffers and rely on the caller for their
// size.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDirectoryPath(const std::string& resolved) {
  struct stat st;
  return ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FILE* FileOpen(const char* name, int access, int binary) {
  if (!name || !*name) return nullptr;

  // Access letter, then "+" for append, then "b" for binary: r, rb, w, wb,
  // a+ and a+b.
  std::string mode = access == eWrite ? "w" : access == eAppend ? "a" : "r";
  if (access == eAppend) mode += '+';
  const bool isBinary = binary == eBinary;

  std::string path = Platform_ResolvePath(name);
  // A directory is not a file: opening one fails, as it does for a file the
  // process may not read.
  if (IsDirectoryPath(path)) return nullptr;
  if (FaultHere(FaultPoint::kOpen)) return nullptr;

  FILE* stream;
  if (isBinary)
    stream = std::fopen(path.c_str(), (mode + "b").c_str());
  else if (access == eWrite)
    stream = std::fopen(path.c_str(), mode.c_str());  // writing is not translated
  else
    stream = mapgrid::detail::OpenTextStream(path.c_str(), mode.c_str());
  if (!stream) return nullptr;

  // ftell fails on a stream without a position, such as a pipe. Refusing it here keeps such a
  // stream from callers that go on to seek or measure.
  if (access == eRead && FileTell(stream) < 0) {
    FileClose(stream);
    return nullptr;
  }
  // Where an a+ stream stands before its first write is up to the C library, so the seek makes
  // FileTell give the end at once: 10 for a ten-byte file.
  if (access == eAppend) FileSeek(stream, 0, eSeekEnd);
  return stream;
}

bool FileClose(FILE* stream) {
  if (!stream) return true;
  const bool fault = FaultHere(FaultPoint::kClose);  // the stream is closed all the same
  // fclose stands first in the expression on purpose: with the operands swapped, a fault would
  // skip it and leak the stream.
  return std::fclose(stream) == 0 && !fault;
}

int FileRead(FILE* stream, void* buffer, unsigned count, int size) {
  if (!stream || !buffer || size <= 0) return 0;
  if (FaultHere(FaultPoint::kRead)) return 0;
  return static_cast<int>(std::fread(buffer, static_cast<size_t>(size), count, stream));
}

unsigned FileReadAt(FILE* stream, long offset, void* buffer, unsigned count) {
  if (!stream || !buffer || offset < 0) return 0;
  const int fd = fileno(stream);
  unsigned done = 0;
  while (done < count) {
    // pread may deliver less than asked, so done moves both the target and the file offset. If 60
    // of 100 bytes arrive, the next turn asks for 40 at offset + 60.
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, count - done, offset + static_cast<off_t>(done));
    // A signal arrived before any byte was read; done is unchanged, so the same request is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and a negative value an error; both return what has been
    // gathered so far.
    if (n <= 0) break;
    done += static_cast<unsigned>(n);
  }
  return done;
}

int FileWrite(FILE* stream, const void* buffer, unsigned count) {
  if (!stream || !buffer) return 0;
  if (FaultHere(FaultPoint::kWrite)) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, count, stream));
}

long FileSeek(FILE* stream, long offset, int origin) {
  if (!stream) return -1;
  int whence = origin == eSeekBegin ? SEEK_SET : origin == eSeekEnd ? SEEK_END : SEEK_CUR;
  return std::fseek(stream, offset, whence);
}

long FileTell(FILE* stream) {
  if (!stream) return -1;
  return std::ftell(stream);
}

long FileLength(FILE* stream) {
  if (!stream) return 0;
  // The length is found by seeking to the end and back, so the position moves for a moment.
  // Threads that share a stream must not use it meanwhile.
  long here = FileTell(stream);
  FileSeek(stream, 0, eSeekEnd);
  long length = FileTell(stream);
  FileSeek(stream, here, eSeekBegin);
  return length;
}

long FileLength(const char* name) {
  FILE* stream = FileOpen(name, eRead, eBinary);
  if (!stream) return 0;
  long length = FileLength(stream);
  FileClose(stream);
  return length;
}

int FileFlush(FILE* stream) {
  if (FaultHere(FaultPoint::kFlush)) return EOF;
  return std::fflush(stream);
}

char* FileReadNextLine(FILE* stream, char* buffer, unsigned size) {
  if (!stream || !buffer || size == 0) return nullptr;
  if (FaultHere(FaultPoint::kRead)) return nullptr;
  // fgets takes an int; without the clamp a size above INT_MAX could arrive as a negative limit.
  int limit = size > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  return std::fgets(buffer, limit, stream);
}

bool FileExists(const char* name) {
  FILE* stream = FileOpen(name, eRead, eBinary);
  if (!stream) return false;
  FileClose(stream);
  return true;
}

bool FileErase(const char* name) {
  if (!name || !*name) return false;
  return std::remove(Platform_ResolvePath(name).c_str()) == 0;
}

FILE* FileOpenForRead(const char* directory, const char* name) {
  if (!directory || !name) return nullptr;
  char path[MAX_PATH_LEN];
  size_t dirLen = ::strnlen(directory, MAX_PATH_LEN);
  // The longest directory accepted has 258 characters: FileAppendSlash then puts the separator at
  // index 258 and the terminator at 259. With 259 characters it would cut the last one and name
  // another directory.
  if (dirLen >= MAX_PATH_LEN - 1) return nullptr;  // no room for the separator
  std::memcpy(path, directory, dirLen + 1);
  FileAppendSlash(path);
  size_t used = std::strlen(path);
  size_t nameLen = std::strlen(name);
  // used counts the separator, and one place must remain for the terminator. After a 200-character
  // directory, used is 201, so a name of 58 characters fits and one of 59 fails.
  if (used + nameLen >= MAX_PATH_LEN) return nullptr;
  std::memcpy(path + used, name, nameLen + 1);
  return FileOpen(path, eRead, eBinary);
}

void FileAppendSlash(char* path) {
  if (!path) return;
  size_t len = ::strnlen(path, MAX_PATH_LEN);
  // Keep room for the separator and the terminator.
  if (len > MAX_PATH_LEN - 2) len = MAX_PATH_LEN - 2;
  while (len > 0 && (path[len - 1] == ' ' || IsSeparator(path[len - 1]))) --len;
  // len is at most 258 after the clamp, so the terminator lands at index 259 at the latest. An
  // empty path becomes "/", the root.
  path[len] = '/';
  path[len + 1] = '\0';
}

long FileStripName(char* name) {
  if (!name) return 0;
  const char* start = name;
  while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
  size_t len = std::strlen(start);
  // The ranges can overlap, hence memmove. For "  a b \t" start is at index 2 and len is 5; the
  // loop below then cuts the blank and the tab, leaving 3.
  std::memmove(name, start, len + 1);
  while (len > 0 && std::isspace(static_cast<unsigned char>(name[len - 1]))) name[--len] = '\0';
  return static_cast<long>(len);
}

int FileNameSplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  int flags = 0;
  if (!path) path = "";
  const char* rest = path;

  // path[0] is tested first so that an empty path is not read past its terminator. Any character
  // before the colon is taken as a drive.
  if (path[0] && path[1] == ':') {
    if (drive) {
      drive[0] = path[0];
      drive[1] = ':';
      drive[2] = '\0';
      flags |= 0x10;
    }
    // The drive is skipped even when the caller did not ask for it, so it does not turn up in the
    // directory or name.
    rest = path + 2;
  } else if (drive) {
    drive[0] = '\0';
  }

  const char* lastSep = nullptr;
  for (const char* p = rest; *p; ++p)
    if (IsSeparator(*p)) lastSep = p;
  if (lastSep) {
    if (dir) {
      // The separator itself belongs to the directory: in "\maps\grid.cfg" it is at index 5, so 6
      // characters are copied.
      size_t n = static_cast<size_t>(lastSep - rest) + 1;
      std::memcpy(dir, rest, n);
      dir[n] = '\0';
      flags |= 0x08;
    }
    rest = lastSep + 1;
  } else if (dir) {
    dir[0] = '\0';
  }

  // The search starts after the directory, so a dot in a directory name does not begin an
  // extension: "a.b/grid" has none.
  const char* dot = std::strchr(rest, '.');
  if (name) {
    size_t n = dot ? static_cast<size_t>(dot - rest) : std::strlen(rest);
    std::memcpy(name, rest, n);
    name[n] = '\0';
    if (*rest) flags |= 0x04;
  }
  if (ext) {
    if (dot) {
      std::strcpy(ext, dot);
      flags |= 0x02;
    } else {
      ext[0] = '\0';
    }
  }
  return flags;
}

bool FileDoesDirExist(const char* path) {
  if (!path) return false;
  char buffer[MAX_PATH_LEN];
  size_t len = ::strnlen(path, MAX_PATH_LEN);
  if (len >= MAX_PATH_LEN) return false;  // does not fit the working buffer
  std::memcpy(buffer, path, len + 1);
  // Just one separator is dropped, in the local copy because the caller's path is const.
  if (len > 0 && IsSeparator(buffer[len - 1])) buffer[len - 1] = '\0';
  return Platform_IsDirectory(buffer);
}

unsigned long LoadFile(const char* name, void** block) {
  // Cleared before the first return, so a caller never keeps a stale pointer after a failure.
  if (block) *block = nullptr;
  if (!name) return 0;
  FileHandle stream(FileOpen(name, eRead, eBinary));
  if (!stream) return 0;
  long length = FileLength(stream.get());
  // A negative length means the position could not be read; the upper bound is there because
  // custom_malloc is given the size as an unsigned.
  if (length < 0 || static_cast<unsigned long>(length) > UINT_MAX) return 0;
  if (block && length != 0) {
    *block = custom_malloc(static_cast<unsigned>(length), name, false);
    if (*block) FileRead(stream.get(), *block, static_cast<unsigned>(length), 1);
  }
  return static_cast<unsigned long>(length);
}
