// The data version file and two small text checksums.
#include "baseutil/data_version.h"

#include <cstring>

#include "baseutil/file_access.h"

namespace {

constexpr int kValueSize = 256;   // each value, terminator included
constexpr size_t kDirLimit = 240;  // room for "/version.dat" in the path

void CopyBounded(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = ::strnlen(text, size - 1);
  std::memcpy(out, text, n);
  std::memset(out + n, 0, size - n);
}

}  // namespace

int GetDataVersion(const char* directory, char* out, int size) {
  static const char* const kKeys[2] = {"Product Name=", "Data Version="};
  char values[2][kValueSize] = {{0}, {0}};
  bool found[2] = {false, false};

  char path[kValueSize];
  size_t dirLen = directory ? ::strnlen(directory, kDirLimit) : 0;
  std::memcpy(path, directory ? directory : "", dirLen);
  std::memcpy(path + dirLen, "/version.dat", sizeof "/version.dat");

  if (FILE* stream = FileOpen(path, eRead, eBinary)) {
    for (int i = 0; i < 2; ++i) {
      char line[kValueSize];
      if (!FileReadNextLine(stream, line, sizeof line)) continue;
      size_t len = std::strlen(line);
      while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
      size_t keyLen = std::strlen(kKeys[i]);
      if (std::strncmp(line, kKeys[i], keyLen) == 0) {
        CopyBounded(values[i], sizeof values[i], line + keyLen);
        found[i] = true;
      }
    }
    FileClose(stream);
  }

  if (out && size > 0) CopyBounded(out, static_cast<size_t>(size), values[1]);
  return found[0] && found[1] ? 1 : 0;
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
