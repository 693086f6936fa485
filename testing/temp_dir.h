// Test helpers: a temporary folder removed with everything in it, an environment variable set for
// one scope, and a fixture that gives each test its own data and runtime folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halv::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);  // sets the variable
  explicit ScopedEnv(const char* name);                   // unsets it
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME at fresh folders, so tests never touch the
// user's files and tests running in parallel never meet.
class IsolatedEnvTest : public ::testing::Test {
 protected:
  IsolatedEnvTest();

  // The environment for a program of the suite the test starts: these folders, the offscreen
  // platform, a GStreamer registry of the test's own, and the leak checker's suppressions.
  std::vector<std::pair<std::string, std::string>> ProgramEnv() const;

  TempDir root_;
  std::filesystem::path data_home_;
  std::filesystem::path runtime_dir_;
  std::filesystem::path home_;

 private:
  std::optional<ScopedEnv> data_env_, runtime_env_, home_env_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace halv::testing
