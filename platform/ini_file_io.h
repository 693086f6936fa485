// The file side of settings files: reading one whole with a size bound, an exclusive lock between
// writers, and replacing the contents so that a reader or a crash only ever sees the old file or
// the new one.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halv::ini {

// Settings and language files are a few kilobytes; anything beyond this is not one of ours.
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

enum class ReadStatus { kOk, kMissing, kFailed };

// Reads the regular file at `path` into `out`. kMissing when it does not exist; kFailed when it
// cannot be read, is not a regular file or holds more than `max_bytes`.
ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out,
                         std::size_t max_bytes = kMaxFileBytes);

// A file over kMaxFileBytes is read as no file at all, and no write can replace it. At start the
// programs move such a file aside, to "<name>.too-large-<YYYYmmdd-HHMMSS>" (".2", ".3"... added
// when that name is taken), so the user's file is kept and a new one can be written in its place.
struct SetAsideResult {
  bool too_large = false;          // the file at the path is over the bound
  std::filesystem::path moved_to;  // where it went; empty when it could not be moved
};
SetAsideResult SetAsideOversizedFile(const std::filesystem::path& path, std::time_t now,
                                     std::size_t max_bytes = kMaxFileBytes);

// An exclusive flock on a sidecar file, held until destruction. The settings file itself cannot
// carry the lock: it is replaced by rename, and a waiter would then hold a lock on the old inode.
class FileLock {
 public:
  // Blocks until the lock is held; none when the lock file cannot be opened or created.
  static std::optional<FileLock> Exclusive(const std::filesystem::path& lock_path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// "<path>.lock": the lock every writer of `path` takes.
std::filesystem::path LockPathFor(const std::filesystem::path& path);

// Writes `bytes` to a temporary file beside `path`, syncs it, renames it over `path` and syncs the
// folder. An existing file's permission bits carry over; a new file gets 0600. On failure the old
// file is untouched and the temporary file removed. `before_rename` runs between the sync and the
// rename (a seam for crash tests). The caller holds the lock.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         const std::function<void()>& before_rename = {});

// Removes temporary files of `path` left by a writer that died before its rename. Only safe while
// holding the lock, since a live writer's temporary file looks the same.
void RemoveStaleTempFiles(const std::filesystem::path& path);

}  // namespace halv::ini
