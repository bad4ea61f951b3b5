// The reader of a remote data file's planned ranges (install::RangeReader):
// a worker thread that fetches the planned ranges ahead of the reads with
// up to RemoteOptions::connections range requests at once on one libcurl
// multi handle, and the reads that take the bytes over in plan order.
//
// Invariants, with the reader's lock:
//   - Requests (fetch_plan.h) are started in plan order, a repeated try
//     before any later request; a request is started only while the bytes
//     of the requests started and not yet let go stay within readAheadBytes,
//     except the first request that the reads still wait for, which always
//     may start (so a long range or a repeated try never stalls the reads).
//   - A request's buffer is the worker's while it is in flight; the worker
//     writes it from its start and tells how far (arrived), and a read takes
//     the bytes it needs once they have come, without waiting for the rest
//     (the answer's status, range and validator were checked before its
//     first byte).  When the request ends the buffer becomes the reads'
//     (slot.bytes, slot.done); it is let go when a read moves past the
//     request.
//   - The first failure (a failure answer, a request out of tries, a
//     changed source) ends the worker; every later read returns it.
//   - Ranges kept in the partial area by an earlier run are read from it and
//     not fetched; every range fetched is appended to it when `keep` allows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseutil/status.h"
#include "remote/internal/partial_store.h"
#include "remote/internal/transfer.h"
#include "install/source.h"

namespace mapgrid::remote::detail {

struct RangeReaderSetup {
  std::shared_ptr<const Connection> connection;
  std::string name;      // the data file, as the server names it
  Validator validator;   // its validator from its first answer
  std::vector<install::ByteRange> plan;  // ordered (IsOrderedPlan)
  std::shared_ptr<PartialStore> partial;  // null: none
  uint64_t validatorHash = 0;
  bool keep = false;  // append what is fetched to the partial area
  // The bytes fetched ahead of the reads, at most (0: the options').
  uint64_t readAheadBytes = 0;
  // Requests in flight to start with, once the server is known to serve
  // ranges (at least RemoteOptions::connections, at most the plan's
  // requests and kMaxRequestsInFlight): a reader opened with the plan of
  // the whole install starts with as many as it has requests, the source's
  // kMaxRequestsInFlight shared by all its readers.  0: the options'.
  int startInFlight = 0;
  // Run when the last planned byte has been read, with the time the last
  // request (or try) was sent; its failure is that read's.  May be empty.
  std::function<Status(std::chrono::steady_clock::time_point)> atEnd;
  // Run once when every request has been sent and none waits to be tried
  // again (on the worker; at once for a plan with nothing to fetch), or
  // when the worker ends before.  May be empty.
  std::function<void()> allSent;
};

std::unique_ptr<install::RangeReader> OpenRangeReader(RangeReaderSetup setup);

}  // namespace mapgrid::remote::detail
