// The registry file reader on any text.  Input: a key path line, a value
// name line, then the registry file's text.  Opening gives 0, ENOENT or
// EINVAL; a query gives 0 (a terminated text that fits the buffer),
// ENOENT or EOVERFLOW (an empty buffer), and a text that fits a small
// buffer comes back the same in a large one.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/internal/registry_text.h"
#include "fuzz/fuzz_check.h"

namespace {

std::string NextLine(const std::string& text, size_t& pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(pos, end - pos);
  pos = end < text.size() ? end + 1 : end;
  return line;
}

// Queries `name` with a buffer of exactly `size` bytes; checks the result's
// form and returns it with the text.
int Query(const RegistryKey* key, const std::string& name, size_t size, std::string* text) {
  std::vector<char> buf(size, '\x55');
  const int result = Registry_QueryString(key, name.c_str(), buf.data(), size);
  FUZZ_CHECK(result == 0 || result == ENOENT || result == EOVERFLOW);
  FUZZ_CHECK(::strnlen(buf.data(), size) < size);
  if (result != 0) FUZZ_CHECK(buf[0] == '\0');
  *text = buf.data();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  const std::string path = NextLine(input, pos);
  const std::string name = NextLine(input, pos);

  RegistryKey* key = nullptr;
  const int opened =
      mapgrid::config::Registry_OpenKeyInText(input.data() + pos, input.size() - pos, path.c_str(), &key);
  FUZZ_CHECK(opened == 0 || opened == ENOENT);
  FUZZ_CHECK((opened == 0) == (key != nullptr));
  if (!key) return 0;

  std::string small, large;
  const int a = Query(key, name, 8, &small);
  const int b = Query(key, name, 256, &large);
  if (a == 0) FUZZ_CHECK(b == 0 && small == large);
  if (a == ENOENT) FUZZ_CHECK(b == ENOENT);
  Registry_CloseKey(key);
  return 0;
}
