/*
 * Holds suspended microhttpd connections in a list that the timer thread in Run scans, resuming
 * those that are due or ready. Each suspension is also counted per listener, and that count
 * outlives the list entry until Resumed or Dropped reports the connection handled. Close relies on
 * it to wait, and Forget then clears the listener's mark. One mutex guards all of this state.
 */
#include "tandrel/delayed_answers.h"

#include <microhttpd.h>

#include <algorithm>

namespace tandrel {

DelayedAnswers::~DelayedAnswers() { Stop(); }

void DelayedAnswers::Start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void DelayedAnswers::Stop() {
  std::jthread thread;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Taken out under the lock but joined without it, because Run needs the mutex to leave its
    // wait and finish.
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
  std::lock_guard lock(mutex_);
  // Only left when a daemon was not closed first; resuming keeps its stop from failing.
  for (const Entry& entry : entries_) MHD_resume_connection(entry.connection);
  entries_.clear();
  closed_.clear();
  outstanding_.clear();
}

bool DelayedAnswers::Suspend(MHD_Connection* connection, const void* listener,
                             Clock::time_point due, std::function<bool()> ready) {
  std::lock_guard lock(mutex_);
  if (!running_ || closed_.contains(listener)) return false;
  // Suspending and listing happen under one lock, so the timer thread cannot resume the connection
  // before it is suspended.
  MHD_suspend_connection(connection);
  ++outstanding_[listener];
  entries_.push_back(Entry{connection, listener, due, std::move(ready)});
  changed_ = true;
  wake_.notify_all();
  return true;
}

void DelayedAnswers::Resumed(const void* listener) {
  std::lock_guard lock(mutex_);
  if (auto it = outstanding_.find(listener); it != outstanding_.end() && --it->second <= 0)
    outstanding_.erase(it);
  handled_.notify_all();
}

void DelayedAnswers::Dropped(MHD_Connection* connection, const void* listener) {
  std::lock_guard lock(mutex_);
  // Finds nothing when Run or Close has already resumed the connection; the count below must still
  // fall.
  std::erase_if(entries_, [&](const Entry& entry) { return entry.connection == connection; });
  if (auto it = outstanding_.find(listener); it != outstanding_.end() && --it->second <= 0)
    outstanding_.erase(it);
  handled_.notify_all();
}

void DelayedAnswers::Close(const void* listener) {
  std::unique_lock lock(mutex_);
  closed_.insert(listener);
  std::erase_if(entries_, [&](const Entry& entry) {
    if (entry.listener != listener) return false;
    MHD_resume_connection(entry.connection);
    return true;
  });
  // The daemon must not stop while a resumption is still on its way.
  handled_.wait_for(lock, std::chrono::seconds(5),
                    [&] { return !outstanding_.contains(listener); });
}

void DelayedAnswers::Forget(const void* listener) {
  std::lock_guard lock(mutex_);
  closed_.erase(listener);
  outstanding_.erase(listener);
}

int DelayedAnswers::Outstanding() {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& [listener, n] : outstanding_) count += n;
  return count;
}

void DelayedAnswers::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    std::erase_if(entries_, [&](const Entry& entry) {
      // `ready` runs with the mutex held, so it must be quick and must not call back into this
      // class.
      if (now < entry.due && !(entry.ready && entry.ready())) return false;
      MHD_resume_connection(entry.connection);
      return true;
    });
    // The sleep is at most one second: an entry due in 400 ms shortens it to 400 ms, one with a
    // `ready` to 25 ms.
    auto next = now + std::chrono::seconds(1);
    for (const Entry& entry : entries_) {
      next = std::min(next, entry.due);
      if (entry.ready) next = std::min(next, now + kPollInterval);
    }
    // Cleared under the lock that the wait releases, so a Suspend during the sleep sets it again
    // and the new due time is taken into account.
    changed_ = false;
    wake_.wait_until(lock, stop, next, [this] { return changed_; });
  }
}

}  // namespace tandrel
