#include "common/file_functions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/net/local_address.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

// Folders made for recordings, clips and logs are the user's alone, whatever the umask allows.
constexpr mode_t kPrivateFolderMode = 0700;

// A path usable with the C calls: no embedded zero byte and not empty.
bool ToCPath(std::string_view path, std::string& out) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

// A generator per call site and thread, seeded with the time and something that differs between
// processes and calls in the same second; names it picks are still checked with O_EXCL.
std::minstd_rand NewGenerator() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto seed = static_cast<uint64_t>(std::time(nullptr)) ^ static_cast<uint64_t>(ticks) ^
                    (static_cast<uint64_t>(::getpid()) << 20);
  return std::minstd_rand(static_cast<std::minstd_rand::result_type>(seed % 2147483646u + 1));
}

}  // namespace

namespace halv {

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace halv

int EnsureFolder(std::string_view path) {
  std::string folder;
  if (!ToCPath(path, folder)) return 0;
  auto generator = NewGenerator();
  std::uniform_int_distribution<int> pick(0, 999999);
  // Another caller may probe the same folder at the same moment: a name taken is not a sign of
  // an unwritable folder, so try a few more.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kx%6d.tst", pick(generator));
    const std::string probe = halv::JoinPath(folder, name);
    halv::UniqueFd fd(
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) {
      fd.Close();
      ::unlink(probe.c_str());
      return 1;
    }
    if (errno != EEXIST) break;
  }
  return ::mkdir(folder.c_str(), kPrivateFolderMode) == 0 ? 1 : 0;
}

int MakePath(std::string_view path) {
  if (EnsureFolder(path)) return 1;
  std::string full;
  if (!ToCPath(path, full)) return 0;
  // Parents only need to exist: "/" and "/home" are not writable for a normal user, so only the
  // last folder is checked for writing. A parent that cannot be made shows up in that check.
  for (size_t slash = full.find('/', 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    ::mkdir(full.substr(0, slash).c_str(), kPrivateFolderMode);
  }
  return EnsureFolder(full);
}

int SplitPath(std::string_view path, std::string* folder, std::string* fileName) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 0;
  if (folder) folder->assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  if (fileName) fileName->assign(path.substr(slash + 1));
  return 1;
}

int GetLocalIpAddress(std::string& out) {
  auto address = halv::LocalIpAddress();
  out = address ? std::move(*address) : std::string();
  return address ? 1 : 0;
}

int GetAppDataFolder(std::string& out) {
  const auto home = halv::paths::DataHome();
  if (!home) {
    out.clear();
    return 0;
  }
  out = home->string();
  return 1;
}

int FileExists(std::string_view path) {
  std::string file;
  if (!ToCPath(path, file)) return 0;
  // O_NONBLOCK so that a FIFO never blocks the caller waiting for a writer.
  halv::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return 0;
  struct stat st {};
  return ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int DeleteIfExists(std::string_view path) {
  std::string file;
  if (!ToCPath(path, file)) return 1;
  if (::unlink(file.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return 1;
  return 0;
}

int RenameIfFree(std::string_view oldPath, std::string_view newPath) {
  std::string from, to;
  if (!ToCPath(oldPath, from) || !ToCPath(newPath, to)) return 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  // File systems without RENAME_NOREPLACE: a hard link is refused when the target exists.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 1;
  }
  if (errno == EEXIST || errno == ENOENT) return 0;
  // No hard links either (FAT): test and rename, as well as such a file system allows.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return 0;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}
