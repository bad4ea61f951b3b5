// The data version file and two small text checksums.
#include "baseutil/data_version.h"

#include <cstring>

#include "baseutil/file_access.h"
#include "baseutil/internal/data_version_text.h"

namespace {

constexpr size_t kValueSize = 256;   // each value, terminator included
constexpr size_t kDirLimit = 240;  // room for "/version.dat" in the path

void CopyBounded(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = ::strnlen(text, size - 1);
  std::memcpy(out, text, n);
  std::memset(out + n, 0, size - n);
}

}  // namespace

namespace mapgrid::detail {

int ParseDataVersion(const char* text, size_t length, char* out, int size) {
  static const char* const kKeys[2] = {"Product Name=", "Data Version="};
  char values[2][kValueSize] = {{0}, {0}};
  bool found[2] = {false, false};

  size_t pos = 0;
  for (int i = 0; i < 2 && pos < length; ++i) {
    // The next line as FileReadNextLine gives it into kValueSize bytes: up
    // to and with its LF, at most kValueSize - 1 characters, then read as a
    // C string.
    char line[kValueSize];
    size_t n = 0;
    while (n < kValueSize - 1 && pos + n < length)
      if (text[pos + n++] == '\n') break;
    std::memcpy(line, text + pos, n);
    line[n] = '\0';
    pos += n;
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    size_t keyLen = std::strlen(kKeys[i]);
    if (std::strncmp(line, kKeys[i], keyLen) == 0) {
      CopyBounded(values[i], sizeof values[i], line + keyLen);
      found[i] = true;
    }
  }

  if (out && size > 0) CopyBounded(out, static_cast<size_t>(size), values[1]);
  return found[0] && found[1] ? 1 : 0;
}

}  // namespace mapgrid::detail

int GetDataVersion(const char* directory, char* out, int size) {
  char path[kValueSize];
  size_t dirLen = directory ? ::strnlen(directory, kDirLimit) : 0;
  std::memcpy(path, directory ? directory : "", dirLen);
  std::memcpy(path + dirLen, "/version.dat", sizeof "/version.dat");

  // Two lines of at most kValueSize - 1 characters are all that is read.
  char text[2 * (kValueSize - 1)];
  int got = 0;
  if (FileHandle stream{FileOpen(path, eRead, eBinary)}) got = FileRead(stream.get(), text, sizeof text, 1);
  return mapgrid::detail::ParseDataVersion(text, got > 0 ? static_cast<size_t>(got) : 0, out, size);
}

unsigned char iComputeChecksum(const char* text, int length) {
  unsigned char sum = 0;
  for (int i = 0; text && i < length; ++i) {
    const char c = text[i];
    if (c == '*' || c == '\r' || c == '\n') break;
    sum ^= static_cast<unsigned char>(c);
  }
  return sum;
}

int CalcIndex(const char* name) {
  const unsigned c1 = static_cast<unsigned char>(name[0]);
  int letter;
  if (c1 < '0') return 0;
  if (c1 <= '9') return static_cast<int>(c1) - 0x2F;
  if (c1 >= 'A' && c1 <= 'Z')
    letter = static_cast<int>(c1 - 'A');
  else if (c1 >= 'a' && c1 <= 'z')
    letter = static_cast<int>(c1 - 'a');
  else if (c1 >= 0xC0 && c1 <= 0xDE)
    letter = static_cast<int>(c1) - 0xA6;
  else if (c1 >= 0xE0 && c1 <= 0xFE)
    letter = static_cast<int>(c1) - 0xC6;
  else
    return 3316;

  const unsigned c2 = static_cast<unsigned char>(name[1]);
  int offset;
  if (c2 < 'A')
    offset = 0;
  else if (c2 <= 'Z')
    offset = static_cast<int>(c2) - 0x40;
  else if (c2 >= 'a' && c2 <= 'z')
    offset = static_cast<int>(c2) - 0x60;
  else if (c2 >= 0xC0 && c2 <= 0xDE)
    offset = static_cast<int>(c2) - 0xA5;
  else if (c2 >= 0xE0 && c2 <= 0xFE)
    offset = static_cast<int>(c2) - 0xC5;
  else
    offset = 57;
  return 12 + 57 * letter + offset;
}
