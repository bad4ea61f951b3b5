// The .cfg reader on any text: reading the text, writing the tree in the
// writer format and reading that again is a fixed point (the second writing
// equals the first), for every text whose written lines fit the reader's
// 255 characters.
#include <string>

#include "config/internal/cfg_file.h"
#include "config/key_tree.h"
#include "fuzz/fuzz_check.h"

namespace {

using mapgrid::config::FormatKeyTree;
using mapgrid::config::ReadCfgText;

// The file key F's subtree of the text in the writer format ("" when the
// text made no key).
std::string ReadAndWrite(const std::string& text) {
  KeyRoot* root = nullptr;
  ReadCfgText(text.data(), text.size(), "F", &root);
  std::string written;
  if (const KeyRoot* file = root ? root->FindRoot("F") : nullptr) written = FormatKeyTree(*file);
  TreeRelease(root);
  return written;
}

// Longest line of the text, line end not counted.
size_t LongestLine(const std::string& text) {
  size_t longest = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start > longest) longest = end - start;
    start = end + 1;
  }
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = ReadAndWrite(text);
  // A written line longer than the reader takes arrives in pieces: the
  // format has no room for it.
  if (LongestLine(first) > 254) return 0;
  const std::string second = ReadAndWrite(first);
  FUZZ_CHECK(second == first);
  return 0;
}
