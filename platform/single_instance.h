// One running copy per program and user. A program constructs this first thing at start, before
// any window exists: it takes the lock of its window class for the life of the process. When
// another copy holds it, the running copy is asked to restore and raise its window, and this one
// is told to end.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bus_message.h"
#include "platform/class_lock.h"

namespace halv {

class SingleInstance {
 public:
  enum class State {
    kFirst,        // this is the only copy; it holds the class lock
    kActivated,    // another copy runs and was asked to come to the front
    kUnanswered,   // another copy holds the lock but never started listening in time
    kUnavailable,  // the runtime folder cannot be used (or the class name is not valid)
  };

  // The running copy may hold the lock before it listens (its window is not made yet), so the
  // activation is retried every `step` for up to `patience`. If the lock comes free meanwhile
  // (that copy ended), this one becomes the first.
  explicit SingleInstance(std::string_view class_name,
                          std::chrono::milliseconds patience = std::chrono::milliseconds(2500),
                          std::chrono::milliseconds step = std::chrono::milliseconds(100));

  State state() const { return state_; }
  bool IsFirst() const { return state_ == State::kFirst; }
  bool AlreadyRunning() const {
    return state_ == State::kActivated || state_ == State::kUnanswered;
  }

  // The held lock, for BusEndpoint::Listen when the main window is made; null unless first.
  const std::shared_ptr<ClassLock>& lock() const { return lock_; }

 private:
  std::shared_ptr<ClassLock> lock_;
  State state_ = State::kUnavailable;
};

// The activation request a second copy sends: the desktop's activation token of this start, when
// there is a usable one, lets the running window take the focus.
BusMessage MakeActivateMessage();

}  // namespace halv
