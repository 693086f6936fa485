// The worker threads that encode viewers' pictures off the server's event loop. Jobs run in the
// order given, on whichever worker is free.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace halv::server {

class EncodePool {
 public:
  // `threads` workers; 0 takes the processor count (at least 1, at most 16).
  explicit EncodePool(size_t threads = 0);
  // Runs what is queued, then joins the workers.
  ~EncodePool();
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;

  void Submit(std::function<void()> job);
  // Returns once every job submitted so far has finished.
  void WaitIdle();
  size_t threads() const { return workers_.size(); }

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  size_t running_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace halv::server
