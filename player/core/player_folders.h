// Where the player keeps its files, and whose records it shows.
//
// The player shares the settings file and the records of the program it works with: the station's
// (data folder "halvorantis") or the remote viewer's (data folder "lindqvar"). All the suite's
// programs lie in one folder, so what lies beside the player cannot tell which records are meant:
// the program that starts the player says which. The viewer starts it with --viewer-records; the
// station, and a start by hand, give the station's. Without a per-user data folder the program
// folder serves as the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halv::pelmoray {

inline constexpr std::string_view kViewerRecordsArg = "--viewer-records";
inline constexpr std::string_view kStationDataName = "halvorantis";
inline constexpr std::string_view kViewerDataName = "lindqvar";

struct PlayerFolders {
  std::filesystem::path program_folder;
  std::filesystem::path data_folder;
  std::filesystem::path settings_path;    // <data>/halvorantis.Ini
  std::filesystem::path log_path;         // <data>/Pelmoray.Log
  std::filesystem::path skin_folder;      // <program>/UI_P
  std::filesystem::path default_storage;  // sStoragePath when the file has none
  bool viewer_records = false;
  // The window class of the program that owns these records and is told of deletions.
  std::string owner_class;
};

// Whether the arguments (without the program's own path) ask for the viewer's records.
bool WantsViewerRecords(std::span<const std::string> args);

// The folders for the records chosen by `viewer_records`, given the data folder found for them
// (none: the program folder serves). The default storage folder is the one the owning program
// itself falls back on, <data>/records, so that both show the same records.
PlayerFolders MakePlayerFolders(const std::filesystem::path& program_folder,
                                const std::optional<std::filesystem::path>& data_folder,
                                bool viewer_records);

// The above with the per-user data folder of the chosen program (created when missing).
PlayerFolders SetUpPlayerFolders(std::span<const std::string> args,
                                 const std::filesystem::path& program_folder);

}  // namespace halv::pelmoray
