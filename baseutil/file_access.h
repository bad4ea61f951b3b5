// File access primitives: the one way every library of mapgrid opens, reads,
// writes and measures files.
//
// A stream is a buffered stdio stream (FILE*), owned by the caller from
// FileOpen (or FileOpenForRead) to FileClose.  No function here reports an
// error by itself: a missing stream or a failed call becomes the fixed
// failure value given beside each declaration.  A null stream is accepted
// everywhere except FileFlush.
//
// Paths are 8-bit strings; '\' and '/' are both separators, and a component
// that does not exist as written is looked up without regard to letter case
// (see baseutil/platform.h).  Functions that copy a path into a working
// buffer use MAX_PATH_LEN characters; a longer path is cut (FileAppendSlash)
// or makes the call fail (FileOpenForRead, FileDoesDirExist).
#pragma once

#include <cstdio>
#include <memory>

#include "baseutil/export.h"

// Path limit of the working buffers, terminator included.
constexpr int MAX_PATH_LEN = 260;

enum eAccessMode {
  eRead = 1,    // "r": fails when the position cannot be determined
  eWrite = 2,   // "w": creates or truncates
  eAppend = 3,  // "a+": reads and appends, positioned at the end
};

enum eBinaryMode {
  eBinary = 1,  // bytes pass unchanged
  eText = 2,    // reading turns CR LF into LF; writing is unchanged
};

enum eSeekMode {
  eSeekBegin = 0,
  eSeekCurrent = 1,
  eSeekEnd = 2,
};

// Opens `name`.  `access` is an eAccessMode (any other value: plain "r"
// without the position check); `binary` is eBinary or anything else for a
// text stream.  Returns null when the file cannot be opened, for a null or
// empty name, or (eRead) when its position cannot be determined.
MAPGRID_API FILE* FileOpen(const char* name, int access, int binary);

// true when closed without error, and for a null stream.
MAPGRID_API bool FileClose(FILE* stream);

// Reads up to `count` elements of `size` bytes; returns the number of whole
// elements read, 0 for a null stream.
MAPGRID_API int FileRead(FILE* stream, void* buffer, unsigned count, int size);

// Reads `count` bytes at byte `offset` from the start of the stream's file,
// without moving the stream's position or using its buffer (a positioned
// read of the underlying file), so that threads taking turns on one binary
// read stream need no seek.  Returns the number of bytes read: less than
// count at the end of the file or on an error; 0 for a null stream or a
// negative offset.
MAPGRID_API unsigned FileReadAt(FILE* stream, long offset, void* buffer, unsigned count);

// Writes `count` bytes; returns the number written, 0 for a null stream.
MAPGRID_API int FileWrite(FILE* stream, const void* buffer, unsigned count);

// 0 on success, non-zero on failure, -1 for a null stream.  `origin` is an
// eSeekMode: 0 from the start, 2 from the end, anything else from the current
// position.
MAPGRID_API long FileSeek(FILE* stream, long offset, int origin);

// Position in bytes from the start; -1 for a null stream or on failure.
MAPGRID_API long FileTell(FILE* stream);

// Length in bytes, the position left where it was; 0 for a null stream.
MAPGRID_API long FileLength(FILE* stream);

// Length of the named file; 0 when it cannot be opened.
MAPGRID_API long FileLength(const char* name);

// 0 on success, EOF on failure.  A null stream flushes every output stream.
MAPGRID_API int FileFlush(FILE* stream);

// Reads the next line, at most size - 1 characters, keeping its line end.
// Returns `buffer`, or null at end of file, on error, for a null stream or a
// zero size.
MAPGRID_API char* FileReadNextLine(FILE* stream, char* buffer, unsigned size);

// true when the file can be opened with eRead, eBinary (so a directory or an
// unreadable file counts as missing).
MAPGRID_API bool FileExists(const char* name);

// true when the file was deleted.
MAPGRID_API bool FileErase(const char* name);

// FileOpen(directory + '/' + name, eRead, eBinary); null also when the joined
// path does not fit MAX_PATH_LEN.
MAPGRID_API FILE* FileOpenForRead(const char* directory, const char* name);

// Removes trailing blanks and separators, then appends one '/'.  The buffer
// must have room for one more character and is taken to hold MAX_PATH_LEN
// characters: a path that already fills it loses its last character to make
// room, so the result is always terminated within MAX_PATH_LEN.
MAPGRID_API void FileAppendSlash(char* path);

// Trims white space from both ends of `name` in place; returns the new length.
MAPGRID_API long FileStripName(char* name);

// Splits `path` into drive ("C:"), directory (up to its last separator),
// name (up to the first '.') and extension (from that '.').  Any output may
// be null.  Returns the flags of the parts written: 0x10 drive, 0x08
// directory, 0x04 name (set whenever something is left after the directory),
// 0x02 extension.
MAPGRID_API int FileNameSplit(const char* path, char* drive, char* dir, char* name, char* ext);

// true when `path` (one trailing separator allowed) names an existing
// directory; false also for a path longer than MAX_PATH_LEN - 1.
MAPGRID_C bool FileDoesDirExist(const char* path);

// Loads the whole file into a new heap block (custom_malloc, labelled with
// the file name; release with custom_free).  Returns the length, 0 on every
// failure and for an empty file.  With a null `block` it only measures.
MAPGRID_API unsigned long LoadFile(const char* name, void** block);

// Owner of a stream: FileClose when it goes.  For a function that leaves
// on several paths; a caller that needs FileClose's result calls
// FileClose(owner.release()).
struct FileCloser {
  void operator()(FILE* stream) const { FileClose(stream); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;
