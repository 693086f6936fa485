/*
 * Clears two capabilities from the calling thread's effective set for an object's lifetime, and
 * plants a folder that looks like another user's.
 */
#include "testing/file_access.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halv::testing {
namespace {

// The capabilities are numbers 1 and 2, so the mask is 6 and lies wholly in the low word, data[0].
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Version 3 splits each set over two 32-bit words, hence the array of two; pid 0 means the calling
// thread.
bool GetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride() {
  __user_cap_data_struct data[2]{};
  if (!GetCaps(data) || (data[0].effective & kOverrides) == 0) return;
  // Only the effective set changes; the permitted set keeps them, so they come back afterwards.
  data[0].effective &= ~kOverrides;
  dropped_ = SetCaps(data);
  EXPECT_TRUE(dropped_) << "could not drop the file access override";
}

WithoutFileAccessOverride::~WithoutFileAccessOverride() {
  __user_cap_data_struct data[2]{};
  // Reads the sets afresh, so other changes made meanwhile are kept.
  if (!dropped_ || !GetCaps(data)) return;
  data[0].effective |= kOverrides;
  SetCaps(data);
}

bool PlantForeignFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // chmod is needed because the umask cuts the mode of a newly created folder.
  if (ec || ::chmod(dir.c_str(), 0777) != 0) return false;
  if (::getuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && ::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

}  // namespace halv::testing
