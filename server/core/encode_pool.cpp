/*
 * Runs queued jobs on a fixed set of threads, with one mutex guarding the queue, the running count
 * and the stop flag. Submit wakes one worker, which runs its job unlocked. WaitIdle sleeps until
 * the last job ends.
 */
#include "server/core/encode_pool.h"

#include <algorithm>

namespace halv::server {

EncodePool::EncodePool(size_t threads) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
  if (threads == 0) threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

EncodePool::~EncodePool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

void EncodePool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void EncodePool::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void EncodePool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Counted under the same lock as the pop, so WaitIdle cannot mistake a job in hand for
    // idleness.
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // whatever the job held goes before the pool counts it done
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace halv::server
