/*
 * Turns stored preferences into the text, rows and flags a form shows, and turns an edited form
 * back into stored values. ReadCompressorLists fetches the names on offer, FormFromValues uses
 * them to pick what to show, and TakeForm checks the edits and writes them over the values. No
 * state is kept between calls, so the caller carries the lists and the form from one step to the
 * next. The two directions must agree on what "no selection" and an unmoved slider look like,
 * because TakeForm keeps the stored value in those cases.
 */
#include "station/dialogs/preferences_form.h"

#include <algorithm>
#include <cstring>

#include "station/core/station_ports.h"

namespace halv {

namespace {

// Enough slots for every compressor a system may have installed; more are not offered.
constexpr int kMaxCompressors = 256;

// Asks for the count first, since it sizes the buffer, then has the slots filled. A negative count
// gives an empty list, and 300 is cut to 256, so the buffer takes at most 256 * 128 = 32768 bytes.
template <typename Count, typename List>
std::vector<std::string> ReadList(Count count_of, List list) {
  const int count = std::clamp(count_of(), 0, kMaxCompressors);
  if (count == 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(count) * kCompressorSlotBytes, '\0');
  const int written = list(count, std::span<char>(buffer), kCompressorSlotBytes);
  // The reported number is clamped too, so a failure given as a negative number yields no names
  // and a number above `count` cannot claim slots that were not asked for.
  return NamesFromSlots(buffer, std::clamp(written, 0, count), kCompressorSlotBytes);
}

}  // namespace

std::vector<std::string> NamesFromSlots(std::span<const char> buffer, int count,
                                        std::size_t slot_size) {
  std::vector<std::string> names;
  // Must come before the next line, which divides by `slot_size` and casts `count` to an unsigned
  // type, where -1 would become a huge number.
  if (slot_size == 0 || count <= 0) return names;
  // Only whole slots inside the buffer are read: 300 bytes with slots of 128 give 2 names even
  // when `count` is 5.
  const std::size_t slots = std::min(static_cast<std::size_t>(count), buffer.size() / slot_size);
  for (std::size_t i = 0; i < slots; ++i) {
    const char* slot = buffer.data() + i * slot_size;
    // The search stops at the end of the slot, so a name that fills all its bytes without a zero
    // is taken whole and does not run on into the next slot.
    const auto* end = static_cast<const char*>(std::memchr(slot, '\0', slot_size));
    names.emplace_back(slot, end != nullptr ? static_cast<std::size_t>(end - slot) : slot_size);
  }
  return names;
}

CompressorLists ReadCompressorLists(const ICaptureManager& capture) {
  CompressorLists lists;
  lists.video = ReadList([&] { return capture.CountVideoCompressors(); },
                         [&](int n, std::span<char> b, std::size_t s) {
                           return capture.ListVideoCompressors(n, b, s);
                         });
  lists.has_audio_device = capture.HasAudioDevice();
  if (lists.has_audio_device) {
    lists.audio = ReadList([&] { return capture.CountAudioCompressors(); },
                           [&](int n, std::span<char> b, std::size_t s) {
                             return capture.ListAudioCompressors(n, b, s);
                           });
  }
  return lists;
}

int RowForName(const std::vector<std::string>& names, std::string_view stored) {
  if (names.empty()) return -1;
  const auto it = std::find(names.begin(), names.end(), stored);
  // A stored name that is no longer offered shows as the first row, and a form taken back that way
  // stores the first row's name.
  return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}

std::string PasswordTooLongText(std::size_t bytes) {
  return "The password may take at most " + std::to_string(kPasswordMaxBytes) +
         " bytes, and this one takes " + std::to_string(bytes) +
         ": a letter outside A to Z takes two to four bytes. Please enter a shorter password.";
}

PreferencesForm FormFromValues(const PreferencesValues& values, const CompressorLists& lists) {
  const auto chosen = [](const std::vector<std::string>& names,
                         std::string_view stored) -> std::optional<std::string> {
    const int row = RowForName(names, stored);
    if (row < 0) return std::nullopt;
    return names[static_cast<std::size_t>(row)];
  };
  // With 4 rows, a stored 4 becomes -1 and shows no selection; TakeForm skips a -1, so the 4
  // survives an OK.
  const auto row_or_none = [](int index, int rows) {
    return index >= 0 && index < rows ? index : -1;
  };
  PreferencesForm form;
  form.storage_path = values.storagePath;
  form.min_free_space = std::to_string(values.nMinFreeSpace);
  form.file_length = std::to_string(values.nFileLength);
  form.recycle = values.bRecycle != 0;
  form.video_compressor = chosen(lists.video, values.videoCompressor);
  // Without a sound source the name stays unset, and TakeForm then keeps the stored audio
  // compressor.
  if (lists.has_audio_device) form.audio_compressor = chosen(lists.audio, values.audioCompressor);
  // A stored 150 shows as 100. TakeForm compares with the same clamp, so 100 coming back leaves
  // the 150 in place, while 90 replaces it.
  form.quality = std::clamp(values.videoQuality, kQualityLowest, kQualityHighest);
  form.recording_mode = row_or_none(values.nRecordingType, kRecordingModeRows);
  form.record_audio = values.bRecordAudio != 0;
  form.has_mask = values.fHasMask != 0;
  form.password = values.password;
  form.ip_change = values.fIPChange != 0;
  form.keep_last_state = values.fKeepLastState != 0;
  form.renderer = row_or_none(values.rendererType, kRendererRows);
  return form;
}

std::optional<FormRefusal> TakeForm(const PreferencesForm& form, const DataExchangeTexts& texts,
                                    PreferencesValues& values) {
  // The integer checks write straight into this copy, so a bad file length after a good free space
  // leaves `values` without a half-made change.
  PreferencesValues out = values;
  FieldCheck check = CheckLength(form.storage_path, kStoragePathMaxChars, texts);
  if (!check.ok()) return FormRefusal{PreferencesField::kStoragePath, check.message};
  check = CheckInteger(form.min_free_space, kMinFreeSpaceLowest, kMinFreeSpaceHighest, texts,
                       out.nMinFreeSpace);
  if (!check.ok()) return FormRefusal{PreferencesField::kMinFreeSpace, check.message};
  check =
      CheckInteger(form.file_length, kFileLengthLowest, kFileLengthHighest, texts, out.nFileLength);
  if (!check.ok()) return FormRefusal{PreferencesField::kFileLength, check.message};
  check = CheckLength(form.password, kPasswordMaxChars, texts);
  if (!check.ok()) return FormRefusal{PreferencesField::kPassword, check.message};
  // size() counts bytes, not letters: nine letters of two bytes each make 18 and are refused here.
  if (form.password.size() > kPasswordMaxBytes) {
    return FormRefusal{PreferencesField::kPassword, PasswordTooLongText(form.password.size())};
  }

  out.storagePath = form.storage_path;
  out.bRecycle = form.recycle ? 1 : 0;
  if (form.video_compressor) out.videoCompressor = *form.video_compressor;
  if (form.audio_compressor) out.audioCompressor = *form.audio_compressor;
  // A stored quality outside the slider's range stays unless the slider was moved.
  if (form.quality != std::clamp(values.videoQuality, kQualityLowest, kQualityHighest))
    out.videoQuality = std::clamp(form.quality, kQualityLowest, kQualityHighest);
  if (form.recording_mode >= 0 && form.recording_mode < kRecordingModeRows)
    out.nRecordingType = form.recording_mode;
  out.bRecordAudio = form.record_audio ? 1 : 0;
  out.fHasMask = form.has_mask ? 1 : 0;
  out.password = form.password;
  out.fIPChange = form.ip_change ? 1 : 0;
  out.fKeepLastState = form.keep_last_state ? 1 : 0;
  if (form.renderer >= 0 && form.renderer < kRendererRows) out.rendererType = form.renderer;
  // The one write to `values`, reached after every check has passed.
  values = std::move(out);
  return std::nullopt;
}

}  // namespace halv
