/*
 * Finds the program, data and runtime folders from the environment, with the passwd entry and /tmp
 * as fall-backs, and creates the per-user ones. Environment paths count only when absolute, so no
 * result hangs on the working folder through them. MakePrivateFolder is the gate for the runtime
 * folder: it creates first and inspects afterwards, and its refusal sends ChooseRuntimeFolder to
 * the data folder, which goes through the same gate.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace halv::paths {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The error_code overloads keep this from throwing; without a readable /proc link the working
  // folder stands in.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

static std::optional<fs::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the buffer size of our own.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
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
  // The error is not looked at here: if the parent is still missing, the mkdir below fails and
  // reports it.
  fs::create_directories(*base, ec);
  fs::path dir = *base / std::string(name);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::string_view FolderRefusalText(FolderRefusal why) {
  switch (why) {
    case FolderRefusal::kNone:
      return {};
    case FolderRefusal::kCannotMake:
      return "cannot be made or does not exist";
    case FolderRefusal::kNotAFolder:
      return "is not a folder";
    case FolderRefusal::kSymlink:
      return "is a symbolic link";
    case FolderRefusal::kOtherOwner:
      return "is owned by another user";
    case FolderRefusal::kOpenToOthers:
      return "may be written by other users";
  }
  return "cannot be used";
}

FolderRefusal MakePrivateFolder(const fs::path& dir, Symlinks symlinks) {
  // EEXIST means only that the name is taken, perhaps by a file or a dangling link; the checks
  // below find out which.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return FolderRefusal::kCannotMake;
  struct stat st {};
  // lstat sees the link itself, where stat would silently describe its target.
  if (::lstat(dir.c_str(), &st) != 0) return FolderRefusal::kCannotMake;
  const bool link = S_ISLNK(st.st_mode);
  if (link) {
    if (symlinks == Symlinks::kRefuse) return FolderRefusal::kSymlink;
    // Only this user (or root) can have put a link into this user's folder; anyone else's link
    // is not followed.
    if (st.st_uid != ::getuid() && st.st_uid != 0) return FolderRefusal::kOtherOwner;
    // This overwrites st, so from here on the type, owner and mode checks apply to the target of
    // the link.
    if (::stat(dir.c_str(), &st) != 0) return FolderRefusal::kCannotMake;
  }
  if (!S_ISDIR(st.st_mode)) return FolderRefusal::kNotAFolder;
  if (st.st_uid != ::getuid()) return FolderRefusal::kOtherOwner;
  // What others could have written into it before this program came is not to be trusted.
  if ((st.st_mode & 0022) != 0) return FolderRefusal::kOpenToOthers;
  // Only read and search bits can be left here: 0755 passes the 0022 test and is narrowed to 0700,
  // while 0775 was refused above. A link's target keeps its mode.
  if (!link && (st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return FolderRefusal::kCannotMake;
  return FolderRefusal::kNone;
}

RuntimeFolderChoice ChooseRuntimeFolder() {
  RuntimeFolderChoice choice;
  fs::path dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
    dir = fs::path(xdg) / "halvorantis";
  else
    dir = fs::path("/tmp") / ("halvorantis-" + std::to_string(::getuid()));
  choice.why = MakePrivateFolder(dir, Symlinks::kRefuse);
  if (choice.why == FolderRefusal::kNone) {
    choice.folder = dir;
    return choice;
  }
  choice.refused = dir;
  // The same fall-back for every program of the suite, so they still meet.
  auto data = DataFolder("halvorantis");
  // choice.why keeps the reason for the first refusal; a failure of the fall-back shows only as an
  // empty folder.
  if (!data || MakePrivateFolder(*data, Symlinks::kFollowOwned) != FolderRefusal::kNone)
    return choice;
  const fs::path run = *data / "run";
  if (MakePrivateFolder(run, Symlinks::kRefuse) == FolderRefusal::kNone) choice.folder = run;
  return choice;
}

std::optional<fs::path> RuntimeFolder() { return ChooseRuntimeFolder().folder; }

}  // namespace halv::paths
