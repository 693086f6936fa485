#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::testing::IsolatedEnvTest;
using halv::testing::ScopedEnv;

namespace {

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class PathsTest : public IsolatedEnvTest {};

TEST_F(PathsTest, ProgramFolderHoldsTheRunningExecutable) {
  fs::path folder = halv::paths::ProgramFolder();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(folder / "platform_paths_test"));
}

TEST_F(PathsTest, DataFolderFollowsXdgThenHome) {
  auto dir = halv::paths::DataFolder("halvorantis");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data_home_ / "halvorantis");
  EXPECT_EQ(ModeOf(*dir), 0700u);

  ScopedEnv noXdg("XDG_DATA_HOME");
  auto fromHome = halv::paths::DataFolder("lindqvar");
  ASSERT_TRUE(fromHome);
  EXPECT_EQ(*fromHome, home_ / ".local/share/lindqvar");  // parents made on the way
  EXPECT_TRUE(fs::is_directory(*fromHome));

  ScopedEnv relative("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
  EXPECT_EQ(*halv::paths::DataHome(), home_ / ".local/share");
}

TEST_F(PathsTest, RuntimeFolderIsPrivateAndTightened) {
  auto dir = halv::paths::RuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, runtime_dir_ / "halvorantis");
  EXPECT_EQ(ModeOf(*dir), 0700u);

  ::chmod(dir->c_str(), 0755);
  ASSERT_TRUE(halv::paths::RuntimeFolder());
  EXPECT_EQ(ModeOf(*dir), 0700u);
}

TEST_F(PathsTest, RuntimeFolderRefusesSymlinkAndFile) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", runtime_dir_ / "halvorantis");
  EXPECT_FALSE(halv::paths::RuntimeFolder());

  fs::remove(runtime_dir_ / "halvorantis");
  halv::testing::WriteFileBytes(runtime_dir_ / "halvorantis", "x");
  EXPECT_FALSE(halv::paths::RuntimeFolder());
}

TEST_F(PathsTest, RuntimeFolderWithoutXdgUsesTmpPerUser) {
  ScopedEnv noXdg("XDG_RUNTIME_DIR");
  auto dir = halv::paths::RuntimeFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, fs::path("/tmp") / ("halvorantis-" + std::to_string(::getuid())));
  EXPECT_EQ(ModeOf(*dir), 0700u);
}

}  // namespace
