/*
 * Turns stored remote preferences into the texts and flags a dialog edits, and takes them back
 * after checking them. Numbers travel as text, so the way back parses them against their ranges
 * into a working copy, which replaces the caller's values only after the last check has passed.
 * The folder choice and the alarm sound run through callables passed in by the caller, so this
 * code needs neither widgets nor a sound device.
 */
#include "viewer/core/viewer_preferences_form.h"

#include "platform/ini_document.h"

namespace halv::lindqvar {

ViewerPreferencesForm ViewerPreferencesFormFrom(const RemotePreferencesValues& values) {
  ViewerPreferencesForm form;
  form.folder = values.sStoragePath;
  form.recycle = values.bRecycle != 0;
  form.min_free_space = std::to_string(values.nMinFreeSpace);
  // A stored mode other than the two known ones becomes -1. On the way back -1 matches neither
  // mode, so an OK without a new selection leaves that stored number as it was.
  form.record_mode_item =
      values.nRecordType == kRecordRoundTheClock || values.nRecordType == kRecordEvents
          ? values.nRecordType
          : -1;
  form.file_length = std::to_string(values.nFileLength);
  form.sound_alarm = values.bAlarm != 0;
  form.alarm_file = values.sAlarmFile;
  form.show_up = values.fShowUp != 0;
  form.timeout = std::to_string(values.nTimeout);
  return form;
}

std::optional<ViewerPreferencesRefusal> TakeViewerPreferencesForm(const ViewerPreferencesForm& form,
                                                                  const DataExchangeTexts& texts,
                                                                  RemotePreferencesValues& values) {
  using Field = ViewerPreferencesField;
  // The number checks are handed fields of this copy. If the time-out passes and the file length
  // is then refused, the new time-out is discarded with the copy.
  RemotePreferencesValues out = values;
  if (form.record_mode_item == kRecordRoundTheClock || form.record_mode_item == kRecordEvents)
    out.nRecordType = form.record_mode_item;

  FieldCheck check = CheckLength(form.folder, kMaxFieldChars, texts);
  if (!check.ok()) return ViewerPreferencesRefusal{Field::kFolder, check.message};
  check = CheckInteger(form.timeout, kTimeoutLowest, kTimeoutHighest, texts, out.nTimeout);
  if (!check.ok()) return ViewerPreferencesRefusal{Field::kTimeout, check.message};
  check = CheckInteger(form.min_free_space, kMinFreeSpaceLowest, kMinFreeSpaceHighest, texts,
                       out.nMinFreeSpace);
  if (!check.ok()) return ViewerPreferencesRefusal{Field::kMinFreeSpace, check.message};
  check =
      CheckInteger(form.file_length, kFileLengthLowest, kFileLengthHighest, texts, out.nFileLength);
  if (!check.ok()) return ViewerPreferencesRefusal{Field::kFileLength, check.message};
  check = CheckLength(form.alarm_file, kMaxFieldChars, texts);
  if (!check.ok()) return ViewerPreferencesRefusal{Field::kAlarmFile, check.message};

  // The storage needs a full path: an empty or relative one would follow the current folder.
  if (std::filesystem::path(form.folder).is_absolute()) out.sStoragePath = form.folder;
  out.bRecycle = form.recycle ? 1 : 0;
  out.bAlarm = form.sound_alarm ? 1 : 0;
  out.sAlarmFile = form.alarm_file;
  out.fShowUp = form.show_up ? 1 : 0;
  values = std::move(out);
  return std::nullopt;
}

bool ApplyFolderChoice(const ChooseFolder& choose, std::string& folder) {
  if (!choose) return false;
  std::string chosen;
  // An empty name counts as no choice even when the call returns 1, so the previous folder stays.
  if (choose(chosen) != 1 || chosen.empty()) return false;
  folder = std::move(chosen);
  return true;
}

PlayResult PlayAlarmFile(std::string_view alarm_file, const PlaySoundFile& play) {
  // Calling an empty std::function throws std::bad_function_call, hence the test before the call.
  if (alarm_file.empty() || !play) return PlayResult::kNothing;
  const std::string_view path = ini::CutUtf8(alarm_file, kMaxPlayPathBytes);
  return play(std::filesystem::path(std::string(path))) ? PlayResult::kPlaying
                                                        : PlayResult::kFailed;
}

}  // namespace halv::lindqvar
