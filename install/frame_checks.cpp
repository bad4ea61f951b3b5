// The frame checks of an install on worker threads (internal/frame_checks.h).
#include "install/internal/frame_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "compress/internal/whole_frame.h"
#include "grid/grid_format.h"

namespace mapgrid::install {

Status CheckFrames(const FrameBatch& batch, const FrameRun& run, uint32_t first, uint32_t end,
                   std::vector<char>& inflated) {
  const unsigned char* frames = batch.buffer.bytes.get() + run.at;
  for (uint32_t j = first; j < end; ++j) {
    const CGDIndex entry = format::DecodeCixEntry(batch.index, j);
    const uint32_t length = format::DecodeCixEntry(batch.index, j + 1).offset - entry.offset;
    if (batch.proof)
      if (Status proven = batch.proof->Check(j, entry.offset, frames + (entry.offset - run.start), length); !proven.ok())
        return proven;
    if (length == 0 && entry.size == 0) continue;  // a grid the source store lacks
    if (inflated.size() < entry.size) inflated.resize(entry.size);
    uint32_t decoded = 0;
    const int result =
        Comp_UnCompressWhole(inflated.data(), entry.size, frames + (entry.offset - run.start), length, &decoded);
    if (result != 0 || decoded != entry.size) {
      char text[160];
      std::snprintf(text, sizeof text, "The frame of grid %08X (level %08X) does not inflate to its recorded %u bytes: '",
                    static_cast<unsigned>(batch.grids[j]), static_cast<unsigned>(batch.levelCode),
                    static_cast<unsigned>(entry.size));
      return Status::Failure(text + batch.file + "'", EIO);
    }
  }
  return Status::Ok();
}

FrameChecks::FrameChecks(unsigned workers) : limit_(2 * std::max(workers, 1u)) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

FrameChecks::~FrameChecks() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

unsigned FrameChecks::DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u);
}

namespace {

// Buffers are grown to powers of two from the batch size, so that a buffer
// settles at the longest runs it carries and is seldom made afresh (a fresh
// block costs its page faults again).
uint64_t BufferSizeFor(uint32_t length) {
  uint64_t size = FrameChecks::kBatchBytes;
  while (size < length) size *= 2;
  return size;
}

}  // namespace

RunBuffer FrameChecks::Buffer(uint32_t length) {
  length = std::max(length, kBatchBytes);
  RunBuffer buffer;
  uint64_t size = 0;
  {
    MutexLock lock(mutex_);
    for (;;) {
      if (inFlight_ < limit_) {
        // The largest buffer at hand; a larger one is made while the bytes
        // held stay within the budget, or when no other run is in flight.
        size_t largest = free_.size();
        for (size_t i = 0; i < free_.size(); ++i)
          if (largest == free_.size() || free_[i].capacity > free_[largest].capacity) largest = i;
        const uint32_t have = largest < free_.size() ? free_[largest].capacity : 0;
        size = have >= length ? 0 : BufferSizeFor(length);
        if (size == 0 || held_ - have + size <= kHeldBudget || inFlight_ == 0) {
          if (largest < free_.size()) {
            buffer = std::move(free_[largest]);
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(largest));
          }
          if (size) held_ = held_ - have + size;
          ++inFlight_;
          break;
        }
      }
      mutex_.Wait(returned_);
    }
  }
  if (size) {
    buffer.bytes.reset(static_cast<unsigned char*>(
        size <= UINT32_MAX ? custom_malloc(static_cast<uint32_t>(size), "CGDInfo Read: insufficient memory", false)
                           : nullptr));
    buffer.capacity = buffer.bytes ? static_cast<uint32_t>(size) : 0;
  }
  return buffer;
}

void FrameChecks::Submit(FrameBatch batch) {
  auto handed = std::make_shared<Handed>();
  handed->batch = std::move(batch);
  std::vector<Part> parts;
  for (size_t r = 0; r < handed->batch.runs.size(); ++r) {
    const FrameRun& run = handed->batch.runs[r];
    for (uint32_t first = run.first; first < run.end;) {
      const uint32_t from = format::DecodeCixEntry(handed->batch.index, first).offset;
      uint32_t end = first + 1;
      while (end < run.end && format::DecodeCixEntry(handed->batch.index, end).offset - from < kPartBytes) ++end;
      parts.push_back({0, handed, r, first, end});
      first = end;
    }
  }
  if (parts.empty()) parts.push_back({0, handed, 0, 0, 0});  // the buffer still comes back
  // The count as handed over: once queued, the workers count it down.
  const uint32_t count = static_cast<uint32_t>(parts.size());
  handed->parts = count;
  {
    MutexLock lock(mutex_);
    for (Part& part : parts) {
      part.number = submitted_++;
      queue_.push_back(std::move(part));
    }
    pending_ += count;
  }
  if (count == 1)
    work_.notify_one();
  else
    work_.notify_all();
}

void FrameChecks::Return(RunBuffer buffer) {
  {
    MutexLock lock(mutex_);
    free_.push_back(std::move(buffer));
    --inFlight_;
  }
  returned_.notify_all();
}

bool FrameChecks::Failed() {
  MutexLock lock(mutex_);
  return failedAt_ != UINT64_MAX;
}

Status FrameChecks::Finish() {
  MutexLock lock(mutex_);
  while (pending_ > 0) mutex_.Wait(returned_);
  return failure_;
}

void FrameChecks::Work() {
  std::vector<char> inflated;
  for (;;) {
    Part part;
    bool skip;
    {
      MutexLock lock(mutex_);
      while (queue_.empty() && !stopping_) mutex_.Wait(work_);
      if (queue_.empty()) return;
      part = std::move(queue_.front());
      queue_.pop_front();
      // Once a part has failed, later ones need no check: the install fails.
      skip = failedAt_ < part.number;
    }
    const FrameBatch& batch = part.handed->batch;
    Status status = skip || batch.runs.empty() ? Status::Ok()
                                               : CheckFrames(batch, batch.runs[part.run], part.first, part.end, inflated);
    bool returned = false;
    {
      MutexLock lock(mutex_);
      if (!status.ok() && part.number < failedAt_) {
        failedAt_ = part.number;
        failure_ = std::move(status);
      }
      if (--part.handed->parts == 0) {
        free_.push_back(std::move(part.handed->batch.buffer));
        --inFlight_;
        returned = true;
      }
      returned = --pending_ == 0 || returned;
    }
    if (returned) returned_.notify_all();
  }
}

}  // namespace mapgrid::install
