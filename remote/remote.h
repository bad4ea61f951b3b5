// A source grid database on a web server: the remote implementation of
// mapgrid::install::Source (install/source.h), so that an install or an
// extract reads a database by URL exactly as it reads a local directory.
//
// The database's files are at <URL>/<name>, served as they are by any web
// server, CDN or object store that answers byte-range requests.  Small files
// (catalogue, index, region files, version.dat, regions.txt) are fetched
// whole, once for the source's life (and that of the sources that
// ResumableSource makes of it), each up to the length its kind of file can
// have; the files asked about before a plan (Source::WillStat) are asked
// about in one wave of HEAD requests; of a level's data file only the
// planned frame runs are fetched, with range requests:
//
//   - Planned ranges that touch are fetched as one range, and ranges
//     separated by small gaps are merged (at most kMaxGapBytes a gap, and
//     the gaps bridged add at most kMaxGapPercent of the planned bytes), so
//     a plan takes at most as many requests as it has ranges.
//   - Several requests are in flight at once (RemoteOptions::connections),
//     over kept-alive connections, multiplexed over HTTP/2 where the server
//     offers it; the reader fetches ahead of the reads in plan order, holding
//     at most about RemoteOptions::readAheadBytes, and hands the bytes over
//     in order.
//   - Connection failures, timeouts, answers slower than the low-speed
//     limit, 5xx and 429 answers and bodies shorter than asked are retried
//     with growing pauses a bounded number of times
//     (RemoteOptions::retries); a 4xx answer, a host name that does not
//     resolve, a redirect loop and a port that does not speak TLS to an
//     https URL are failures at once, naming the URL.
//   - Every range request carries If-Range with the data file's validator
//     (its ETag, else its Last-Modified) from the file's first answer; a
//     source that changes while it is read is a failure ("the source
//     changed during the install: ..."), as is an answer that covers more
//     than was asked.  A server that ignores ranges (a 200 with the whole
//     file) is refused, unless the file is at most kWholeFileLimit bytes: it
//     is then taken whole, once.
//   - Only http and https, also through redirects (at most kMaxRedirects);
//     TLS certificates are always verified (RemoteOptions::caFile adds a
//     certificate authority; nothing turns verification off); a user name
//     and password in the URL are sent to its host only and never appear in
//     a message, nor does a query string.
//
// Resume.  With RemoteOptions::resumeDirectory set (the export directory of
// the install), the frame runs fetched are kept in a partial area there,
// the file ".mapgrid-partial-<hash of the URL and the selection key>": one
// record per planned range, with the data file's name, a hash of its
// validator and a checksum of its bytes.  The next run of the same source
// and selection reads those runs from it and fetches only the rest; a data
// file whose validator has changed discards the area.  Source::Committed()
// removes it.  The name never ends in .new or .old, so the install's
// clean-up of a killed install's files leaves it alone, and a directory
// keeps the partial area of its latest selection only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/status.h"
#include "install/source.h"

namespace mapgrid::remote {

// Gaps between planned ranges up to this many bytes may be fetched along
// with them, so that the two ranges take one request.  A request costs a
// round trip and about half a kilobyte of headers each way; below a few
// frames' worth of bytes a second request costs more time than the gap.
constexpr uint64_t kMaxGapBytes = 16 * 1024;
// The gaps bridged add at most this share of the planned bytes (smallest
// gaps first), so that a plan of scattered single frames never fetches much
// more than it asked for: the default of RemoteOptions::overfetchPercent
// (gridtool's --overfetch).
constexpr uint64_t kMaxGapPercent = 1;
// Merged requests stop growing at this length (a single planned range is
// never split, whatever its length).
constexpr uint64_t kMaxRequestBytes = 8 * 1024 * 1024;
// Range requests in flight at once, at most, over all the data files of a
// source: a reader starts with RemoteOptions::connections of them (the
// readers an install opens together for its plan, with as many as they
// have requests, once the server has shown that it serves ranges) and takes
// one more each time a request ends well (so the requests in flight grow
// with the link's round trip time until they keep it busy), and halves them
// when a request has to be tried again.  Over HTTP/2 they share
// connections; over HTTP/1.1 each has its own, kept alive for the run.
constexpr int kMaxRequestsInFlight = 32;
// A file whose server ignores range requests is taken whole when it is at
// most this long; a longer one is refused.
constexpr uint64_t kWholeFileLimit = 16 * 1024 * 1024;
// A whole file's answer is taken up to the length its kind of file can have,
// never more (an answer without a Content-Length, or a body that does not
// end, fails there):
//   - version.dat and regions.txt: kMaxTextFileBytes;
//   - a level's quad tree (.qd): kMaxTreeBytes, one byte per node of the
//     largest tree there can be;
//   - a level's index (.cix, .aix), region file (.rgn) and catalogue hash
//     (.hsh): N + 1 entries, N words and 2N + 1 slots for the N grids of
//     the level's .qd when it has been fetched (N is at most the .qd's
//     count of leaf bytes), else for a tree of kMaxTreeBytes leaves;
//   - any other file: kMaxSmallFileBytes.
constexpr uint64_t kMaxTextFileBytes = 1024 * 1024;
constexpr uint64_t kMaxTreeBytes = 16777216;
constexpr uint64_t kMaxSmallFileBytes = (2 * kMaxTreeBytes + 1) * 8;
// Redirects followed, at most, for one request.
constexpr long kMaxRedirects = 5;
// The start of a partial area's file name (see Resume above), by which a
// tool that looks at an export directory knows it.
constexpr const char* kPartialAreaPrefix = ".mapgrid-partial-";

// What a remote source has taken from the network, shared with the caller
// (for the plan, progress and tests).  Counts only grow.
struct FetchCounters {
  std::atomic<uint64_t> bytes{0};          // body bytes received, whole files and ranges
  std::atomic<uint64_t> rangeBytes{0};     // of which frame ranges
  std::atomic<uint64_t> requests{0};       // requests sent, every try of each
  std::atomic<uint64_t> rangeRequests{0};  // of which frame range requests
  std::atomic<uint64_t> retries{0};        // tries that were repeated
  std::atomic<uint64_t> resumedBytes{0};   // frame bytes read from the partial area instead
};

struct RemoteOptions {
  // A file of certificate authorities (PEM) to verify the server with, in
  // addition to the system's; "" for the system's alone.
  std::string caFile;
  // A connection not made within this time fails (and is retried).
  long connectTimeoutMs = 15000;
  // An answer that brings no byte for this long fails (and is retried).
  long stallTimeoutMs = 30000;
  // A request that brings fewer than lowSpeedBytes a second on average
  // over lowSpeedSeconds fails (and is retried), so that a server that
  // trickles its answer fails in bounded time.
  long lowSpeedBytes = 1024;
  long lowSpeedSeconds = 60;
  // Tries after the first, for each request.
  int retries = 4;
  // The pause before the first repeated try; each further one doubles it
  // (up to 30 s), with a random part of up to a quarter.  A Retry-After
  // answer header lengthens it.
  long backoffMs = 500;
  // Requests in flight at once, per data file.
  int connections = 4;
  // Bytes fetched ahead of the reads (a planned range longer than this is
  // still fetched whole).
  uint64_t readAheadBytes = 32 * 1024 * 1024;
  // The directory of the partial area (the install's export directory);
  // "" keeps nothing for a later run.
  std::string resumeDirectory;
  // What the install selects (levels, regions): runs with another key do
  // not share a partial area.
  std::string selectionKey;
  // Where the fetches are counted; may be null.
  std::shared_ptr<FetchCounters> counters;
  // Other servers of the same database (URLs as for OpenRemoteSource), in
  // the order to try them: a request that has failed after its tries on
  // the server in use is taken up by the next one, where it stopped, and
  // the rest of the run goes there too.  Their files are taken to be the
  // source's when their lengths agree (servers do not share ETags): a
  // published source proves every byte against its manifest, whichever
  // server sent it, and a plain source's frames are checked as always.
  std::vector<std::string> mirrors;
  // The bytes of the gaps between planned ranges that may be fetched along
  // with them, in percent of the planned bytes (see kMaxGapPercent).
  uint64_t overfetchPercent = kMaxGapPercent;
};

// true when `text` is a URL (a scheme followed by "://"), that is, names a
// remote source rather than a directory; OpenRemoteSource then accepts it
// or says why not (a scheme other than http, https and s3, for one).
MAPGRID_API bool IsRemoteSource(const std::string& text);

// The URL as it may be shown: without a user name and password, and with a
// query string shown as "?...".
MAPGRID_API std::string RedactUrl(const std::string& url);

// Whether `url`, named by outside input as another server of a source (a
// published root's mirror list, install/mirror_list.h), may be read: it
// must be an http or https URL that OpenRemoteSource accepts, with no user
// name or password (an s3:// mirror would sign its requests with the
// reader's own credentials where the list says, so only --mirror may name
// one).  The failure says why, showing the URL as RedactUrl does.
MAPGRID_API Status CheckListedMirror(const std::string& url);

// The source grid database at `url` (http or https; the files are at
// <url>/<name>), or in an S3 bucket at s3://BUCKET/PREFIX (its requests
// signed with the AWS settings of the environment, remote/aws_credentials.h;
// redirects not followed).  Nothing is fetched yet.  Null, with `status` saying why,
// for a URL that cannot be used.
MAPGRID_API std::unique_ptr<install::Source> OpenRemoteSource(const std::string& url, const RemoteOptions& options,
                                                              Status& status);

// A source of the same database as `source` (one that OpenRemoteSource
// made) that shares what it has fetched (the files read whole, every
// file's validator) and its connections, and keeps the frame runs it
// fetches in the partial area of `resumeDirectory` for `selectionKey`
// (Resume above; "" keeps none).  So the run of an install reads nothing
// again that its plan read.  Null when `source` is not a remote source.
MAPGRID_API std::unique_ptr<install::Source> ResumableSource(install::Source& source,
                                                             const std::string& resumeDirectory,
                                                             const std::string& selectionKey);

// What fetching the planned ranges of one data file takes, by the merging
// rules above, before anything is kept from an earlier run: the bytes to
// fetch (planned bytes and the gaps bridged) and the number of requests.
struct FetchEstimate {
  uint64_t bytes = 0;
  uint64_t requests = 0;
};
MAPGRID_API FetchEstimate EstimateRangeFetch(const std::vector<install::ByteRange>& plan,
                                             uint64_t overfetchPercent = kMaxGapPercent);

}  // namespace mapgrid::remote
