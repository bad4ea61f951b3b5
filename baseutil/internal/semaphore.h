// A counting semaphore (internal to baseutil).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mapgrid::detail {

class Semaphore {
 public:
  explicit Semaphore(int64_t initial = 0) : count_(initial) {}

  // Blocks until the count is positive, then takes one.
  void Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }

  // Adds `n` to the count and wakes that many waiters.
  void Release(int64_t n = 1) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count_ += n;
    }
    if (n == 1)
      available_.notify_one();
    else
      available_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  int64_t count_;
};

}  // namespace mapgrid::detail
