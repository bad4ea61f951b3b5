// Temporary directories and whole-file helpers for tests and benchmarks.
#pragma once

#include <string>

namespace mapgrid::test {

// A fresh directory under $TMPDIR (or /tmp), removed with all its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + '/' + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path` (binary), replacing the file; aborts the test
// program when it cannot.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file as bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);

// A regular expression (as gtest's death tests take) that matches `text`
// literally.
std::string Literal(const std::string& text);

// A regular expression that matches `text` as one whole line of output.
std::string WholeLine(const std::string& text);

}  // namespace mapgrid::test
