// The archive writer's name list on any text: the names are the non-empty
// comma-separated items in order, each pointing into the caller's text,
// which afterwards reads as its leading commas and first name; nothing past
// the terminator is read (the sanitizer watches the exact buffer).
#include <cstring>
#include <string>
#include <vector>

#include "compress/internal/name_list.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> list(data, data + size);
  list.push_back('\0');
  const std::string text(list.data());  // the list ends at its first terminator

  std::vector<std::string> expected;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) expected.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  const std::vector<char*> names = mapgrid::compress::SplitNameList(list.data());
  FUZZ_CHECK(names.size() == expected.size());
  for (size_t i = 0; i < names.size(); ++i) {
    FUZZ_CHECK(names[i] >= list.data() && names[i] < list.data() + text.size());
    FUZZ_CHECK(expected[i] == names[i]);
  }
  const size_t lead = text.find_first_not_of(',');
  const std::string head = lead == std::string::npos ? text : text.substr(0, lead) + expected[0];
  FUZZ_CHECK(head == list.data());
  return 0;
}
