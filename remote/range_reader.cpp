// Fetching a data file's planned ranges ahead of the reads, and handing
// them over in order (the invariants are in remote/internal/range_reader.h).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "remote/internal/fetch_plan.h"
#include "remote/internal/mutex.h"
#include "remote/internal/range_reader.h"

namespace mapgrid::remote::detail {

namespace {

using Clock = std::chrono::steady_clock;

// A request's bytes: not cleared when made (they are all written before
// they are read), and used again for later requests.
struct Buffer {
  std::unique_ptr<unsigned char[]> data;
  uint64_t capacity = 0;

  void Reserve(uint64_t length) {
    if (capacity >= length) return;
    data.reset(new unsigned char[length]);
    capacity = length;
  }
};

class RemoteRangeReader final : public install::RangeReader {
 public:
  explicit RemoteRangeReader(RangeReaderSetup setup);
  ~RemoteRangeReader() override;

  Status Read(uint64_t offset, uint32_t length, unsigned char* out) override;
  uint64_t BytesFetched() const override { return fetched_.load(); }

 private:
  // What the reads see of a request.
  struct Slot {
    bool started = false;   // its bytes count against the read-ahead
    bool done = false;      // bytes hold it, checked
    bool released = false;  // the reads have moved past it
    const unsigned char* stream = nullptr;  // its buffer once started: bytes come in from its start
    Buffer bytes;                           // the buffer once done
  };
  // What only the worker touches.
  struct Work {
    enum class State { kWaiting, kInFlight, kDone } state = State::kWaiting;
    int tries = 0;
    Clock::time_point notBefore{};
    Buffer buffer;
    uint64_t received = 0;
    Transfer* transfer = nullptr;
  };

  void Run();
  // The requests to start now (under the lock), in order.
  // `nextTry`: the earliest repeated try that has to wait.
  std::vector<size_t> PickStarts(Clock::time_point now, size_t inFlight, Clock::time_point& nextTry)
      MAPGRID_REQUIRES(mutex_);
  void StartRequest(size_t r);
  // The worker's word that request r's buffer holds `bytes` bytes from its
  // start.
  void Arrived(size_t r, uint64_t bytes);
  void Finished(size_t r, CURLcode code, size_t& inFlight);
  void TellAllSent();
  void Keep(size_t r, const unsigned char* bytes, uint64_t bytesOffset);
  // The keeper's loop: appends the answers queued by the worker to the
  // partial area, then hands each buffer on.
  void KeepQueued();
  void SetFailure(Status status) MAPGRID_EXCLUDES(mutex_);
  // Ends the worker's transfers and closes their connections (the worker's
  // last step, or the destructor's when no worker ran).
  void CloseConnections();
  // Keeps a request's buffer for a later one (a few, within the read-ahead).
  void Recycle(Buffer buffer) MAPGRID_REQUIRES(mutex_);
  // The request's range of the file on the server `mirror`, for messages.
  std::string RangeUrl(size_t r, size_t mirror) const;

  const RangeReaderSetup setup_;
  const Connection& connection_;
  std::vector<RangeRequest> requests_;
  std::vector<bool> kept_;             // per planned range: read from the partial area
  std::vector<size_t> requestOf_;      // per planned range: its request (when fetched)
  uint64_t planEnd_ = 0;               // the end of the last non-empty planned range
  CURLM* multi_ = nullptr;

  // The worker's own.
  std::vector<Work> work_;
  size_t nextNew_ = 0;       // the first request never started
  // Until an answer has shown that the server serves ranges, one request
  // at a time: a server that sends whole files is then asked once.
  bool rangesServed_ = false;
  size_t retryWaiting_ = 0;  // requests waiting to be tried again
  bool allSentTold_ = false;  // RangeReaderSetup::allSent run
  Clock::time_point retryAt_ = Clock::time_point::max();  // the earliest of their tries
  // Requests in flight at most, now: from RemoteOptions::connections (or
  // RangeReaderSetup::startInFlight), one more with each request that ends
  // well up to kMaxRequestsInFlight (as many as the link's round trip needs
  // to stay busy), halved by each one to be tried again.
  size_t inFlightLimit_ = 1;
  std::vector<std::unique_ptr<Transfer>> idle_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::minstd_rand random_{std::random_device{}()};

  mutable Mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_ MAPGRID_GUARDED_BY(mutex_);
  size_t firstOpen_ MAPGRID_GUARDED_BY(mutex_) = 0;  // the first request neither done nor let go
  size_t releasedUpTo_ MAPGRID_GUARDED_BY(mutex_) = 0;
  uint64_t heldBytes_ MAPGRID_GUARDED_BY(mutex_) = 0;
  // The worker's last pick stopped at the read-ahead: a release wakes it.
  bool waitsForRoom_ MAPGRID_GUARDED_BY(mutex_) = false;
  bool haveWhole_ MAPGRID_GUARDED_BY(mutex_) = false;
  std::vector<unsigned char> whole_ MAPGRID_GUARDED_BY(mutex_);
  Status failure_ MAPGRID_GUARDED_BY(mutex_);
  bool stop_ MAPGRID_GUARDED_BY(mutex_) = false;
  // The worker has ended: its multi handle is gone (no wake-ups).
  bool workerEnded_ MAPGRID_GUARDED_BY(mutex_) = false;
  std::vector<Buffer> spare_ MAPGRID_GUARDED_BY(mutex_);
  // Answers done, for the keeper to append to the partial area (their
  // buffers the keeper's until then: the reads take the bytes by `stream`).
  std::deque<std::pair<size_t, Buffer>> toKeep_ MAPGRID_GUARDED_BY(mutex_);
  bool keeperStop_ MAPGRID_GUARDED_BY(mutex_) = false;
  std::condition_variable queued_;
  uint64_t spareBytes_ MAPGRID_GUARDED_BY(mutex_) = 0;

  // Per request: the bytes of its buffer written so far (by the worker), and
  // how many of them a read waits for (UINT64_MAX: none).  A read hands bytes
  // over as soon as they have come, before the request has ended.
  std::unique_ptr<std::atomic<uint64_t>[]> arrived_;
  std::unique_ptr<std::atomic<uint64_t>[]> wanted_;

  std::atomic<uint64_t> fetched_{0};
  const uint64_t readAhead_;
  // When the last request (or try) was sent (the worker's, read at the end).
  std::atomic<Clock::rep> sentBy_{0};
  bool atEndDone_ = false;  // the reads' own
  std::thread worker_;
  // Appends to the partial area off the worker, which goes on receiving
  // meanwhile.
  std::thread keeper_;
};

RemoteRangeReader::RemoteRangeReader(RangeReaderSetup setup)
    : setup_(std::move(setup)), connection_(*setup_.connection),
      readAhead_(setup_.readAheadBytes ? setup_.readAheadBytes : setup_.connection->options.readAheadBytes) {
  sentBy_ = Clock::now().time_since_epoch().count();
  const std::vector<install::ByteRange>& plan = setup_.plan;
  kept_.assign(plan.size(), false);
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].length == 0) continue;
    planEnd_ = plan[i].offset + plan[i].length;
    if (setup_.partial)
      kept_[i] = setup_.partial->Has(setup_.name, setup_.validatorHash, plan[i].offset, plan[i].length);
  }
  requests_ = PlanRangeRequests(plan, kept_, connection_.options.overfetchPercent);
  requestOf_.assign(plan.size(), SIZE_MAX);
  for (size_t r = 0; r < requests_.size(); ++r)
    for (size_t i = requests_[r].first; i < requests_[r].end; ++i)
      if (!kept_[i]) requestOf_[i] = r;
  work_.resize(requests_.size());
  arrived_.reset(new std::atomic<uint64_t>[requests_.size()]);
  wanted_.reset(new std::atomic<uint64_t>[requests_.size()]);
  for (size_t r = 0; r < requests_.size(); ++r) {
    arrived_[r].store(0);
    wanted_[r].store(UINT64_MAX);
  }
  {
    MutexLock lock(mutex_);
    slots_.resize(requests_.size());
  }
  if (requests_.empty()) {
    if (setup_.allSent) setup_.allSent();
    return;
  }
  EnsureCurl();
  multi_ = curl_multi_init();
  const int start = std::max(connection_.options.connections,
                             std::min(setup_.startInFlight, static_cast<int>(std::min<size_t>(requests_.size(), 1024))));
  inFlightLimit_ = static_cast<size_t>(std::clamp(start, 1, kMaxRequestsInFlight));
  rangesServed_ = connection_.rangesServed.load();
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kMaxRequestsInFlight));
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kMaxRequestsInFlight));
  if (setup_.partial && setup_.keep) keeper_ = std::thread([this] { KeepQueued(); });
  worker_ = std::thread([this] { Run(); });
}

RemoteRangeReader::~RemoteRangeReader() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
    if (worker_.joinable() && !workerEnded_) curl_multi_wakeup(multi_);
  }
  if (worker_.joinable()) worker_.join();
  // What has come is kept before the reader goes (a later run takes it up).
  if (keeper_.joinable()) {
    {
      MutexLock lock(mutex_);
      keeperStop_ = true;
      queued_.notify_all();
    }
    keeper_.join();
  }
  CloseConnections();
}

void RemoteRangeReader::CloseConnections() {
  connection_.requestsInFlight -= static_cast<int>(transfers_.size());
  idle_.clear();
  transfers_.clear();
  if (multi_) curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

std::string RemoteRangeReader::RangeUrl(size_t r, size_t mirror) const {
  const RangeRequest& q = requests_[r];
  return "'" + connection_.Server(mirror).ShownFile(setup_.name) + "' (bytes " + std::to_string(q.offset) + "-" +
         std::to_string(q.offset + q.length - 1) + ")";
}

void RemoteRangeReader::SetFailure(Status status) {
  MutexLock lock(mutex_);
  if (failure_.ok()) failure_ = std::move(status);
  changed_.notify_all();
}

std::vector<size_t> RemoteRangeReader::PickStarts(Clock::time_point now, size_t inFlight,
                                                  Clock::time_point& nextTry) {
  std::vector<size_t> starts;
  waitsForRoom_ = false;
  const size_t connections = rangesServed_ ? inFlightLimit_ : 1;
  // The source's readers share kMaxRequestsInFlight, each always allowed
  // one: a request's place is taken here, before it starts, so that readers
  // picking at once do not pass the limit together.
  auto sourceAllows = [this, &starts, inFlight] {
    std::atomic<int>& taken = connection_.requestsInFlight;
    if (inFlight + starts.size() == 0) {
      ++taken;
      return true;
    }
    int now = taken.load();
    while (now < kMaxRequestsInFlight)
      if (taken.compare_exchange_weak(now, now + 1)) return true;
    return false;
  };
  while (firstOpen_ < slots_.size() && (slots_[firstOpen_].done || slots_[firstOpen_].released)) ++firstOpen_;
  // Repeated tries first: they are ahead of every request not yet started.
  for (size_t r = firstOpen_; retryWaiting_ > 0 && r < nextNew_; ++r) {
    Work& work = work_[r];
    if (work.state != Work::State::kWaiting) continue;
    if (slots_[r].released) {
      work.state = Work::State::kDone;
      --retryWaiting_;
    } else if (work.notBefore > now) {
      nextTry = std::min(nextTry, work.notBefore);
    } else if (inFlight + starts.size() < connections && sourceAllows()) {
      --retryWaiting_;
      starts.push_back(r);
    }
  }
  // A request waiting to be tried again keeps its connection: new requests
  // do not take it meanwhile (and a server in trouble gets fewer at once).
  while (nextNew_ < requests_.size() && inFlight + starts.size() + retryWaiting_ < connections) {
    const size_t r = nextNew_;
    Slot& slot = slots_[r];
    if (!slot.released) {
      const uint64_t length = requests_[r].length;
      if (r != firstOpen_ && heldBytes_ + length > readAhead_) {
        waitsForRoom_ = true;
        break;
      }
      if (!sourceAllows()) break;
      slot.started = true;
      heldBytes_ += length;
      starts.push_back(r);
    }
    ++nextNew_;
  }
  // Each request's buffer, before it starts: the largest spare one, else a
  // new one; the reads see where its bytes come in.
  for (size_t r : starts) {
    Buffer& buffer = work_[r].buffer;
    if (!buffer.data && !spare_.empty()) {
      auto best = std::max_element(spare_.begin(), spare_.end(),
                                   [](const Buffer& a, const Buffer& b) { return a.capacity < b.capacity; });
      spareBytes_ -= best->capacity;
      buffer = std::move(*best);
      spare_.erase(best);
    }
    buffer.Reserve(requests_[r].length);
    slots_[r].stream = buffer.data.get();
  }
  return starts;
}

void RemoteRangeReader::Recycle(Buffer buffer) {
  if (spare_.size() >= 8 || spareBytes_ + buffer.capacity > readAhead_) return;
  spareBytes_ += buffer.capacity;
  spare_.push_back(std::move(buffer));
}

void RemoteRangeReader::StartRequest(size_t r) {
  Work& work = work_[r];
  const RangeRequest& q = requests_[r];
  if (idle_.empty()) idle_.push_back(std::make_unique<Transfer>(connection_));
  work.transfer = idle_.back().get();
  transfers_.push_back(std::move(idle_.back()));
  idle_.pop_back();
  work.state = Work::State::kInFlight;
  const uint64_t base = work.received;
  work.transfer->StartRange(setup_.name, q.offset + base, q.length - base, work.buffer.data.get() + base,
                            setup_.validator, [this, r, base](uint64_t got) { Arrived(r, base + got); });
  curl_easy_setopt(work.transfer->handle(), CURLOPT_PRIVATE, reinterpret_cast<void*>(r));
  curl_multi_add_handle(multi_, work.transfer->handle());
  sentBy_ = Clock::now().time_since_epoch().count();
}

void RemoteRangeReader::Arrived(size_t r, uint64_t bytes) {
  arrived_[r].store(bytes);
  if (bytes >= wanted_[r].load()) {
    // The read waiting for them has checked them under the lock before it
    // waits: taking the lock here means it is waiting (or has not looked
    // yet and will see them).
    MutexLock lock(mutex_);
    changed_.notify_all();
  }
}

void RemoteRangeReader::Keep(size_t r, const unsigned char* bytes, uint64_t bytesOffset) {
  if (!setup_.partial || !setup_.keep) return;
  // The planned ranges the answer brought, in one write.
  const RangeRequest& q = requests_[r];
  std::vector<PartialStore::Range> ranges;
  for (size_t i = q.first; i < q.end; ++i) {
    const install::ByteRange& range = setup_.plan[i];
    if (kept_[i] || range.length == 0) continue;
    ranges.push_back({range.offset, range.length, bytes + (range.offset - bytesOffset)});
  }
  setup_.partial->Append(setup_.name, setup_.validatorHash, ranges);
}

void RemoteRangeReader::Finished(size_t r, CURLcode code, size_t& inFlight) {
  Work& work = work_[r];
  Transfer* transfer = work.transfer;
  const Verdict verdict = transfer->Finish(code);
  curl_multi_remove_handle(multi_, transfer->handle());
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->get() == transfer) {
      idle_.push_back(std::move(*it));
      transfers_.erase(it);
      break;
    }
  }
  work.transfer = nullptr;
  --inFlight;
  --connection_.requestsInFlight;
  fetched_ += transfer->received();

  if (verdict == Verdict::kFail) return SetFailure(transfer->failure());
  if (verdict == Verdict::kRetry) {
    if (!transfer->wholeFile()) work.received += transfer->received();
    // Out of tries on this server, or a server without the file: the next
    // mirror takes the request up where it stopped, with tries of its own
    // (at once when this server lacked the file).
    const bool handedOver = (transfer->lacking() || work.tries + 1 > connection_.options.retries) &&
                            connection_.NextMirror(transfer->mirror());
    if (handedOver) work.tries = -1;
    if (++work.tries > connection_.options.retries)
      return SetFailure(Status::Failure("Could not fetch " + RangeUrl(r, transfer->mirror()) + " after " + std::to_string(work.tries) +
                                            " tries: " + transfer->reason(),
                                        EIO));
    if (const auto& counters = connection_.options.counters) ++counters->retries;
    inFlightLimit_ = std::max<size_t>(1, inFlightLimit_ / 2);
    work.state = Work::State::kWaiting;
    ++retryWaiting_;
    work.notBefore = Clock::now();
    if (!(handedOver && transfer->lacking()))
      work.notBefore += std::chrono::milliseconds(BackoffMs(connection_.options, work.tries, transfer->retryAfterMs(),
                                                            random_));
    retryAt_ = std::min(retryAt_, work.notBefore);
    return;
  }
  if (transfer->wholeFile()) {
    // The server ignored the range and sent the file, short enough to take
    // whole: it serves every planned range.
    std::vector<unsigned char> whole = std::move(transfer->body());
    if (whole.size() < planEnd_)
      return SetFailure(Status::Failure("the source changed during the install: '" +
                                        connection_.url.ShownFile(setup_.name) + "' is " +
                                        std::to_string(whole.size()) + " bytes long, shorter than its index says"));
    for (size_t k = 0; k < requests_.size(); ++k) Keep(k, whole.data(), 0);
    MutexLock lock(mutex_);
    whole_ = std::move(whole);
    haveWhole_ = true;
    changed_.notify_all();
    return;
  }
  work.received += transfer->received();
  work.state = Work::State::kDone;
  rangesServed_ = true;
  connection_.rangesServed = true;
  if (inFlightLimit_ < static_cast<size_t>(kMaxRequestsInFlight)) ++inFlightLimit_;
  MutexLock lock(mutex_);
  Slot& slot = slots_[r];
  if (keeper_.joinable()) {
    // The reads may take the bytes now; the keeper hands the buffer on.
    toKeep_.emplace_back(r, std::move(work.buffer));
    queued_.notify_one();
    slot.done = true;
    changed_.notify_all();
    return;
  }
  if (slot.released) {
    Recycle(std::move(work.buffer));
    return;
  }
  slot.bytes = std::move(work.buffer);
  slot.done = true;
  changed_.notify_all();
}

void RemoteRangeReader::KeepQueued() {
  for (;;) {
    std::pair<size_t, Buffer> item;
    {
      MutexLock lock(mutex_);
      while (toKeep_.empty() && !keeperStop_) mutex_.Wait(queued_);
      if (toKeep_.empty()) return;
      item = std::move(toKeep_.front());
      toKeep_.pop_front();
    }
    const size_t r = item.first;
    Keep(r, item.second.data.get(), requests_[r].offset);
    MutexLock lock(mutex_);
    Slot& slot = slots_[r];
    if (slot.released)
      Recycle(std::move(item.second));
    else
      slot.bytes = std::move(item.second);
  }
}

void RemoteRangeReader::Run() {
  size_t inFlight = 0;
  for (;;) {
    std::vector<size_t> starts;
    Clock::time_point nextTry = Clock::time_point::max();
    {
      MutexLock lock(mutex_);
      if (stop_ || !failure_.ok() || haveWhole_) break;
      starts = PickStarts(Clock::now(), inFlight, nextTry);
      if (firstOpen_ >= slots_.size() && inFlight == 0 && starts.empty()) break;  // all done
    }
    for (size_t r : starts) StartRequest(r);
    inFlight += starts.size();
    if (!allSentTold_ && nextNew_ >= requests_.size() && retryWaiting_ == 0) TellAllSent();

    int running = 0;
    curl_multi_perform(multi_, &running);
    for (size_t i = 0; i < transfers_.size() && !rangesServed_; ++i)
      rangesServed_ = transfers_[i]->AnsweredRange();
    // Requests that brought no byte for the stall time end here.
    const Clock::time_point now = Clock::now();
    std::vector<size_t> stalled;
    for (const std::unique_ptr<Transfer>& t : transfers_) {
      if (!t->Stalled(now)) continue;
      void* r = nullptr;
      curl_easy_getinfo(t->handle(), CURLINFO_PRIVATE, &r);
      stalled.push_back(reinterpret_cast<size_t>(r));
    }
    for (size_t r : stalled) {
      work_[r].transfer->StallEnded();
      Finished(r, CURLE_OPERATION_TIMEDOUT, inFlight);
    }
    int queued = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* r = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
      Finished(reinterpret_cast<size_t>(r), message->data.result, inFlight);
      finished = true;
    }
    // A finished request may let the next ones start: no waiting then.
    long waitMs = finished || !stalled.empty() ? 0 : std::clamp(connection_.options.stallTimeoutMs / 4, 1L, 1000L);
    nextTry = std::min(nextTry, retryAt_);
    retryAt_ = Clock::time_point::max();
    if (nextTry != Clock::time_point::max()) {
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(nextTry - Clock::now()).count();
      waitMs = std::clamp<long>(static_cast<long>(until), 0, waitMs);
    }
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
  for (const std::unique_ptr<Transfer>& t : transfers_) curl_multi_remove_handle(multi_, t->handle());
  if (!allSentTold_) TellAllSent();
  // The connections are closed here, while the reads take the last bytes,
  // not by the destructor on the install's thread; no one wakes the worker
  // from now on.
  {
    MutexLock lock(mutex_);
    workerEnded_ = true;
  }
  CloseConnections();
}

void RemoteRangeReader::TellAllSent() {
  allSentTold_ = true;
  if (setup_.allSent) setup_.allSent();
}

Status RemoteRangeReader::Read(uint64_t offset, uint32_t length, unsigned char* out) {
  if (length == 0) return Status::Ok();
  const std::vector<install::ByteRange>& plan = setup_.plan;
  // The planned range that holds the read: the last one starting at or
  // before it.
  auto it = std::upper_bound(plan.begin(), plan.end(), offset,
                             [](uint64_t o, const install::ByteRange& r) { return o < r.offset; });
  if (it == plan.begin() || offset + length > std::prev(it)->offset + std::prev(it)->length)
    return Status::Failure("Could not read '" + connection_.url.ShownFile(setup_.name) + "': bytes " +
                               std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
                               " are not in the plan",
                           EINVAL);
  const size_t p = static_cast<size_t>(std::prev(it) - plan.begin());
  const install::ByteRange& range = plan[p];

  if (kept_[p]) {
    if (!setup_.partial->Read(setup_.name, setup_.validatorHash, range.offset, range.length, offset, length, out))
      return Status::Failure("Could not read the frames kept from an earlier run of '" +
                                 connection_.url.ShownFile(setup_.name) + "'",
                             EIO);
    if (const auto& counters = connection_.options.counters) counters->resumedBytes += length;
  } else {
    const size_t r = requestOf_[p];
    MutexLock lock(mutex_);
    // The worker is woken only when a release may let it go on: room in the
    // read-ahead it waits for, or a request it has not finished (a repeated
    // try no longer needed).
    bool wake = false;
    for (; releasedUpTo_ < r; ++releasedUpTo_) {
      Slot& slot = slots_[releasedUpTo_];
      if (slot.released) continue;
      slot.released = true;
      wake = wake || waitsForRoom_ || (slot.started && !slot.done);
      if (slot.bytes.data) Recycle(std::move(slot.bytes));
      if (slot.started) heldBytes_ -= requests_[releasedUpTo_].length;
    }
    if (wake && !workerEnded_ && multi_) {
      waitsForRoom_ = false;
      curl_multi_wakeup(multi_);
    }
    // The read's bytes may be taken once they have come, before the
    // request has ended.
    const uint64_t need = offset + length - requests_[r].offset;
    wanted_[r].store(need);
    while (!slots_[r].done && !haveWhole_ && failure_.ok() && !(slots_[r].stream && arrived_[r].load() >= need))
      mutex_.Wait(changed_);
    wanted_[r].store(UINT64_MAX);
    if (!failure_.ok()) return failure_;
    const unsigned char* bytes = haveWhole_ ? whole_.data() : slots_[r].stream;
    const uint64_t base = haveWhole_ ? 0 : requests_[r].offset;
    std::memcpy(out, bytes + (offset - base), length);
  }
  if (offset + length == planEnd_ && !atEndDone_ && setup_.atEnd) {
    atEndDone_ = true;
    return setup_.atEnd(Clock::time_point(Clock::duration(sentBy_.load())));
  }
  return Status::Ok();
}

}  // namespace

std::unique_ptr<install::RangeReader> OpenRangeReader(RangeReaderSetup setup) {
  return std::make_unique<RemoteRangeReader>(std::move(setup));
}

}  // namespace mapgrid::remote::detail
