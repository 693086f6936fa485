/*
 * Turns the start arguments into the player's set of paths: the argument scan picks viewer or
 * station, that choice picks the data folder to ask for, and the paths are then joined from it.
 */
#include "player/core/player_folders.h"

#include <algorithm>

#include "platform/paths.h"
#include "player/core/player_ids.h"

namespace halv::pelmoray {

bool WantsViewerRecords(std::span<const std::string> args) {
  // The whole argument must match, at whatever place it stands.
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == kViewerRecordsArg; });
}

PlayerFolders MakePlayerFolders(const std::filesystem::path& program_folder,
                                const std::optional<std::filesystem::path>& data_folder,
                                bool viewer_records) {
  PlayerFolders out;
  out.program_folder = program_folder;
  // Set before the settings, log and records paths, which are built on it.
  out.data_folder = data_folder.value_or(program_folder);
  out.settings_path = out.data_folder / "halvorantis.Ini";
  out.log_path = out.data_folder / "Pelmoray.Log";
  out.skin_folder = program_folder / "UI_P";
  out.default_storage = out.data_folder / "records";
  out.viewer_records = viewer_records;
  out.owner_class = viewer_records ? kViewerClass : kStationClass;
  return out;
}

PlayerFolders SetUpPlayerFolders(std::span<const std::string> args,
                                 const std::filesystem::path& program_folder) {
  const bool viewer = WantsViewerRecords(args);
  // One flag picks both data folder and owner class, keeping them in agreement.
  return MakePlayerFolders(program_folder,
                           paths::DataFolder(viewer ? kViewerDataName : kStationDataName), viewer);
}

}  // namespace halv::pelmoray
