// Lets a test that runs as root see file permissions the way an ordinary user does: while one of
// these lives, the calling thread has no override of read, write and search permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a read-only folder or an unreadable file refuses
// it too. Without root it changes nothing. CI runs as root, so without this those tests would
// never run there.
#pragma once

namespace halv::testing {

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
