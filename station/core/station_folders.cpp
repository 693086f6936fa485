#include <sys/stat.h>

#include <system_error>

#include "common/log_file.h"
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
                                   const std::optional<fs::path>& app_data) {
  StationFolders out;
  out.program_folder = program_folder;
  out.data_folder = program_folder;
  if (app_data) {
    std::error_code ec;
    fs::create_directories(*app_data, ec);
    const fs::path data = *app_data / "halvorantis";
    if (paths::EnsurePrivateFolder(data)) out.data_folder = data;
  }
  out.settings_path = out.data_folder / "halvorantis.Ini";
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
