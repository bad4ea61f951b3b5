// One HTTP request of a remote source: its settings, its answer's headers
// and the verdict on the answer; and the whole-file fetches with retries.
//
// Every request: http and https only, also for redirects (at most
// kMaxRedirects); TLS peer and host verified; credentials given to libcurl
// apart from the URL, so that they go to the URL's host only; no content
// encoding asked for, so that byte ranges are ranges of the file itself.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "baseutil/version.h"
#include "remote/internal/s3_source.h"
#include "remote/internal/transfer.h"

namespace mapgrid::remote::detail {

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

bool NameIs(const std::string& line, size_t colon, const char* name) {
  return colon == std::strlen(name) && strncasecmp(line.c_str(), name, colon) == 0;
}

bool ParseUnsigned(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

bool IsWeak(const std::string& etag) { return etag.rfind("W/", 0) == 0; }
std::string Opaque(const std::string& etag) { return IsWeak(etag) ? etag.substr(2) : etag; }

}  // namespace

std::string Validator::IfRange() const {
  if (!etag.empty() && !IsWeak(etag)) return etag;
  return lastModified;
}

bool Validator::Differs(const Validator& answer) const {
  if (mirror != answer.mirror) return hasLength && answer.hasLength && length != answer.length;
  if (!etag.empty() && !answer.etag.empty()) {
    if (Opaque(etag) != Opaque(answer.etag)) return true;
  } else if (!lastModified.empty() && !answer.lastModified.empty() && lastModified != answer.lastModified) {
    return true;
  }
  return hasLength && answer.hasLength && length != answer.length;
}

std::string Validator::Text() const {
  if (!etag.empty()) return "ETag " + etag;
  if (!lastModified.empty()) return "Last-Modified " + lastModified;
  if (hasLength) return "length " + std::to_string(length);
  return "no validator";
}

bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, bool& hasTotal, uint64_t& total) {
  const std::string v = Trim(value);
  if (strncasecmp(v.c_str(), "bytes ", 6) != 0) return false;
  const size_t dash = v.find('-', 6), slash = v.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
  if (!ParseUnsigned(Trim(v.substr(6, dash - 6)), first)) return false;
  if (!ParseUnsigned(Trim(v.substr(dash + 1, slash - dash - 1)), last) || last < first) return false;
  const std::string t = Trim(v.substr(slash + 1));
  hasTotal = t != "*";
  if (hasTotal && (!ParseUnsigned(t, total) || last >= total)) return false;
  return true;
}

void AnswerHeaders::Line(const char* data, size_t size) {
  const std::string line(data, size);
  if (line.rfind("HTTP/", 0) == 0) {
    Reset();
    const size_t space = line.find(' ');
    if (space != std::string::npos) {
      status = std::strtol(line.c_str() + space + 1, nullptr, 10);
      const size_t text = line.find(' ', space + 1);
      if (text != std::string::npos) reason = Trim(line.substr(text + 1));
    }
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string value = Trim(line.substr(colon + 1));
  if (NameIs(line, colon, "ETag")) {
    validator.etag = value;
  } else if (NameIs(line, colon, "Last-Modified")) {
    validator.lastModified = value;
  } else if (NameIs(line, colon, "Content-Length")) {
    hasContentLength = ParseUnsigned(value, contentLength);
  } else if (NameIs(line, colon, "Content-Range")) {
    bool hasTotal = false;
    uint64_t total = 0;
    hasContentRange = ParseContentRange(value, rangeFirst, rangeLast, hasTotal, total);
    if (hasContentRange && hasTotal) {
      validator.hasLength = true;
      validator.length = total;
    }
  } else if (NameIs(line, colon, "Accept-Ranges")) {
    acceptsRanges = strcasecmp(value.c_str(), "bytes") == 0;
  } else if (NameIs(line, colon, "Content-Encoding")) {
    encoded = !value.empty() && strcasecmp(value.c_str(), "identity") != 0;
  } else if (NameIs(line, colon, "Retry-After")) {
    uint64_t seconds = 0;
    if (ParseUnsigned(value, seconds)) {
      retryAfterMs = static_cast<long>(std::min<uint64_t>(seconds, 3600) * 1000);
    } else {
      const time_t when = curl_getdate(value.c_str(), nullptr);
      const time_t now = std::time(nullptr);
      if (when > now) retryAfterMs = static_cast<long>(std::min<time_t>(when - now, 3600) * 1000);
    }
  }
}

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer(const Connection& connection) : connection_(connection) {
  EnsureCurl();
  easy_ = curl_easy_init();
}

Transfer::~Transfer() {
  curl_slist_free_all(headers_);
  if (easy_) curl_easy_cleanup(easy_);
}

std::string Transfer::RangeText() const {
  return "bytes " + std::to_string(offset_) + "-" + std::to_string(offset_ + length_ - 1);
}

void Transfer::Start(Mode mode, const std::string& name) {
  if (mode != Mode::kRange) arrived_ = nullptr;
  mode_ = mode;
  mirror_ = connection_.active.load();
  shown_ = Url().ShownFile(name);
  answer_.Reset();
  checked_ = decided_ = whole_ = lacking_ = false;
  verdict_ = Verdict::kDone;
  reason_.clear();
  failure_ = Status::Ok();
  received_ = 0;
  body_.clear();
  keepErrorBody_ = false;
  errorBody_.clear();
  error_[0] = '\0';
  curl_slist_free_all(headers_);
  headers_ = nullptr;

  const RemoteOptions& options = connection_.options;
  CURL* e = easy_;
  curl_easy_reset(e);
  const std::string url = Url().FileUrl(name);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
  if (!Url().user.empty() || !Url().password.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, Url().user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, Url().password.c_str());
  }
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  // A request fails when no byte comes for the stall time: checked by the
  // progress callback (and by the range reader's worker, which looks more
  // often), with libcurl's own check in whole seconds behind them.
  lastActivity_ = std::chrono::steady_clock::now();
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  // A trickle fails too: libcurl's low-speed limit, over whole seconds.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options.lowSpeedBytes));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, options.lowSpeedSeconds));
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Over TLS a request may wait for a connection that is being made to
  // say whether it multiplexes (HTTP/2) rather than make one of its own;
  // plain http is HTTP/1.1, where that wait costs a round trip per wave.
  if (url.rfind("https:", 0) == 0) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(e, CURLOPT_USERAGENT, (std::string("mapgrid/") + Mapgrid_Version()).c_str());
  if (connection_.share) curl_easy_setopt(e, CURLOPT_SHARE, connection_.share);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  if (mode == Mode::kHead) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (mode == Mode::kWhole) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit_));
  if (const auto& s3 = Url().s3) {
    // Signed afresh for each try; a redirect is S3's answer to a wrong
    // region, and the signed headers go to this host alone.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    const char* method = mode == Mode::kHead ? "HEAD" : "GET";
    for (const auto& [header, value] : s3->RequestHeaders(method, name, std::time(nullptr)))
      headers_ = curl_slist_append(headers_, (header + ": " + value).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  }
  if (const auto& counters = options.counters) {
    ++counters->requests;
    if (mode == Mode::kRange) ++counters->rangeRequests;
  }
}

void Transfer::StartWhole(const std::string& name, uint64_t limit) {
  limit_ = std::min(limit, kMaxSmallFileBytes);
  Start(Mode::kWhole, name);
}

void Transfer::StartHead(const std::string& name) { Start(Mode::kHead, name); }

void Transfer::StartRange(const std::string& name, uint64_t offset, uint64_t length, unsigned char* out,
                          const Validator& known, std::function<void(uint64_t)> arrived) {
  offset_ = offset;
  length_ = length;
  out_ = out;
  arrived_ = std::move(arrived);
  Start(Mode::kRange, name);
  // Another server's validator says nothing here: its length alone is
  // checked, and the range goes without If-Range.
  known_ = known;
  if (known_.mirror != mirror_) {
    known_.etag.clear();
    known_.lastModified.clear();
    known_.mirror = mirror_;
  }
  const std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
  curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
  const std::string ifRange = known_.IfRange();
  if (!ifRange.empty()) {
    headers_ = curl_slist_append(headers_, ("If-Range: " + ifRange).c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  }
}

std::string Transfer::TooLong(uint64_t length) const {
  return "Could not fetch '" + shown_ + "': it is " + (length ? Bytes(length) + " long, more than" : "longer than") +
         " the " + Bytes(limit_) + " a file of its kind can have";
}

void Transfer::Fail(std::string text, int cause) {
  if (decided_) return;
  decided_ = true;
  verdict_ = Verdict::kFail;
  failure_ = Status::Failure(Redact(text), cause);
}

void Transfer::Retry(std::string reason) {
  if (decided_) return;
  decided_ = true;
  verdict_ = Verdict::kRetry;
  reason_ = Redact(reason);
}

void Transfer::SourceChanged(const std::string& what) {
  Fail("the source changed during the install: '" + shown_ + "' " + what);
}

bool Transfer::CheckAnswer() {
  const AnswerHeaders& a = answer_;
  const long s = a.status;
  const std::string answered =
      "the server answered " + std::to_string(s) + (a.reason.empty() ? "" : " " + a.reason);
  if (s == 404 || s == 410) {
    // A file asked by range is known to be there, and a mirror may lag
    // behind the source's URL: where a next server is left, such an answer
    // is this server's failure, not the file's absence.  The first server's
    // answer to any other request says whether the file is there.
    if ((mode_ == Mode::kRange || mirror_ > 0) && mirror_ < connection_.mirrors.size()) {
      lacking_ = true;
      Retry(answered);
    } else {
      Fail("Could not open '" + shown_ + "': " + answered, ENOENT);
    }
  } else if (s == 408 || s == 429 || s >= 500) {
    Retry(answered);
  } else if (s == 416 && mode_ == Mode::kRange) {
    SourceChanged("is shorter than its index says (" + answered + " for " + RangeText() + ")");
  } else if (s < 200 || s >= 300) {
    Fail("Could not fetch '" + shown_ + "': " + answered, s == 401 || s == 403 ? EACCES : 0);
  } else if (a.encoded) {
    Fail("Could not fetch '" + shown_ + "': the server sent it with a Content-Encoding; a source's files must be "
         "served as they are");
  } else if (mode_ == Mode::kHead) {
    if (s != 200) Fail("Could not fetch '" + shown_ + "': " + answered + " to a HEAD request");
  } else if (mode_ == Mode::kWhole) {
    if (s != 200)
      Fail("Could not fetch '" + shown_ + "': " + answered + " to a request for the whole file");
    else if (a.hasContentLength && a.contentLength > limit_)
      Fail(TooLong(a.contentLength));
    else if (a.hasContentLength)
      body_.reserve(a.contentLength);
  } else if (known_.Differs(a.validator)) {
    SourceChanged("now has " + a.validator.Text() + " (it had " + known_.Text() + ")");
  } else if (s == 206) {
    const uint64_t last = offset_ + length_ - 1;
    if (!a.hasContentRange) {
      Fail("Could not fetch '" + shown_ + "': the server answered " + RangeText() + " without a Content-Range");
    } else if (a.rangeFirst == offset_ && a.rangeLast == last &&
               (!a.hasContentLength || a.contentLength <= length_)) {
      // What was asked (a body that ends short is tried again).
    } else if (a.rangeFirst <= offset_ && a.rangeLast >= last) {
      Fail("Could not fetch '" + shown_ + "': the server answered more than asked (bytes " +
           std::to_string(a.rangeFirst) + "-" + std::to_string(a.rangeLast) + " for " + RangeText() + ")");
    } else {
      Fail("Could not fetch '" + shown_ + "': the server answered bytes " + std::to_string(a.rangeFirst) + "-" +
           std::to_string(a.rangeLast) + " for " + RangeText());
    }
  } else if (s == 200) {
    // The server ignores ranges: the whole file comes.
    const bool known = a.hasContentLength || known_.hasLength;
    const uint64_t total = a.hasContentLength ? a.contentLength : known_.length;
    if (known_.hasLength && a.hasContentLength && a.contentLength != known_.length) {
      SourceChanged("is now " + Bytes(a.contentLength) + " long (it was " + Bytes(known_.length) + ")");
    } else if (known && total <= kWholeFileLimit) {
      whole_ = true;
      body_.reserve(total);
    } else {
      Fail("The server ignores range requests: '" + shown_ + "' came whole" +
           (known ? " (" + Bytes(total) + ")" : "") + " for " + RangeText() +
           "; a file longer than " + Bytes(kWholeFileLimit) + " is not taken whole");
    }
  } else {
    Fail("Could not fetch '" + shown_ + "': " + answered + " to a range request");
  }
  return !decided_;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  Transfer* t = static_cast<Transfer*>(self);
  t->lastActivity_ = std::chrono::steady_clock::now();
  t->answer_.Line(data, size * count);
  t->answer_.validator.mirror = t->mirror_;
  return size * count;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->Body(data, size * count);
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer* t = static_cast<Transfer*>(self);
  if (!t->Stalled(std::chrono::steady_clock::now())) return 0;
  t->StallEnded();
  return 1;  // ends the request
}

bool Transfer::Stalled(std::chrono::steady_clock::time_point now) const {
  return now - lastActivity_ > std::chrono::milliseconds(connection_.options.stallTimeoutMs);
}

void Transfer::StallEnded() {
  Retry("timed out (no byte for " + std::to_string(connection_.options.stallTimeoutMs) + " ms)");
}

size_t Transfer::Body(const char* data, size_t size) {
  lastActivity_ = std::chrono::steady_clock::now();
  if (!checked_) {
    checked_ = true;
    keepErrorBody_ = !CheckAnswer() && Url().s3 && verdict_ == Verdict::kFail && answer_.status >= 300;
    if (!keepErrorBody_ && decided_) return 0;  // ends the request
  }
  if (keepErrorBody_) {
    if (errorBody_.size() + size > 16384) return 0;
    errorBody_.append(data, size);
    return size;
  }
  if (decided_) return 0;
  if (mode_ == Mode::kRange && !whole_) {
    if (received_ + size > length_) {
      Fail("Could not fetch '" + shown_ + "': the server sent more than the " + Bytes(length_) + " asked (" +
           RangeText() + ")");
      return 0;
    }
    std::memcpy(out_ + received_, data, size);
  } else {
    const uint64_t limit = whole_ ? kWholeFileLimit : limit_;
    if (body_.size() + size > limit) {
      Fail(whole_ ? "Could not fetch '" + shown_ + "': it is longer than " + Bytes(limit) : TooLong(0));
      return 0;
    }
    body_.insert(body_.end(), data, data + size);
  }
  received_ += size;
  if (const auto& counters = connection_.options.counters) {
    counters->bytes += size;
    if (mode_ == Mode::kRange) counters->rangeBytes += size;
  }
  if (mode_ == Mode::kRange && !whole_ && arrived_) arrived_(received_);
  return size;
}

Verdict Transfer::Finish(CURLcode code) {
  if (!checked_ && code == CURLE_OK) {
    checked_ = true;
    CheckAnswer();
  }
  if (decided_ && verdict_ == Verdict::kFail && Url().s3 && answer_.status >= 300) {
    int cause = failure_.cause();
    const std::string more = Url().s3->Explain(answer_.status, errorBody_, cause);
    failure_ = Status::Failure(failure_.text() + Redact(more), cause);
  }
  if (decided_) return verdict_;
  const std::string detail = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      Retry("timed out (" + detail + ")");
      return verdict_;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      // A name that does not resolve now will not a second later.
      Fail("Could not fetch '" + shown_ + "': could not resolve " +
           (code == CURLE_COULDNT_RESOLVE_PROXY ? "the proxy's" : "the server's") +
           " host name (" + detail + "); check the URL's host name and the network");
      return verdict_;
    case CURLE_SSL_CONNECT_ERROR:
      // A server that answers TLS with something else (plain http on the
      // port, most often) does so every time.
      if (std::strstr(detail.c_str(), "wrong version number") || std::strstr(detail.c_str(), "packet length too long")) {
        Fail("Could not fetch '" + shown_ + "': the server does not speak TLS on that port (" + detail +
             "); check whether the URL should start with http:// rather than https://");
        return verdict_;
      }
      Retry("the TLS handshake failed (" + detail + ")");
      return verdict_;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_AGAIN:
      Retry("the connection failed (" + detail + ")");
      return verdict_;
    case CURLE_UNSUPPORTED_PROTOCOL:
      Fail("Could not fetch '" + shown_ + "': it redirects to a scheme other than http and https (" + detail + ")",
           EPROTONOSUPPORT);
      return verdict_;
    case CURLE_TOO_MANY_REDIRECTS:
      Fail("Could not fetch '" + shown_ + "': a redirect loop (more than " + std::to_string(kMaxRedirects) +
           " redirects); check the URL and the server's redirects");
      return verdict_;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
      Fail("Could not fetch '" + shown_ + "': the server's certificate could not be verified (" + detail +
           "); a certificate authority of your own can be given as a CA file");
      return verdict_;
    case CURLE_SSL_CACERT_BADFILE:
      Fail("Could not fetch '" + shown_ + "': " +
           (connection_.options.caFile.empty() ? std::string("the system's certificate authorities")
                                               : "the CA file '" + connection_.options.caFile + "'") +
           " could not be read (" + detail + ")");
      return verdict_;
    case CURLE_FILESIZE_EXCEEDED:
      Fail(TooLong(answer_.hasContentLength ? answer_.contentLength : 0));
      return verdict_;
    default:
      Fail("Could not fetch '" + shown_ + "': " + detail);
      return verdict_;
  }
  if (mode_ == Mode::kRange && !whole_ && received_ < length_) {
    Retry("the answer ended after " + std::to_string(received_) + " of the " + Bytes(length_) + " asked");
  } else if (mode_ != Mode::kHead && answer_.hasContentLength && received_ < answer_.contentLength) {
    Retry("the answer ended after " + std::to_string(received_) + " of " + Bytes(answer_.contentLength));
  } else {
    decided_ = true;
    verdict_ = Verdict::kDone;
  }
  return verdict_;
}

long BackoffMs(const RemoteOptions& options, int attempt, long retryAfterMs, std::minstd_rand& random) {
  long delay = std::max(1L, options.backoffMs);
  for (int i = 1; i < attempt && delay < 30000; ++i) delay *= 2;
  delay = std::min(delay, 30000L);
  delay += static_cast<long>(random() % static_cast<unsigned long>(delay / 4 + 1));
  if (retryAfterMs >= 0) delay = std::max(delay, std::min(retryAfterMs, 60000L));
  return delay;
}

Status Fetcher::Run(const std::function<void()>& start, bool& missing) {
  missing = false;
  for (int attempt = 0;; ++attempt) {
    start();
    const Verdict verdict = transfer_.Finish(curl_easy_perform(transfer_.handle()));
    if (verdict == Verdict::kDone) return Status::Ok();
    if (verdict == Verdict::kFail) {
      missing = transfer_.failure().cause() == ENOENT;
      return transfer_.failure();
    }
    // Out of tries on this server, or a server without the file: the next
    // mirror's tries, from the first.
    if ((transfer_.lacking() || attempt >= connection_.options.retries) &&
        connection_.NextMirror(transfer_.mirror())) {
      attempt = -1;
      continue;
    }
    if (attempt >= connection_.options.retries)
      return Status::Failure("Could not fetch '" + transfer_.shownUrl() + "' after " + std::to_string(attempt + 1) +
                                 " tries: " + transfer_.reason(),
                             EIO);
    if (const auto& counters = connection_.options.counters) ++counters->retries;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(BackoffMs(connection_.options, attempt + 1, transfer_.retryAfterMs(), random_)));
  }
}

Status Fetcher::GetWhole(const std::string& name, uint64_t limit, std::vector<unsigned char>& bytes,
                         Validator& validator) {
  bool missing = false;
  Status status = Run([&] { transfer_.StartWhole(name, limit); }, missing);
  bytes.clear();
  if (!status.ok()) return status;
  bytes.swap(transfer_.body());
  validator = transfer_.answer().validator;
  validator.hasLength = true;
  validator.length = bytes.size();
  // As in a wave: a server that says it serves ranges is taken at its word.
  if (transfer_.answer().acceptsRanges) connection_.rangesServed = true;
  return Status::Ok();
}

Status Fetcher::Head(const std::string& name, bool& exists, Validator& validator) {
  bool missing = false;
  Status status = Run([&] { transfer_.StartHead(name); }, missing);
  exists = status.ok();
  if (missing) return Status::Ok();
  if (!status.ok()) return status;
  validator = transfer_.answer().validator;
  validator.hasLength = transfer_.answer().hasContentLength;
  validator.length = transfer_.answer().contentLength;
  return Status::Ok();
}

Fetcher::~Fetcher() {
  pool_.clear();
  if (multi_) curl_multi_cleanup(multi_);
}

void Fetcher::HeadAll(std::vector<HeadAnswer>& heads) {
  if (heads.empty()) return;
  if (!multi_) {
    multi_ = curl_multi_init();
    if (!multi_) return;
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  CURLM* const multi = multi_;
  std::vector<std::unique_ptr<Transfer>>& transfers = pool_;
  const size_t wave = std::min(heads.size(), kMaxWave);
  while (transfers.size() < wave) transfers.push_back(std::make_unique<Transfer>(connection_));
  std::vector<size_t> idle(wave);
  for (size_t i = 0; i < wave; ++i) idle[i] = i;
  std::vector<size_t> asked(wave);  // per transfer: the head it runs
  size_t next = 0, running = 0;
  // The longest pause a Retry-After of the wave asked for (-1: none): the
  // requests left unsettled are asked again after it, not at once.
  long retryAfterMs = -1;
  for (;;) {
    while (next < heads.size() && !idle.empty()) {
      const size_t t = idle.back();
      idle.pop_back();
      asked[t] = next;
      HeadAnswer& head = heads[next++];
      if (head.whole)
        transfers[t]->StartWhole(head.name, head.limit);
      else
        transfers[t]->StartHead(head.name);
      curl_easy_setopt(transfers[t]->handle(), CURLOPT_PRIVATE, reinterpret_cast<void*>(t));
      curl_multi_add_handle(multi, transfers[t]->handle());
      ++running;
    }
    if (running == 0) break;
    int still = 0;
    curl_multi_perform(multi, &still);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const size_t k = reinterpret_cast<size_t>(t);
      Transfer& transfer = *transfers[k];
      const Verdict verdict = transfer.Finish(message->data.result);
      curl_multi_remove_handle(multi, transfer.handle());
      HeadAnswer& head = heads[asked[k]];
      if (verdict == Verdict::kDone) {
        head.settled = head.exists = true;
        head.validator = transfer.answer().validator;
        head.validator.hasLength = head.whole || transfer.answer().hasContentLength;
        head.validator.length = head.whole ? transfer.body().size() : transfer.answer().contentLength;
        if (head.whole) head.bytes.swap(transfer.body());
        // A server that says it serves ranges is taken at its word: the
        // readers start with all their requests (one that then sends whole
        // files fails them, or is taken whole, as always).
        if (transfer.answer().acceptsRanges) connection_.rangesServed = true;
      } else if (verdict == Verdict::kRetry) {
        retryAfterMs = std::max(retryAfterMs, transfer.retryAfterMs());
      } else if (verdict == Verdict::kFail) {
        head.settled = true;
        if (transfer.failure().cause() != ENOENT)
          head.failure = transfer.failure();
        else
          head.gone = transfer.failure();
      }
      idle.push_back(k);
      --running;
    }
    // The stall time, checked as the range reader checks it.
    const auto now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < wave; ++k)
      if (std::find(idle.begin(), idle.end(), k) == idle.end() && transfers[k]->Stalled(now)) {
        curl_multi_remove_handle(multi, transfers[k]->handle());
        idle.push_back(k);
        --running;
      }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  if (retryAfterMs >= 0) {
    if (const auto& counters = connection_.options.counters) ++counters->retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(BackoffMs(connection_.options, 1, retryAfterMs, random_)));
  }
}

}  // namespace mapgrid::remote::detail
