// One HTTP request of a remote source on one libcurl easy handle: the safe
// settings every request carries, the answer's headers, and the verdict on
// the answer (done, to be tried again, or a failure with its message).
//
// The easy handle is run by the caller: curl_easy_perform for the whole
// files (Fetcher below), a multi handle for the frame ranges
// (remote/internal/range_fetcher.h).  A Transfer is reused for request
// after request, so that its connection is kept alive.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "baseutil/status.h"
#include "remote/internal/source_url.h"
#include "remote/remote.h"

namespace mapgrid::remote::detail {

// What tells one version of a file from another, from an answer's headers.
struct Validator {
  std::string etag;          // as sent ("" when none)
  std::string lastModified;  // as sent ("" when none)
  bool hasLength = false;
  uint64_t length = 0;  // the file's whole length, when the answer told it
  // Which of the source's servers answered (0: its URL, k: its k-th mirror).
  // Servers do not share validators: between two, only lengths compare.
  size_t mirror = 0;

  // The value of an If-Range header for this version: the ETag when it is
  // a strong one, else the last-modified date; "" when there is neither.
  std::string IfRange() const;
  // true when `answer` shows another version of the file (another ETag,
  // another last-modified date, another length; of another server, another
  // length only).
  bool Differs(const Validator& answer) const;
  // For messages: `ETag "x"`, else `Last-Modified <date>`, else the length.
  std::string Text() const;
};

// The headers of a request's last answer (those of a redirect are dropped
// when the next answer starts).
struct AnswerHeaders {
  long status = 0;
  std::string reason;  // the status line's text
  Validator validator;
  bool hasContentLength = false;
  uint64_t contentLength = 0;
  bool hasContentRange = false;
  uint64_t rangeFirst = 0, rangeLast = 0;
  bool encoded = false;     // a Content-Encoding other than identity
  bool acceptsRanges = false;  // Accept-Ranges: bytes
  long retryAfterMs = -1;   // from Retry-After; -1 when none

  void Reset() { *this = AnswerHeaders(); }
  // One header line as libcurl hands it over (with its line end).
  void Line(const char* data, size_t size);
};

// Content-Range "bytes FIRST-LAST/TOTAL" (TOTAL may be "*").
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, bool& hasTotal, uint64_t& total);

// What every request of one source shares.
struct Connection {
  SourceUrl url;
  RemoteOptions options;
  CURLSH* share = nullptr;  // DNS and TLS sessions
  // An answer of the server has shown that it serves byte ranges (a 206
  // that checked, or a HEAD's Accept-Ranges: bytes): range readers need not
  // try one range alone first.
  mutable std::atomic<bool> rangesServed{false};
  // Range requests in flight over all the source's readers (at most
  // kMaxRequestsInFlight).
  mutable std::atomic<int> requestsInFlight{0};
  // The servers tried after `url`, in order, when a request has failed on
  // the one in use after its tries (RemoteOptions::mirrors), and the one in
  // use (0: url, k: mirrors[k - 1]).
  std::vector<SourceUrl> mirrors;
  mutable std::atomic<size_t> active{0};

  const SourceUrl& Server(size_t k) const { return k == 0 ? url : mirrors[k - 1]; }
  // Moves on from the server `failed` to the next one; false when there is
  // none left (a request that failed on an earlier one only catches up).
  bool NextMirror(size_t failed) const {
    if (failed >= mirrors.size()) return false;
    size_t expected = failed;
    active.compare_exchange_strong(expected, failed + 1);
    return true;
  }
};

enum class Verdict { kDone, kRetry, kFail };

class Transfer {
 public:
  explicit Transfer(const Connection& connection);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return easy_; }

  // A GET of the whole file `name` into body(); an answer longer than
  // `limit` bytes is a failure, found before more than `limit` bytes are
  // taken.
  void StartWhole(const std::string& name, uint64_t limit);
  // A HEAD of the file `name`.
  void StartHead(const std::string& name);
  // A GET of the bytes [offset, offset + length) of `name` into out[0,
  // length), carrying If-Range with `known` (the file's validator; its
  // length, when known, is checked against the answer).  When the server
  // answers with the whole file and it is at most kWholeFileLimit bytes,
  // the whole file goes into body() instead (wholeFile()).  `arrived`, when
  // given, is told the bytes of out[] written so far each time more come
  // (on the thread that runs the request).
  void StartRange(const std::string& name, uint64_t offset, uint64_t length, unsigned char* out,
                  const Validator& known, std::function<void(uint64_t)> arrived = {});

  // The verdict once libcurl has ended the request with `code`.
  Verdict Finish(CURLcode code);

  // true when no byte has come for the stall time.
  bool Stalled(std::chrono::steady_clock::time_point now) const;
  // Takes the request as timed out (to be tried again); its Finish then
  // says so, whatever libcurl's code.
  void StallEnded();

  // For kRetry: what went wrong (no URL in it), and the pause the server
  // asked for (-1: none).  For kFail: the failure, with the file's URL.
  const std::string& reason() const { return reason_; }
  long retryAfterMs() const { return answer_.retryAfterMs; }
  const Status& failure() const { return failure_; }

  const AnswerHeaders& answer() const { return answer_; }
  uint64_t received() const { return received_; }
  std::vector<unsigned char>& body() { return body_; }
  bool wholeFile() const { return whole_; }
  // true once a range request's answer has been taken as the range asked
  // (a 206 that checked), while its body still comes.
  bool AnsweredRange() const { return checked_ && !decided_ && !whole_ && answer_.status == 206; }
  // "bytes FIRST-LAST" of a range request, for messages.
  std::string RangeText() const;
  // For kRetry: the server answered that it does not have the file, which
  // another server of the source may have (see CheckAnswer): the request
  // goes to the next server at once, without a pause or a try counted.
  bool lacking() const { return lacking_; }
  // The shown URL of the file of the last Start.
  const std::string& shownUrl() const { return shown_; }
  // The server of the last Start (Connection::active then).
  size_t mirror() const { return mirror_; }

 private:
  enum class Mode { kWhole, kHead, kRange };

  void Start(Mode mode, const std::string& name);
  // The answer's status and headers, looked at once before its body: false
  // (with verdict_ set) when the body is not to be taken.
  bool CheckAnswer();
  void Fail(std::string text, int cause = 0);
  // The failure text of a whole file longer than its limit (`length`: as
  // the answer says, 0 when it does not).
  std::string TooLong(uint64_t length) const;
  void Retry(std::string reason);
  void SourceChanged(const std::string& what);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  size_t Body(const char* data, size_t size);

  const Connection& connection_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};

  const SourceUrl& Url() const { return connection_.Server(mirror_); }

  Mode mode_ = Mode::kWhole;
  size_t mirror_ = 0;
  std::string shown_;
  uint64_t offset_ = 0, length_ = 0;
  uint64_t limit_ = 0;  // of a whole file
  unsigned char* out_ = nullptr;
  std::function<void(uint64_t)> arrived_;
  Validator known_;

  AnswerHeaders answer_;
  bool checked_ = false;
  bool decided_ = false;  // verdict_ set before the end
  bool lacking_ = false;
  Verdict verdict_ = Verdict::kDone;
  std::string reason_;
  Status failure_;
  uint64_t received_ = 0;
  std::chrono::steady_clock::time_point lastActivity_;
  std::vector<unsigned char> body_;
  bool whole_ = false;
  // An S3 source's refusal: its XML body, kept (up to a few kilobytes) to
  // say in the failure what S3 said.
  bool keepErrorBody_ = false;
  std::string errorBody_;
};

// The pause before try number `attempt` (1 for the first repeat):
// backoffMs doubled each time up to 30 s, plus up to a quarter at random;
// at least what the server asked for (up to 60 s).
long BackoffMs(const RemoteOptions& options, int attempt, long retryAfterMs, std::minstd_rand& random);

// libcurl's global set-up, once per process, before the first handle.
void EnsureCurl();

// The most requests of one wave in flight at once.
constexpr size_t kMaxWave = static_cast<size_t>(kMaxRequestsInFlight);

// One HEAD, or one GET of a whole file, of a wave (Fetcher::HeadAll).
struct HeadAnswer {
  std::string name;  // asked for
  bool whole = false;   // a GET of the whole file, at most `limit` bytes, into `bytes`
  uint64_t limit = 0;
  std::vector<unsigned char> bytes;
  bool settled = false;  // false: to be asked again, alone and with retries
  bool exists = false;
  Validator validator;
  Status failure;  // settled with a failure (other than "missing")
  Status gone;     // settled as missing: the failure a GET of it gives
};

// The whole-file and HEAD requests of a source, run on the caller's
// thread: one at a time with retries, or HEADs all at once.
//
// The waves run on one multi handle kept for the Fetcher's life, so that
// the connections of a wave are those of the one before (no wave after the
// first pays for new ones, as far as it asks no more at once).
class Fetcher {
 public:
  explicit Fetcher(const Connection& connection) : connection_(connection), transfer_(connection) {}
  ~Fetcher();
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // The whole file, at most `limit` bytes.  A missing file (404, 410) is a
  // failure with cause ENOENT.
  Status GetWhole(const std::string& name, uint64_t limit, std::vector<unsigned char>& bytes, Validator& validator);
  // HEAD: whether the file is there, and its validator and length.
  Status Head(const std::string& name, bool& exists, Validator& validator);
  // The HEADs and whole-file GETs of `heads` in one wave: all in flight
  // at once (up to kMaxWave), each tried once; an answer that would be
  // tried again is left unsettled for Head or GetWhole, and when one of
  // them came with Retry-After, HeadAll returns after the pause it asks.
  void HeadAll(std::vector<HeadAnswer>& heads);

 private:
  Status Run(const std::function<void()>& start, bool& missing);

  const Connection& connection_;
  Transfer transfer_;
  std::minstd_rand random_{std::random_device{}()};
  CURLM* multi_ = nullptr;  // the waves', made by the first
  std::vector<std::unique_ptr<Transfer>> pool_;  // the waves' requests, reused
};

}  // namespace mapgrid::remote::detail
