// The Preferences dialog without its widgets: what each field shows, the checks on OK and the
// values written back. The dialog copies its widgets into a PreferencesForm and back; everything
// that decides lives here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_exchange.h"
#include "station/core/settings_runner.h"

namespace halv {

class ICaptureManager;

// Limits of the fields.
inline constexpr int kMinFreeSpaceLowest = 300;  // MB
inline constexpr int kMinFreeSpaceHighest = 256000;
inline constexpr int kFileLengthLowest = 1;  // minutes
inline constexpr int kFileLengthHighest = 60;
inline constexpr int kQualityLowest = 1;
inline constexpr int kQualityHighest = 100;
inline constexpr std::size_t kStoragePathMaxChars = 256;
inline constexpr std::size_t kPasswordMaxChars = 16;
// The password travels to the streaming server in UTF-8, in a field of 16 bytes: a letter outside
// ASCII takes two to four of them, so fewer than 16 such letters may already be too many.
inline constexpr std::size_t kPasswordMaxBytes = 16;
inline constexpr std::size_t kCompressorSlotBytes = 128;  // one name of the capture side's lists
inline constexpr int kRecordingModeRows = 4;
inline constexpr int kRendererRows = 4;

// The compressors the capture side offers, and whether it has a sound source at all (without
// one the audio compressor cannot be chosen).
struct CompressorLists {
  std::vector<std::string> video;
  std::vector<std::string> audio;
  bool has_audio_device = false;
};

// Reads both lists from the capture side (its fixed slots of kCompressorSlotBytes).
CompressorLists ReadCompressorLists(const ICaptureManager& capture);

// The names in `buffer`: `count` slots of `slot_size` bytes, each ending at its first zero.
std::vector<std::string> NamesFromSlots(std::span<const char> buffer, int count,
                                        std::size_t slot_size);

// The row to select for `stored` among `names`: the exact match, else the first row; -1 when
// there are no rows.
int RowForName(const std::vector<std::string>& names, std::string_view stored);

// What the dialog's widgets hold. Edits are kept as typed; a combo without a selection is -1 (or
// no name).
struct PreferencesForm {
  std::string storage_path;
  std::string min_free_space;
  std::string file_length;
  bool recycle = false;
  std::optional<std::string> video_compressor;
  std::optional<std::string> audio_compressor;
  int quality = kQualityLowest;  // the slider's position
  int recording_mode = -1;
  bool record_audio = false;
  bool has_mask = false;
  std::string password;
  bool ip_change = false;
  bool keep_last_state = false;
  int renderer = -1;
};

// The form that shows `values`; the compressors as the rows `lists` would select.
PreferencesForm FormFromValues(const PreferencesValues& values, const CompressorLists& lists);

// The refusal of a password of `bytes` bytes (more than kPasswordMaxBytes).
std::string PasswordTooLongText(std::size_t bytes);

// The field a refusal points at: the dialog puts the focus there.
enum class PreferencesField { kStoragePath, kMinFreeSpace, kFileLength, kPassword };

struct FormRefusal {
  PreferencesField field;
  std::string message;
};

// Checks the form in the order of the fields on screen and stops at the first refusal. Accepted:
// `values` takes the form over (a combo without a selection, or a slider left where the stored
// quality put it, keeps the stored value) and the result is none. Refused: `values` is untouched.
std::optional<FormRefusal> TakeForm(const PreferencesForm& form, const DataExchangeTexts& texts,
                                    PreferencesValues& values);

}  // namespace halv
