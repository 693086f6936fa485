/*
 * Writes the new contents to a temporary file beside the target and renames it over the target
 * only once the write, flush and close have all succeeded. A failure at any step up to the rename
 * unlinks the temporary file and returns false. The folder flush comes last, and its outcome does
 * not reach the caller.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/unique_fd.h"

namespace halv {
namespace fs = std::filesystem;

namespace {

// Creates a fresh temporary file beside `path` with `mode` (the umask applies, as for any create).
UniqueFd CreateTemp(const fs::path& path, mode_t mode, std::string& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand generator{std::random_device{}()};
  // sizeof also counts the closing NUL, so the last usable index is sizeof - 2: 61 for 62
  // characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 32; ++attempt) {
    temp = path.string();
    temp += kReplaceTempInfix;
    for (int i = 0; i < 6; ++i) temp += kChars[pick(generator)];
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return UniqueFd(fd);
    // Only a name already taken is worth another draw.
    if (errno != EEXIST) break;
  }
  return UniqueFd();
}

}  // namespace

void SyncFolder(const fs::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

bool ReplaceFileContents(const fs::path& path, std::span<const uint8_t> bytes,
                         const ReplaceOptions& options) {
  if (path.empty() || !path.has_filename()) return false;

  std::optional<mode_t> mode = options.newFileMode;
  struct stat st {};
  if (options.keepExistingMode && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  std::string temp;
  UniqueFd fd = CreateTemp(path, mode.value_or(0666), temp);
  if (!fd.valid()) return false;
  // An explicit mode is set exactly, whatever the umask says.
  bool ok = (!mode || ::fchmod(fd.get(), *mode) == 0) && WriteAll(fd.get(), bytes) &&
            ::fsync(fd.get()) == 0;
  // Close stands first so that it runs even when an earlier step failed.
  ok = fd.Close() && ok;
  if (ok && options.beforeRename) options.beforeRename();
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(path.parent_path());
  return true;
}

}  // namespace halv
