// Checks that what the programs create is the user's alone: a umask set for one scope, and the
// entries under a folder whose permission bits are not 0600 (files) or 0700 (folders).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace halv::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// "path mode" of every file that is not 0600 and every folder that is not 0700 under `root`
// (`root` itself not included); empty when all are private.
inline std::vector<std::string> NotPrivateUnder(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    const mode_t bits = st.st_mode & 07777;
    const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if (bits == want) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(bits));
    out.push_back(entry.path().string() + " " + mode);
  }
  return out;
}

}  // namespace halv::testing
