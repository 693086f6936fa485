// The playback window's seek thread: dragging the seek bar asks for a seek to the newest position
// without waiting for it. Requests made while a seek runs are not queued: only the newest value is
// kept and one more seek follows, so any number of moves leads to at most one pending seek. The
// thread is started by the constructor; the destructor lets a seek in progress finish, then wakes
// and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace halv {

class CSeekThread {
 public:
  // `seek` runs on the thread with the newest requested value.
  using SeekFunction = std::function<void(uint64_t value)>;

  explicit CSeekThread(SeekFunction seek);
  ~CSeekThread();
  CSeekThread(const CSeekThread&) = delete;
  CSeekThread& operator=(const CSeekThread&) = delete;

  // Keeps `value` as the newest request and wakes the thread. Never waits for a seek: the lock it
  // takes guards only the pending flag.
  void Request(uint64_t value);

  // Seeks the thread has run so far (tests poll it).
  uint64_t SeeksRun() const { return seeks_run_.load(); }

 private:
  void Run();

  SeekFunction seek_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;  // the auto-reset event: set by Request, cleared as the thread wakes
  bool run_ = true;
  std::atomic<uint64_t> newest_{0};
  std::atomic<uint64_t> seeks_run_{0};
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace halv
