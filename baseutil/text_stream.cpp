// Reading text written on systems that end lines with CR LF.
//
// The stream handed out is a stdio cookie stream over the file's own binary
// stream.  Reading takes bytes from the file and drops each CR that is
// directly followed by LF (a CR at the end of one read looks ahead one byte).
// The cookie stream itself is unbuffered: every position it reports or seeks
// to is the underlying file's, so FileTell and FileSeek mean byte offsets in
// the file, as they do on binary streams.
#include "baseutil/internal/text_stream.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace mapgrid::detail {
namespace {

ssize_t ReadText(void* cookie, char* buffer, size_t size) {
  FILE* raw = static_cast<FILE*>(cookie);
  size_t n = 0;
  flockfile(raw);
  while (n < size) {
    int c = getc_unlocked(raw);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc_unlocked(raw);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        ungetc(next, raw);
    }
    buffer[n++] = static_cast<char>(c);
  }
  bool failed = n == 0 && ferror_unlocked(raw);
  funlockfile(raw);
  return failed ? -1 : static_cast<ssize_t>(n);
}

ssize_t WriteText(void* cookie, const char* buffer, size_t size) {
  FILE* raw = static_cast<FILE*>(cookie);
  size_t n = fwrite(buffer, 1, size, raw);
  // Written data goes to the file at once, so that a later read or a
  // position query sees it.
  if (fflush(raw) != 0 && n == 0) return -1;
  return static_cast<ssize_t>(n);
}

int SeekText(void* cookie, off64_t* offset, int whence) {
  FILE* raw = static_cast<FILE*>(cookie);
  if (fseeko(raw, static_cast<off_t>(*offset), whence) != 0) return -1;
  off_t pos = ftello(raw);
  if (pos < 0) return -1;
  *offset = pos;
  return 0;
}

int CloseText(void* cookie) { return fclose(static_cast<FILE*>(cookie)) == 0 ? 0 : EOF; }

}  // namespace

FILE* OpenTextStream(const char* path, const char* mode) {
  std::string binaryMode = std::string(mode) + "b";
  FILE* raw = fopen(path, binaryMode.c_str());
  if (!raw) return nullptr;
  cookie_io_functions_t io{ReadText, WriteText, SeekText, CloseText};
  FILE* text = fopencookie(raw, mode, io);
  if (!text) {
    fclose(raw);
    return nullptr;
  }
  setvbuf(text, nullptr, _IONBF, 0);
  return text;
}

}  // namespace mapgrid::detail
