#include "platform/ini_file_io.h"

#include "platform/file_replace.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace halv::ini {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTempSuffixLength = 6;  // the random tail of a replacement's temporary file

fs::path FolderOf(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

}  // namespace

ReadStatus ReadWholeFile(const fs::path& path, std::string& out, std::size_t max_bytes) {
  out.clear();
  // O_NONBLOCK so that a FIFO planted at the path cannot hang us; it is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::kFailed;
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= max_bytes)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return ReadStatus::kFailed;
    }
    if (n == 0) return ReadStatus::kOk;
    // The size is checked as it grows: the file may change while it is read.
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) {
      out.clear();
      return ReadStatus::kFailed;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<FileLock> FileLock::Exclusive(const fs::path& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return std::nullopt;
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the flock
}

fs::path LockPathFor(const fs::path& path) {
  fs::path lock = path;
  lock += ".lock";
  return lock;
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes,
                         const std::function<void()>& before_rename) {
  // An existing file keeps its permissions; a new one holds passwords and stays private.
  halv::ReplaceOptions options;
  options.newFileMode = 0600;
  options.beforeRename = before_rename;
  return halv::ReplaceFileContents(path, bytes, options);
}

SetAsideResult SetAsideOversizedFile(const fs::path& path, std::time_t now, std::size_t max_bytes) {
  SetAsideResult result;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) <= max_bytes)
    return result;
  result.too_large = true;
  // Under the writers' lock, so no program replaces the file while it is moved.
  auto lock = FileLock::Exclusive(LockPathFor(path));
  std::tm local{};
  char stamp[32] = "";
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path.filename().string() + ".too-large-" + stamp;
  constexpr int kNameTries = 100;
  for (int n = 1; n <= kNameTries; ++n) {
    const fs::path target = FolderOf(path) / (n == 1 ? base : base + "." + std::to_string(n));
    // Never over an earlier file set aside.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      result.moved_to = target;
      return result;
    }
    if (errno != EEXIST) break;
  }
  return result;
}

void RemoveStaleTempFiles(const fs::path& path) {
  std::string prefix = path.filename().string();
  if (prefix.empty()) return;
  prefix += halv::kReplaceTempInfix;
  std::error_code ec;
  for (fs::directory_iterator it(FolderOf(path), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + kTempSuffixLength && name.starts_with(prefix))
      ::unlink(it->path().c_str());
  }
}

}  // namespace halv::ini
