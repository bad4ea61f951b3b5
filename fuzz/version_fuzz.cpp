// The version.dat reader on any bytes: the result does not depend on the
// output size, the output is always terminated within it, and a smaller
// output holds the start of a larger one.
#include <cstring>
#include <string>
#include <vector>

#include "baseutil/internal/data_version_text.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<char> full(256, '\x55');
  const int result = mapgrid::detail::ParseDataVersion(text, size, full.data(), 256);
  FUZZ_CHECK(result == 0 || result == 1);
  FUZZ_CHECK(::strnlen(full.data(), 256) < 256);
  for (int outSize : {1, 2, 9}) {
    std::vector<char> out(static_cast<size_t>(outSize), '\x55');
    FUZZ_CHECK(mapgrid::detail::ParseDataVersion(text, size, out.data(), outSize) == result);
    const size_t n = ::strnlen(out.data(), out.size());
    FUZZ_CHECK(n < out.size());
    FUZZ_CHECK(std::strncmp(out.data(), full.data(), n) == 0);
  }
  return 0;
}
