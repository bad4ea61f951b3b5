// .cfg files, line by line.
//
// Reading: a file is read whole, then taken line by line as a text stream
// and FileReadNextLine into 256 bytes would give it: CR LF reads as LF, and
// a line is at most 255 characters (a longer line arrives in pieces, each
// taken as a line).
//   [name]        section header: the first run of characters that are
//                 neither '[' nor ']' names the section fileKey\name, which
//                 is created at once;
//   "name"=value  value line: after the closing quote any '=' are skipped and
//                 the value runs to the next '=' or the end of the line.  A
//                 value "text" is a text (to the next quote, or to the end of
//                 the line, line end included, without one); a value that
//                 starts with a digit or '-' is a number as "%i" reads it
//                 (decimal, 0x hexadecimal, leading-0 octal), marked
//                 hexadecimal when its second character is x or X.  Any
//                 other value, and a value line before the first header,
//                 counts for nothing;
//   anything else is ignored.
// There are no escapes: names and texts cannot hold a quote, and a text is
// cut at its first '='.
//
// Writing produces sections and values in list order (case-blind
// alphabetical), so the lines the reader ignored are gone.  A CR directly
// before an LF inside a name or text (kept from a line end) is written twice,
// so that the reader, which drops such a CR, reads the name or text back.
#include "config/internal/cfg_file.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseutil/file_access.h"
#include "baseutil/platform.h"

namespace mapgrid::config {
namespace {

constexpr unsigned LINE_BUFFER = 256;

// The section name of a header line: the first run of characters that are
// neither '[' nor ']' ("" when there is none).
std::string SectionName(const char* line) {
  const char* start = line + std::strspn(line, "[]");
  return std::string(start, std::strcspn(start, "[]"));
}

// Adds the value of one value line to `section`; lines of any other form
// count for nothing.
void ReadValueLine(const char* line, const std::string& section, KeyRoot** root) {
  const char* nameEnd = std::strchr(line + 1, '"');
  if (!nameEnd) return;
  const std::string name(line + 1, nameEnd);
  const char* value = nameEnd + 1;
  while (*value == '=') ++value;
  const std::string v(value, std::strcspn(value, "="));
  if (v.empty()) return;

  if (v[0] == '"') {
    std::string text = v.substr(1);
    size_t close = text.find('"');
    if (close != std::string::npos) text.resize(close);
    KeyAddValue(root, section.c_str(), name.c_str(), KEYVALUE_TEXT, 0, text.c_str());
    return;
  }
  if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') {
    char* end = nullptr;
    long long number = std::strtoll(v.c_str(), &end, 0);
    if (end == v.c_str()) return;  // a lone '-'
    const bool hex = v.size() > 1 && (v[1] == 'x' || v[1] == 'X');
    // Kept to 32 bits, as "%i" stores into an int.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(number));
    KeyAddValue(root, section.c_str(), name.c_str(), KEYVALUE_NUMBER | (hex ? KEYVALUE_HEX : 0),
                n, "");
  }
}

// Appends a name or text so that reading it back gives it again: the
// reader drops a CR directly before an LF (CR LF reads as LF), so such a CR
// is written twice.  Only a name or text that kept a line end can hold one.
void AppendAsRead(const char* text, std::string* out) {
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\r' && p[1] == '\n') *out += '\r';
    *out += *p;
  }
}

void AppendValue(const KeyValue& v, std::string* out) {
  char number[16];
  const char* name = v.name ? v.name : "";
  switch (v.flags & KEYVALUE_KIND_MASK) {
    case KEYVALUE_NUMBER:
      if (v.flags & KEYVALUE_HEX)
        std::snprintf(number, sizeof number, "0x%08" PRIx32, static_cast<uint32_t>(v.lValue));
      else
        std::snprintf(number, sizeof number, "%" PRId32, v.lValue);
      *out += '"';
      AppendAsRead(name, out);
      *out += "\"=";
      *out += number;
      *out += '\n';
      break;
    case KEYVALUE_TEXT:
      *out += '"';
      AppendAsRead(name, out);
      *out += "\"=\"";
      AppendAsRead(v.sValue ? v.sValue : "", out);
      *out += "\"\n";
      break;
    default:
      break;  // a value of no known kind is not written
  }
}

// Writes `first` and its following siblings, each followed by its subtree.
void AppendKeys(const KeyRoot* first, const std::string& prefix, std::string* out) {
  for (const KeyRoot* k = first; k; k = k->next) {
    const std::string path = prefix + (k->name ? k->name : "");
    *out += '[';
    AppendAsRead(path.c_str(), out);
    *out += "]\n";
    for (const KeyValue* v = k->values; v; v = v->next) AppendValue(*v, out);
    *out += '\n';
    AppendKeys(k->child, path + "\\", out);
  }
}

}  // namespace

void ReadCfgText(const char* text, size_t length, const std::string& fileKey, KeyRoot** root) {
  // As a text stream reads it: a CR directly before an LF is dropped.
  std::string data;
  data.reserve(length);
  for (size_t i = 0; i < length; ++i)
    if (!(text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')) data += text[i];

  char line[LINE_BUFFER];
  std::string section;  // empty until the first header
  for (size_t pos = 0; pos < data.size();) {
    // One line as FileReadNextLine gives it: up to and with its LF, at most
    // LINE_BUFFER - 1 characters.  It is then read as a C string.
    size_t n = 0;
    while (n < LINE_BUFFER - 1 && pos + n < data.size())
      if (data[pos + n++] == '\n') break;
    std::memcpy(line, data.data() + pos, n);
    line[n] = '\0';
    pos += n;
    if (line[0] == '[') {
      section = fileKey + "\\" + SectionName(line);
      if (!KeyCreate(root, section.c_str())) break;
    } else if (line[0] == '"' && !section.empty()) {
      ReadValueLine(line, section, root);
    }
  }
}

CfgFileRead ReadCfgFile(const std::string& fileName, const std::string& fileKey, KeyRoot** root) {
  FileHandle stream(FileOpen(fileName.c_str(), eRead, eBinary));
  if (!stream)
    return Platform_PathExists(fileName.c_str()) ? CfgFileRead::kUnreadable : CfgFileRead::kMissing;
  const long length = FileLength(stream.get());
  if (length < 0 || length > static_cast<long>(INT_MAX)) return CfgFileRead::kUnreadable;
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0 && FileRead(stream.get(), text.data(), static_cast<unsigned>(length), 1) != length)
    return CfgFileRead::kUnreadable;
  ReadCfgText(text.data(), text.size(), fileKey, root);
  return CfgFileRead::kRead;
}

std::string FormatKeyTree(const KeyRoot& key) {
  std::string out;
  AppendKeys(key.child, "", &out);
  return out;
}

bool ReplaceFileContent(const std::string& fileName, const std::string& content) {
  const std::string temporary = Platform_TemporaryName(fileName.c_str());
  FILE* stream = FileOpen(temporary.c_str(), eWrite, eText);
  if (!stream) return false;
  bool complete = true;
  size_t done = 0;
  while (complete && done < content.size()) {
    const size_t chunk = std::min<size_t>(content.size() - done, 1u << 20);
    const int written = FileWrite(stream, content.data() + done, static_cast<unsigned>(chunk));
    complete = written == static_cast<int>(chunk);
    done += chunk;
  }
  complete = FileFlush(stream) == 0 && complete;
  complete = FileClose(stream) && complete;
  if (complete && Platform_ReplaceFile(temporary.c_str(), fileName.c_str())) return true;
  FileErase(temporary.c_str());
  return false;
}

}  // namespace mapgrid::config
