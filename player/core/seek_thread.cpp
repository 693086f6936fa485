#include "player/core/seek_thread.h"

#include <utility>

namespace halv {

CSeekThread::CSeekThread(SeekFunction seek) : seek_(std::move(seek)), thread_([this] { Run(); }) {}

CSeekThread::~CSeekThread() {
  {
    std::lock_guard lock(mutex_);
    run_ = false;
  }
  wake_.notify_one();
  thread_.join();
}

void CSeekThread::Request(uint64_t value) {
  newest_.store(value);
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

void CSeekThread::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || !run_; });
      if (!run_) return;
      pending_ = false;
    }
    // Read after the flag is cleared: a request made from here on sets the flag again and is
    // served by the next round, so the newest value is never lost.
    seek_(newest_.load());
    seeks_run_.fetch_add(1);
  }
}

}  // namespace halv
