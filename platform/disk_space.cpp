#include "platform/disk_space.h"

#include <sys/statvfs.h>
#include <cerrno>
#include <limits>

namespace halv {

std::optional<uint64_t> FreeDiskBytes(const std::filesystem::path& path) {
  struct statvfs st {};
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::nullopt;
  uint64_t bytes = 0;
  // Saturate rather than wrap: a wrapped count would report a huge volume as nearly full.
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize),
                             &bytes))
    bytes = std::numeric_limits<uint64_t>::max();
  return bytes;
}

std::optional<uint64_t> FreeDiskMegabytes(const std::filesystem::path& path) {
  auto bytes = FreeDiskBytes(path);
  if (!bytes) return std::nullopt;
  return *bytes / (1024 * 1024);
}

}  // namespace halv
