// mirrors.json of a published root (mirror_list.h), over nlohmann-json.
#include "install/mirror_list.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace mapgrid::install {

namespace {

using Json = nlohmann::ordered_json;

Status Damaged(const std::string& what, const std::string& why) {
  return Status::Failure("'" + what + "' is not a valid mirror list: " + why);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `url` as a message may show it: without what stands before an '@' in its
// authority (a user name and password), nor a query, control characters
// as '?'.
std::string Shown(const std::string& url) {
  const size_t mark = url.find("://");
  const size_t authority = mark == std::string::npos ? 0 : mark + 3;
  const size_t end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.rfind('@', end);
  std::string shown = at != std::string::npos && at >= authority ? url.substr(0, authority) + url.substr(at + 1) : url;
  if (const size_t query = shown.find('?'); query != std::string::npos) shown = shown.substr(0, query) + "?...";
  // Nothing that a terminal would act on, and no more than a line.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (shown.size() > 200) shown = shown.substr(0, 200) + "...";
  return shown;
}

}  // namespace

std::string UnlistableMirror(const std::string& url) {
  if (url.size() > kMaxMirrorUrlLength)
    return "it is longer than " + std::to_string(kMaxMirrorUrlLength) + " characters";
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      }))
    return "it holds whitespace or a control character";
  const size_t mark = url.find("://");
  const std::string scheme = mark == std::string::npos ? "" : Lower(url.substr(0, mark));
  if (scheme == "s3")
    return "a listed mirror is an http:// or https:// URL (an s3:// one would sign requests with the reader's own "
           "credentials)";
  if (scheme != "http" && scheme != "https") return "a mirror is an http:// or https:// URL";
  const size_t authority = mark + 3;
  const size_t end = url.find_first_of("/?#", authority);
  const std::string host = url.substr(authority, end == std::string::npos ? std::string::npos : end - authority);
  if (host.find('@') != std::string::npos) return "a mirror's URL carries no user name or password";
  if (host.empty()) return "it names no host";
  return "";
}

std::string EncodeMirrorList(const MirrorList& list) {
  Json json;
  json["format"] = list.format;
  json["mirrors"] = list.mirrors;
  return json.dump(2) + "\n";
}

Status DecodeMirrorList(const std::vector<unsigned char>& bytes, const std::string& what, MirrorList& list) {
  list = MirrorList();
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Damaged(what, "not a JSON object");
  if (!json.contains("format") || !json["format"].is_number_integer()) return Damaged(what, "no \"format\"");
  if (json["format"].get<int64_t>() != kMirrorListFormat)
    return Damaged(what, "format " + json["format"].dump() + " (this program reads format 1)");
  if (!json.contains("mirrors") || !json["mirrors"].is_array()) return Damaged(what, "no \"mirrors\" list");
  const Json& mirrors = json["mirrors"];
  if (mirrors.size() > kMaxMirrors)
    return Damaged(what, std::to_string(mirrors.size()) + " mirrors, more than the " + std::to_string(kMaxMirrors) +
                             " a list may name");
  for (const Json& entry : mirrors) {
    if (!entry.is_string()) return Damaged(what, "an entry that is not a string");
    const std::string url = entry.get<std::string>();
    if (const std::string why = UnlistableMirror(url); !why.empty())
      return Damaged(what, "the mirror '" + Shown(url) + "' is refused: " + why);
    if (std::find(list.mirrors.begin(), list.mirrors.end(), url) != list.mirrors.end())
      return Damaged(what, "the mirror '" + Shown(url) + "' is given twice");
    list.mirrors.push_back(url);
  }
  return Status::Ok();
}

}  // namespace mapgrid::install
