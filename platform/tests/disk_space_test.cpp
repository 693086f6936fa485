#include "platform/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "testing/temp_dir.h"

using halv::testing::TempDir;

namespace {

TEST(DiskSpaceTest, MatchesTheVolumeFiguresForThisUser) {
  TempDir dir;
  struct statvfs st {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
  const uint64_t expected = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  auto bytes = halv::FreeDiskBytes(dir.path());
  ASSERT_TRUE(bytes);
  // Other tests write to the same volume meanwhile: allow some drift, but the figure must be the
  // user's share (f_bavail), in bytes (f_frsize), not blocks.
  const uint64_t drift = 256ull << 20;
  EXPECT_LT(*bytes > expected ? *bytes - expected : expected - *bytes, drift);
  const uint64_t reserve = static_cast<uint64_t>(st.f_bfree - st.f_bavail) * st.f_frsize;
  if (reserve > 2 * drift) {  // root's reserve is big enough to tell the two figures apart
    EXPECT_LT(*bytes, static_cast<uint64_t>(st.f_bfree) * st.f_frsize - drift);
  }

  auto mb = halv::FreeDiskMegabytes(dir.path());
  ASSERT_TRUE(mb);
  EXPECT_LT(*mb > (expected >> 20) ? *mb - (expected >> 20) : (expected >> 20) - *mb, 256u);
}

TEST(DiskSpaceTest, MissingPathHasNoFigure) {
  TempDir dir;
  EXPECT_FALSE(halv::FreeDiskBytes(dir / "no" / "such" / "folder"));
  EXPECT_FALSE(halv::FreeDiskMegabytes(dir / "missing"));
  EXPECT_FALSE(halv::FreeDiskBytes(""));
}

}  // namespace
