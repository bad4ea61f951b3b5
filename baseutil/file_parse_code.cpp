// Key=value record codec.
#include "baseutil/file_parse_code.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "baseutil/file_access.h"

namespace {

constexpr size_t kLine = FPC_LINE_LEN;

// Bytes of an integer field that carry its value.
size_t IntegerBytes(const FileParseCode& e) { return std::min<size_t>(e.size, 4); }

char* FieldOf(void* record, const FileParseCode& e) { return static_cast<char*>(record) + e.offset; }
const char* FieldOf(const void* record, const FileParseCode& e) {
  return static_cast<const char*>(record) + e.offset;
}

// Skips what is left of a line that did not fit the line buffer.
void SkipRestOfLine(FILE* stream) {
  char rest[kLine];
  while (FileReadNextLine(stream, rest, sizeof rest)) {
    size_t n = std::strlen(rest);
    if (n > 0 && rest[n - 1] == '\n') return;
  }
}

}  // namespace

const FileParseCode* FPC_Find(const FileParseCode* table, const char* key) {
  if (!table || !key) return nullptr;
  for (const FileParseCode* e = table;; ++e) {
    if (e->key && std::strcmp(e->key, key) == 0) return e;
    if (e->type == eFPCEnd) return nullptr;
  }
}

const FileParseCode* FPC_DecodeStr(const FileParseCode* table, const char* line, char* value,
                                   int32_t* number) {
  if (!line) return nullptr;
  char key[kLine];
  const size_t lineLen = ::strnlen(line, kLine - 1);
  std::memcpy(key, line, lineLen);
  key[lineLen] = '\0';
  for (char cut : {'=', '\n', '\r'})
    if (char* at = std::strchr(key, cut)) *at = '\0';

  const FileParseCode* entry = FPC_Find(table, key);
  if (!entry || !value) return entry;

  // The value starts after the key and its '='; a line that ends sooner has
  // an empty value.
  std::memset(value, 0, kLine);
  const size_t from = std::min<size_t>(static_cast<size_t>(std::max(entry->keyLength + 1, 0)), std::strlen(line));
  std::memcpy(value, line + from, ::strnlen(line + from, kLine - 1));

  if (entry->type == eFPCText)
    for (char* at = std::strstr(value, "||"); at; at = std::strstr(at + 2, "||")) {
      at[0] = '\r';
      at[1] = '\n';
    }
  for (size_t n = std::strlen(value); n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r');) value[--n] = '\0';

  if (entry->type == eFPCInteger && number) {
    // The decimal as a 32-bit long would hold it: saturated at its limits.
    long v = std::strtol(value, nullptr, 10);
    *number = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
  }
  return entry;
}

int FPC_ParseFile(const FileParseCode* table, FILE* stream, void* record) {
  if (!record || !table) return 0;
  char line[kLine];
  char value[kLine];
  bool started = false;
  while (FileReadNextLine(stream, line, sizeof line)) {
    const size_t len = std::strlen(line);
    if (len == kLine - 1 && line[len - 1] != '\n') SkipRestOfLine(stream);

    int32_t number = 0;
    const FileParseCode* e = FPC_DecodeStr(table, line, value, &number);
    if (!e) continue;
    switch (e->type) {
      case eFPCStart:
        if (started) return 0;
        started = true;
        break;
      case eFPCEnd:
        return started ? 1 : 0;
      case eFPCText:
        if (!started) return 0;
        std::memcpy(FieldOf(record, *e), value, std::min<size_t>(e->size, sizeof value));
        break;
      case eFPCInteger: {
        if (!started) return 0;
        const uint32_t bits = static_cast<uint32_t>(number);
        char* field = FieldOf(record, *e);
        for (size_t i = 0; i < IntegerBytes(*e); ++i) field[i] = static_cast<char>(bits >> (8 * i));
        break;
      }
      default:
        break;  // an entry that carries no field
    }
  }
  return 0;
}

int FPC_EncodeStr(const FileParseCode& entry, const void* record, const char* text, char* out) {
  if (!out) return 0;
  out[0] = '\0';
  const char* key = entry.key ? entry.key : "";
  int n = 0;
  switch (entry.type) {
    case eFPCStart:
      n = std::snprintf(out, kLine, "%s=%s", key, text ? text : "");
      break;
    case eFPCEnd:
      n = std::snprintf(out, kLine, "%s", key);
      break;
    case eFPCText: {
      if (!record) return 0;
      // The field's text (it ends at its terminator, at most size
      // characters) with each CR LF written as "||", formed in a copy so
      // the record keeps its line breaks.
      char field[kLine];
      const size_t len = ::strnlen(FieldOf(record, entry), std::min<size_t>(entry.size, kLine - 1));
      std::memcpy(field, FieldOf(record, entry), len);
      field[len] = '\0';
      for (char* at = std::strstr(field, "\r\n"); at; at = std::strstr(at + 2, "\r\n")) {
        at[0] = '|';
        at[1] = '|';
      }
      n = std::snprintf(out, kLine, "%s=%.*s", key, static_cast<int>(len), field);
      break;
    }
    case eFPCInteger: {
      if (!record) return 0;
      const unsigned char* field = reinterpret_cast<const unsigned char*>(FieldOf(record, entry));
      uint32_t bits = 0;
      for (size_t i = 0; i < IntegerBytes(entry); ++i) bits |= static_cast<uint32_t>(field[i]) << (8 * i);
      n = std::snprintf(out, kLine, "%s=%ld", key, static_cast<long>(static_cast<int32_t>(bits)));
      break;
    }
    default:
      return 0;
  }
  return std::clamp(n, 0, static_cast<int>(kLine) - 1);
}

int FPC_SaveFile(const FileParseCode* table, FILE* stream, const void* record, const char* text) {
  if (!record || !table || !stream) return 0;
  char line[kLine];
  for (const FileParseCode* e = table;; ++e) {
    // Room for the CR LF and the terminator.
    const int n = std::min(FPC_EncodeStr(*e, record, text, line), FPC_LINE_LEN - 3);
    line[n] = '\r';
    line[n + 1] = '\n';
    if (FileWrite(stream, line, static_cast<unsigned>(n + 2)) != n + 2) return 0;
    if (e->type == eFPCEnd) return 1;
  }
}
