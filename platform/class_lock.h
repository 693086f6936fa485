// Ownership of a window class on this machine: an exclusive flock on "<class>.lock" in the
// per-user runtime folder. The kernel drops the lock when its holder dies, so it is never stale,
// and whoever holds it knows that a socket file left beside it belongs to a dead program.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace halv {

// Where the files of a class live: <runtime folder>/<class><suffix>. None when the class name is
// not valid, the runtime folder cannot be used, or the path would not fit a socket address.
std::optional<std::filesystem::path> ClassFilePath(std::string_view class_name,
                                                   std::string_view suffix);

class ClassLock {
 public:
  enum class Result { kTaken, kHeldElsewhere, kUnavailable };

  // Tries once and never waits. The lock is this process's until the last owner of the pointer
  // lets it go (it is not passed on to programs started later).
  static std::shared_ptr<ClassLock> TryTake(std::string_view class_name, Result* result = nullptr);

  const std::string& class_name() const { return class_name_; }

  // One socket per class: the first caller gets true, later ones false.
  bool MarkBound() { return !bound_.exchange(true); }
  void ClearBound() { bound_ = false; }

  ClassLock(std::string class_name, UniqueFd fd)
      : class_name_(std::move(class_name)), fd_(std::move(fd)) {}

 private:
  std::string class_name_;
  UniqueFd fd_;
  std::atomic<bool> bound_{false};
};

}  // namespace halv
