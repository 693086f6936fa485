// A mutex that can be waited for until a deadline, built on std::mutex and a condition variable.
// std::timed_mutex waits through pthread_mutex_clocklock, which ThreadSanitizer does not see: the
// sanitizer then reports every unlock of such a mutex as an unlock of an unlocked one and misses
// the order it gives. This one waits through calls every tool understands, with the same interface
// (lock, try_lock, try_lock_until, try_lock_for, unlock), so std::unique_lock and std::lock_guard
// take it as they take std::timed_mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halv {

class TimedMutex {
 public:
  TimedMutex() = default;
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  void lock() {
    std::unique_lock guard(state_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    const std::lock_guard guard(state_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock guard(state_);
    if (!free_.wait_until(guard, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    return try_lock_until(std::chrono::steady_clock::now() + wait);
  }
  void unlock() {
    {
      const std::lock_guard guard(state_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex state_;
  std::condition_variable free_;
  bool held_ = false;
};

}  // namespace halv
