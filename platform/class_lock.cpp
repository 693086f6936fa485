/*
 * Builds the paths of a class's files and takes the exclusive lock on its ".lock" file. A lock
 * object is made only after the file has been opened, checked and locked, and it then owns the
 * descriptor that holds the lock.
 */
#include "platform/class_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>

#include "platform/bus_message.h"
#include "platform/paths.h"

namespace halv {

std::optional<std::filesystem::path> ClassFilePath(std::string_view class_name,
                                                   std::string_view suffix) {
  if (!IsValidClassName(class_name)) return std::nullopt;
  auto dir = paths::RuntimeFolder();
  if (!dir) return std::nullopt;
  // The `>=` below leaves room for the terminating zero.
  std::filesystem::path path = *dir / (std::string(class_name) + std::string(suffix));
  // A path that does not fit a socket address is refused, never cut.
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return path;
}

std::shared_ptr<ClassLock> ClassLock::TryTake(std::string_view class_name, Result* result) {
  Result dummy;
  Result& out = result ? *result : dummy;
  // Set first, so the early returns below report it unchanged.
  out = Result::kUnavailable;
  auto path = ClassFilePath(class_name, ".lock");
  if (!path) return nullptr;
  // O_NOFOLLOW refuses a symbolic link in the file's place.
  UniqueFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    return nullptr;
  // flock also conflicts between two opens in one process, so a second attempt here reports
  // kHeldElsewhere too.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) out = Result::kHeldElsewhere;
    return nullptr;
  }
  out = Result::kTaken;
  return std::make_shared<ClassLock>(std::string(class_name), std::move(fd));
}

}  // namespace halv
