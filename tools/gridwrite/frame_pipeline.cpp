// The frame pipeline (see frame_pipeline.h).
//
// Grid i goes to slot i % window.  Workers claim the next grid under the
// lock, but only while it is less than a window ahead of the next grid to
// be taken (`taken`), so a slot is never claimed twice before it is taken:
// the slot of grid i is free once grid i - window was taken.  Invariants,
// under the lock: taken <= i < claimed for every grid in work or finished;
// slots_[i % window].ready only for a finished grid not yet taken.
#include "tools/gridwrite/frame_pipeline.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "baseutil/annotated_mutex.h"
#include "baseutil/thread_annotations.h"
#include "compress/frame_compressor.h"
#include "tools/gridwrite/store_writer.h"

namespace mapgrid::gridwrite {

namespace {

using Mutex = mapgrid::Mutex;
using Hold = mapgrid::MutexLock;

// Grids in work or finished per thread: enough that a thread rarely waits
// for the taker, few enough that the blocks held stay small (a few MB).
constexpr size_t kWindowPerJob = 32;

struct Slot {
  std::string block, frame;
  bool ready = false;
  bool failed = false;  // the block could not be compressed
};

class Pipeline {
 public:
  Pipeline(size_t count, uint32_t jobs, const MakeBlock& make)
      : count_(count), make_(make), window_(kWindowPerJob * jobs), slots_(window_) {}

  void Work() MAPGRID_EXCLUDES(mutex_) {
    compress::FrameCompressor compressor;
    std::string block, frame;
    for (;;) {
      size_t i;
      {
        Hold hold(mutex_);
        room_.wait(mutex_, [&]() MAPGRID_NO_TSA { return stop_ || claimed_ >= count_ || claimed_ < taken_ + window_; });
        if (stop_ || claimed_ >= count_) return;
        i = claimed_++;
      }
      block = make_(i);
      bool ok = true;
      if (block.empty())
        frame.clear();
      else
        ok = CompressFrame(compressor, block, frame);
      Hold hold(mutex_);
      Slot& slot = slots_[i % window_];
      slot.block.swap(block);
      slot.frame.swap(frame);
      slot.failed = !ok;
      slot.ready = true;
      if (i == taken_) ready_.notify_one();
    }
  }

  // The next grid's block and frame, swapped into the caller's strings;
  // false when it could not be compressed.
  bool Take(std::string& block, std::string& frame) MAPGRID_EXCLUDES(mutex_) {
    Hold hold(mutex_);
    Slot& slot = slots_[taken_ % window_];
    ready_.wait(mutex_, [&]() MAPGRID_NO_TSA { return slot.ready; });
    block.swap(slot.block);
    frame.swap(slot.frame);
    slot.ready = false;
    ++taken_;
    room_.notify_all();
    return !slot.failed;
  }

  void Stop() MAPGRID_EXCLUDES(mutex_) {
    Hold hold(mutex_);
    stop_ = true;
    room_.notify_all();
  }

 private:
  const size_t count_;
  const MakeBlock& make_;
  const size_t window_;
  Mutex mutex_;
  std::condition_variable_any room_, ready_;
  size_t claimed_ MAPGRID_GUARDED_BY(mutex_) = 0;
  size_t taken_ MAPGRID_GUARDED_BY(mutex_) = 0;
  bool stop_ MAPGRID_GUARDED_BY(mutex_) = false;
  std::vector<Slot> slots_ MAPGRID_GUARDED_BY(mutex_);
};

bool Fail(std::string* error, size_t index) {
  if (error) *error = "cannot compress the block of grid " + std::to_string(index);
  return false;
}

}  // namespace

bool MakeFramesInOrder(size_t count, uint32_t jobs, const MakeBlock& make, const TakeFrame& take, std::string* error) {
  if (jobs <= 1 || count <= 1) {
    compress::FrameCompressor compressor;
    std::string frame;
    for (size_t i = 0; i < count; ++i) {
      const std::string block = make(i);
      frame.clear();
      if (!block.empty() && !CompressFrame(compressor, block, frame)) return Fail(error, i);
      if (!take(i, block, frame)) return false;
    }
    return true;
  }
  Pipeline pipeline(count, jobs, make);
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < jobs; ++t) workers.emplace_back([&pipeline] { pipeline.Work(); });
  bool ok = true;
  std::string block, frame;
  for (size_t i = 0; ok && i < count; ++i) {
    if (!pipeline.Take(block, frame))
      ok = Fail(error, i);
    else
      ok = take(i, block, frame);
  }
  pipeline.Stop();
  for (std::thread& worker : workers) worker.join();
  return ok;
}

}  // namespace mapgrid::gridwrite
