// The journal text of a replace of several files on any bytes.  The first
// byte picks how many files the replace lists (1 to 3) and the flags of a
// journal written for them; the rest is the text read.
//
// - A text taken as a whole journal is, but for letter case in the file
//   names, the text written for the flags it gave.
// - A text that is not taken whole leaves the flags alone.
// - The written journal reads back whole with its flags; every shorter
//   start of it reads as cut (nothing to roll back); anything after its end
//   makes it foreign.
#include <strings.h>

#include <string>
#include <vector>

#include "baseutil/internal/replace_journal.h"
#include "fuzz/fuzz_check.h"

using mapgrid::detail::JournalVerdict;
using mapgrid::detail::ParseReplaceJournal;
using mapgrid::detail::ReplaceJournalText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string> all = {"10000000.cgd", "10000000.cix", "b"};
  const std::vector<std::string> names(all.begin(), all.begin() + 1 + (data[0] & 3) % 3);
  std::vector<bool> flags;
  for (size_t i = 0; i < names.size(); ++i) flags.push_back((data[0] >> (2 + i)) & 1);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<bool> untouched = {true, false, true, false};
  std::vector<bool> replaces = untouched;
  const JournalVerdict verdict = ParseReplaceJournal(text, names, replaces);
  if (verdict == JournalVerdict::kRollBack) {
    FUZZ_CHECK(replaces.size() == names.size());
    const std::string written = ReplaceJournalText(names, replaces);
    FUZZ_CHECK(written.size() == text.size());
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(::strncasecmp(written.data(), text.data(), text.size()) == 0);
  } else {
    FUZZ_CHECK(replaces == untouched);
  }

  const std::string written = ReplaceJournalText(names, flags);
  replaces.clear();
  FUZZ_CHECK(ParseReplaceJournal(written, names, replaces) == JournalVerdict::kRollBack);
  FUZZ_CHECK(replaces == flags);
  FUZZ_CHECK(ParseReplaceJournal(written.substr(0, text.size() % written.size()), names, replaces) ==
             JournalVerdict::kConsistent);
  if (!text.empty()) FUZZ_CHECK(ParseReplaceJournal(written + text, names, replaces) == JournalVerdict::kForeign);
  return 0;
}
