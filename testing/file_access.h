// Lets a test that runs as root see file permissions the way an ordinary user does: while one of
// these lives, the calling thread has no override of read, write and search permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a read-only folder or an unreadable file refuses
// it too. Without root it changes nothing. CI runs as root, so without this those tests would
// never run there.
#pragma once

#include <filesystem>

namespace halv::testing {

// Makes the folder `dir` as another local user who got there first would leave it: mode 0777
// and, when the test runs as root, owned by "nobody" (without root only the mode can show it).
// False when the folder cannot be made so.
bool PlantForeignFolder(const std::filesystem::path& dir);

class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride();
  ~WithoutFileAccessOverride();
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace halv::testing
