// The viewer's Preferences dialog without its widgets: record storage, recording mode and clip
// length, the alarm sound and the connection time-out; the checks on OK, the folder chooser's
// result and the "&Play" button through a sound port.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/data_exchange.h"
#include "viewer/core/remote_settings.h"

namespace halv::lindqvar {

// The record-mode list texts by string id, in list order, and the folder chooser's title.
inline constexpr int IDS_STRING_ROUNDCLOCK_RECORD = 61225;
inline constexpr int IDS_STRING_EVENT_RECORD = 61226;
inline constexpr int kSelectFolderTitle = 61233;
// Longest alarm-file text "&Play" hands on, in bytes (the sound call's 260-byte buffer).
inline constexpr std::size_t kMaxPlayPathBytes = 259;

struct ViewerPreferencesForm {
  std::string folder;
  bool recycle = false;
  std::string min_free_space;
  int record_mode_item = 0;  // -1: none
  std::string file_length;
  bool sound_alarm = false;
  std::string alarm_file;
  bool show_up = false;
  std::string timeout;
};

ViewerPreferencesForm ViewerPreferencesFormFrom(const RemotePreferencesValues& values);

enum class ViewerPreferencesField { kFolder, kTimeout, kMinFreeSpace, kFileLength, kAlarmFile };

struct ViewerPreferencesRefusal {
  ViewerPreferencesField field;
  std::string message;
};

// Checks in the dialog's order: folder (at most 256 characters), time-out (1..300), minimum free
// space (300..256000), file length (5..60), alarm file (at most 256 characters). Accepted:
// `values` takes the form over (no mode selected keeps the mode, a folder that is no full path
// keeps the folder) and the result is none; refused:
// `values` is untouched.
std::optional<ViewerPreferencesRefusal> TakeViewerPreferencesForm(const ViewerPreferencesForm& form,
                                                                  const DataExchangeTexts& texts,
                                                                  RemotePreferencesValues& values);

// Asks the user for a folder (ui_common's BrowseForFolder has this shape): 1 with the folder in
// `out`, 0 when cancelled.
using ChooseFolder = std::function<int(std::string& out)>;
// Runs `choose`; a chosen folder replaces `folder`. True when it did.
bool ApplyFolderChoice(const ChooseFolder& choose, std::string& folder);

// Plays a sound file once without waiting for it; false when it cannot be played.
using PlaySoundFile = std::function<bool(const std::filesystem::path& file)>;

enum class PlayResult { kNothing, kPlaying, kFailed };
// "&Play": a non-empty alarm-file text (cut to kMaxPlayPathBytes) goes to `play`; an empty one,
// or no player, plays nothing.
PlayResult PlayAlarmFile(std::string_view alarm_file, const PlaySoundFile& play);

}  // namespace halv::lindqvar
