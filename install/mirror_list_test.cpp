// mirrors.json's rules (mirror_list.h): what it encodes it decodes, and
// what a list may not hold is refused with the reason.
#include "install/mirror_list.h"

#include <gtest/gtest.h>

namespace mapgrid::install {
namespace {

TEST(MirrorList, EncodesAndDecodesAndRefusesWhatItMayNotHold) {
  MirrorList list;
  list.mirrors = {"https://a.example/maps/", "http://127.0.0.1:8080/"};
  const std::string text = EncodeMirrorList(list);
  MirrorList decoded;
  ASSERT_TRUE(DecodeMirrorList(std::vector<unsigned char>(text.begin(), text.end()), "m", decoded).ok());
  EXPECT_EQ(decoded.mirrors, list.mirrors);

  std::string many = "{\"format\": 1, \"mirrors\": [";
  for (size_t i = 0; i <= kMaxMirrors; ++i) many += (i ? ", \"https://m" : "\"https://m") + std::to_string(i) + "/\"";
  many += "]}";
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"[\"https://a/\"]", "not a JSON object"},
      {"{\"format\": 2, \"mirrors\": []}", "format 2 (this program reads format 1)"},
      {"{\"format\": 1}", "no \"mirrors\" list"},
      {"{\"format\": 1, \"mirrors\": [7]}", "an entry that is not a string"},
      {"{\"format\": 1, \"mirrors\": [\"https://a/\", \"https://a/\"]}", "the mirror 'https://a/' is given twice"},
      {"{\"format\": 1, \"mirrors\": [\"https://a/\\u001b[2J\"]}",
       "the mirror 'https://a/?[2J' is refused: it holds whitespace or a control character"},
      {"{\"format\": 1, \"mirrors\": [\"https:///x\"]}", "the mirror 'https:///x' is refused: it names no host"},
      {"{\"format\": 1, \"mirrors\": [\"https://a/?token=secret\"]}", nullptr},
      {many, "17 mirrors, more than the 16 a list may name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Status status = DecodeMirrorList(std::vector<unsigned char>(c.text.begin(), c.text.end()), "m", decoded);
    if (!c.why) {
      EXPECT_TRUE(status.ok()) << status.text();
      continue;
    }
    EXPECT_EQ(status.text(), std::string("'m' is not a valid mirror list: ") + c.why);
  }
}

}  // namespace
}  // namespace mapgrid::install
