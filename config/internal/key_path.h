// Key paths: components separated by '\', empty components skipped.
#pragma once

#include <string>
#include <string_view>

namespace mapgrid::config {

// Steps through the components of a key path.  A null path has none.
class KeyPathComponents {
 public:
  explicit KeyPathComponents(const char* path) : rest_(path ? path : "") {}

  // The next non-empty component into *out; false when none is left.
  bool Next(std::string* out) {
    while (!rest_.empty() && rest_.front() == '\\') rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    size_t end = rest_.find('\\');
    out->assign(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    return true;
  }

 private:
  std::string_view rest_;
};

// The longest file key kept (a file key fills a 256-character buffer).
constexpr size_t MAX_FILE_KEY_LEN = 255;

// The file key of a key path: leading blanks and backslashes skipped, then
// the characters up to the next '\' (at most MAX_FILE_KEY_LEN).  "" when
// there is none.
inline std::string FileKeyOf(const char* path) {
  std::string_view p(path ? path : "");
  size_t start = p.find_first_not_of(" \t\\");
  if (start == std::string_view::npos) return {};
  p.remove_prefix(start);
  p = p.substr(0, p.find('\\'));
  return std::string(p.substr(0, MAX_FILE_KEY_LEN));
}

}  // namespace mapgrid::config
