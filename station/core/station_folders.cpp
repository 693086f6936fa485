#include <sys/stat.h>

#include <string>
#include <system_error>

#include "common/log_file.h"
#include "platform/ini_file_io.h"
#include "platform/paths.h"
#include "station/core/main_frame.h"

namespace halv {

namespace {

namespace fs = std::filesystem;

// Copies `from` to `to` only when `from` exists and nothing is at `to`; the copy is private.
void CopyIfMissing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec) || fs::exists(fs::symlink_status(to, ec))) return;
  if (!fs::copy_file(from, to, fs::copy_options::skip_existing, ec) || ec) {
    CLogFile::Write("Cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    return;
  }
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  ec);
}

}  // namespace

StationFolders SetUpStationFolders(const fs::path& program_folder,
                                   const std::optional<fs::path>& app_data, std::time_t now) {
  StationFolders out;
  out.program_folder = program_folder;
  out.data_folder = program_folder;
  if (app_data) {
    std::error_code ec;
    fs::create_directories(*app_data, ec);
    const fs::path data = *app_data / "halvorantis";
    const paths::FolderRefusal why = paths::MakePrivateFolder(data, paths::Symlinks::kFollowOwned);
    if (why == paths::FolderRefusal::kNone) {
      out.data_folder = data;
    } else {
      out.notices.push_back({"The data folder " + data.string() + " " +
                                 std::string(paths::FolderRefusalText(why)) +
                                 " and is not used; settings, logs and records go to " +
                                 program_folder.string() + " instead.",
                             true});
    }
  }
  out.settings_path = out.data_folder / "halvorantis.Ini";
  // A settings file too large to be read would be taken as missing and could never be written
  // again: it is kept aside and the session starts from the defaults.
  if (const auto aside = ini::SetAsideOversizedFile(out.settings_path, now); aside.too_large) {
    out.notices.push_back(
        {aside.moved_to.empty()
             ? "The settings file " + out.settings_path.string() +
                   " is too large to be read and could not be moved aside; the settings of "
                   "this session cannot be saved."
             : "The settings file " + out.settings_path.string() +
                   " is too large to be read; it was kept as " + aside.moved_to.string() +
                   " and the station starts with the default settings.",
         false});
  }
  for (const char* sub : {"mail", "ftp", "records"}) {
    // Recordings, mail and FTP pictures are the user's alone.
    ::mkdir((out.data_folder / sub).c_str(), 0700);
  }
  // The program folder ships its defaults in lower case; the station reads them under the names
  // below, which on a case-sensitive file system must be the copies' names.
  CopyIfMissing(program_folder / "halvorantis.ini", out.settings_path);
  CopyIfMissing(program_folder / "mask.dat", out.data_folder / "Mask.Dat");
  return out;
}

}  // namespace halv
