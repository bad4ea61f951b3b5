// Taking a source URL apart (libcurl's URL parser) and showing URLs
// without their secrets.
#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <memory>

#include "install/mirror_list.h"
#include "remote/aws_credentials.h"
#include "remote/internal/s3_source.h"
#include "remote/internal/source_url.h"
#include "remote/remote.h"

namespace mapgrid::remote {
namespace detail {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

// The part of `url`, decoded when `flags` says so; "" when it has none.
std::string Part(CURLU* url, CURLUPart what, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, what, &text, flags) != CURLUE_OK || !text) return "";
  std::unique_ptr<char, CurlFree> owner(text);
  return text;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where the scheme of `text` ends ("://"), or npos when it has none.
size_t SchemeEnd(const std::string& text) {
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return std::string::npos;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::string::npos;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string::npos;
  }
  return colon;
}

}  // namespace

std::string Redact(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t mark = text.find("://", from);
    if (mark == std::string::npos) break;
    const size_t authority = mark + 3;
    size_t end = authority;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '\'' && text[end] != '"')
      ++end;
    const size_t at = text.rfind('@', end == authority ? authority : end - 1);
    out.append(text, from, authority - from);
    size_t next = authority;
    if (at != std::string::npos && at >= authority && at < end) next = at + 1;
    // The rest of the URL up to its query.
    size_t stop = next;
    while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop])) && text[stop] != '\'' &&
           text[stop] != '"')
      ++stop;
    const size_t query = text.find('?', next);
    if (query != std::string::npos && query < stop) {
      out.append(text, next, query - next);
      out += "?...";
    } else {
      out.append(text, next, stop - next);
    }
    from = stop;
  }
  out.append(text, from, std::string::npos);
  return out;
}

Status ParseSourceUrl(const std::string& text, SourceUrl& url) {
  const std::string shown = Redact(text);
  const size_t schemeEnd = SchemeEnd(text);
  if (schemeEnd == std::string::npos) return Status::Failure("Not a URL: '" + shown + "'", EINVAL);
  const std::string scheme = Lower(text.substr(0, schemeEnd));
  if (scheme == "s3") {
    AwsSettings settings;
    if (Status status = LoadAwsSettings(settings); !status.ok()) return status;
    return ParseS3SourceUrl(text, settings, url);
  }
  if (scheme != "http" && scheme != "https")
    return Status::Failure("Only http, https and s3 sources can be read: '" + shown + "'", EPROTONOSUPPORT);

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Status::Failure("Out of memory", ENOMEM);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return Status::Failure("Not a usable URL: '" + shown + "'", EINVAL);
  if (Part(parsed.get(), CURLUPART_HOST, 0).empty()) return Status::Failure("No host in '" + shown + "'", EINVAL);
  url.user = Part(parsed.get(), CURLUPART_USER, CURLU_URLDECODE);
  url.password = Part(parsed.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  const std::string query = Part(parsed.get(), CURLUPART_QUERY, 0);
  url.query = query.empty() ? "" : "?" + query;
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  std::string path = Part(parsed.get(), CURLUPART_PATH, 0);
  if (path.empty() || path.back() != '/') path += '/';
  curl_url_set(parsed.get(), CURLUPART_PATH, path.c_str(), 0);
  url.base = Part(parsed.get(), CURLUPART_URL, 0);
  if (url.base.empty()) return Status::Failure("Not a usable URL: '" + shown + "'", EINVAL);
  url.shown = url.base + (url.query.empty() ? "" : "?...");
  return Status::Ok();
}

std::string SourceUrl::FileUrl(const std::string& name) const {
  if (s3) return base + S3UriEncode(name, false);  // as the request is signed
  std::string escaped;
  if (char* e = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()))) {
    escaped = e;
    curl_free(e);
  }
  return base + escaped + query;
}

std::string SourceUrl::ShownFile(const std::string& name) const {
  return (shownBase.empty() ? base : shownBase) + name + (query.empty() ? "" : "?...");
}

}  // namespace detail

bool IsRemoteSource(const std::string& text) { return detail::SchemeEnd(text) != std::string::npos; }

std::string RedactUrl(const std::string& url) { return detail::Redact(url); }

Status CheckListedMirror(const std::string& url) {
  const std::string shown = detail::Redact(url);
  if (const std::string why = install::UnlistableMirror(url); !why.empty())
    return Status::Failure("the mirror '" + shown + "' is refused: " + why, EINVAL);
  detail::SourceUrl parsed;
  if (Status status = detail::ParseSourceUrl(url, parsed); !status.ok())
    return Status::Failure("the mirror '" + shown + "' is refused: " + status.text(), EINVAL);
  if (!parsed.user.empty() || !parsed.password.empty())
    return Status::Failure("the mirror '" + shown + "' is refused: a mirror's URL carries no user name or password",
                           EINVAL);
  return Status::Ok();
}

}  // namespace mapgrid::remote
