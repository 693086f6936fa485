// Answers that wait without holding a thread: the connection is suspended in its handler and one
// timer thread resumes it when its time comes (a refused password's delay) or as soon as what it
// waits for is there (a missing camera picture, polled). A daemon about to stop is closed here
// first: its connections are resumed at once and none is suspended again, since a daemon must not
// stop with a suspended connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

struct MHD_Connection;

namespace tandrel {

class DelayedAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // How often a waiting connection's `ready` is asked.
  static constexpr std::chrono::milliseconds kPollInterval{25};

  DelayedAnswers() = default;
  ~DelayedAnswers();
  DelayedAnswers(const DelayedAnswers&) = delete;
  DelayedAnswers& operator=(const DelayedAnswers&) = delete;

  void Start();
  // Ends the timer thread; every daemon must be closed and stopped before.
  void Stop();

  // From the connection's handler: suspends it until `due`, or earlier once `ready` (if any) says
  // true. False when it was not suspended (not running, or its daemon is closed): answer now.
  bool Suspend(MHD_Connection* connection, const void* listener, Clock::time_point due,
               std::function<bool()> ready = {});
  // From the handler of a connection suspended here, called again after its resumption.
  void Resumed(const void* listener);
  // From the completion of a connection suspended here that was never handled again (its client
  // went away): counted as handled, exactly once, and never resumed after.
  void Dropped(MHD_Connection* connection, const void* listener);
  // Resumes every connection of `listener`, suspends none of it again, and waits (bounded) until
  // each resumed one has been handled, so that its daemon may stop.
  void Close(const void* listener);
  // The listener is stopped: its tag may be reused by a new one.
  void Forget(const void* listener);
  // Connections suspended here and not yet handled again (or completed), over all listeners.
  int Outstanding();

 private:
  struct Entry {
    MHD_Connection* connection;
    const void* listener;
    Clock::time_point due;
    std::function<bool()> ready;
  };
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable handled_;
  bool changed_ = false;
  bool running_ = false;
  std::vector<Entry> entries_;
  std::set<const void*> closed_;
  std::map<const void*, int> outstanding_;  // suspended and not yet handled again
  std::jthread thread_;
};

}  // namespace tandrel
