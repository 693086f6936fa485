/*
 * Gives tests private folders and environment variables and undoes both when the owning object
 * goes out of scope. The fixture builds on the two scope classes: it makes its folders under one
 * temporary root, then points the environment at them. Two file helpers read and write whole files
 * as raw bytes.
 */
#include "testing/temp_dir.h"

#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace halv::testing {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string of our own.
  std::string tmpl = (std::filesystem::temp_directory_path() / "halv-test-XXXXXX").string();
  if (char* made = ::mkdtemp(tmpl.data()))
    path_ = made;
  else
    ADD_FAILURE() << "mkdtemp failed";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) {
    // Tests make read-only folders on purpose; give the owner write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The mode changes before the iterator advances, because advancing is what opens this folder
      // to descend into it.
      if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied, since setenv may invalidate the pointer that getenv returned.
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  ::unsetenv(name);
}

// Nested scopes for one variable unwind correctly because each restores what it found.
ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// root_ is declared before the paths built from it and before the variable scopes, so on
// destruction the environment is restored first and the folders are removed last.
IsolatedEnvTest::IsolatedEnvTest()
    : data_home_(root_ / "data"), runtime_dir_(root_ / "run"), home_(root_ / "home") {
  std::filesystem::create_directories(data_home_);
  std::filesystem::create_directories(runtime_dir_);
  std::filesystem::create_directories(home_);
  ::chmod(runtime_dir_.c_str(), 0700);
  data_env_.emplace("XDG_DATA_HOME", data_home_.string());
  runtime_env_.emplace("XDG_RUNTIME_DIR", runtime_dir_.string());
  home_env_.emplace("HOME", home_.string());
}

std::vector<std::pair<std::string, std::string>> IsolatedEnvTest::ProgramEnv() const {
  return {
      {"QT_QPA_PLATFORM", "offscreen"},
      {"XDG_DATA_HOME", data_home_.string()},
      {"XDG_RUNTIME_DIR", runtime_dir_.string()},
      {"HOME", home_.string()},
      {"GST_REGISTRY", (root_.path() / "gst_registry.bin").string()},
      {"LSAN_OPTIONS",
       "suppressions=" + (std::filesystem::path(HALV_SOURCE_DIR) / "testing/lsan.supp").string()}};
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings buffered write errors, such as a full disk, into the result; a failed
  // open also ends up false.
  return static_cast<bool>(out.flush());
}

}  // namespace halv::testing
