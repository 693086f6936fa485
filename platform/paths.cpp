#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace halv::paths {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

static std::optional<fs::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/')
    return fs::path(result->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
  if (auto home = HomeFolder()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> DataFolder(std::string_view name) {
  auto base = DataHome();
  if (!base) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*base, ec);
  fs::path dir = *base / std::string(name);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

bool EnsurePrivateFolder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::optional<fs::path> RuntimeFolder() {
  fs::path dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
    dir = fs::path(xdg) / "halvorantis";
  else
    dir = fs::path("/tmp") / ("halvorantis-" + std::to_string(::getuid()));
  if (!EnsurePrivateFolder(dir)) return std::nullopt;
  return dir;
}

}  // namespace halv::paths
