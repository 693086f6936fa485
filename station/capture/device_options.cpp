/*
 * Turns the flags for what the chosen devices offer into a gapless list of menu entries, and picks
 * the refusal message for a capture format. An entry's command id follows from its place in the
 * list, so ids shift with the offers and a picked position must be looked up in the list it came
 * from.
 */
#include "station/capture/device_options.h"

#include "station/capture/format_choice.h"
#include "station/capture/video_caps_format.h"

namespace halv {

int OptionStringId(OptionSlot slot) {
  // Indexed by the slot's number, so the order must follow OptionSlot although the ids are not
  // ascending: kTvTuner is 5 and gives 61315.
  static constexpr std::array<int, kOptionSlotCount> kIds = {
      61306,  // "Video Format..."
      61307,  // "Video Source..."
      61308,  // "Video Display..."
      61310,  // "Video Capture Filter..."
      61313,  // "Video Crossbar..."
      61315,  // "TV Tuner..."
      61309,  // "Audio Capture Filter..."
      61314,  // "Second Crossbar..."
      61317,  // "TV Audio..."
      61311,  // "Video Capture Pin..."
      61312,  // "Video Preview Pin..."
      61316,  // "Audio Capture Pin..."
  };
  const int index = static_cast<int>(slot);
  return index >= 0 && index < kOptionSlotCount ? kIds[static_cast<size_t>(index)] : 0;
}

std::vector<OptionEntry> BuildOptionEntries(const DeviceOffers& o) {
  std::vector<OptionEntry> entries;
  const auto add = [&entries](bool offered, OptionSlot slot) {
    if (!offered) return;
    // The size before the push is the position, so a skipped offer leaves no gap: the second entry
    // added gets position 1 and command 43, whatever its slot.
    const int position = static_cast<int>(entries.size());
    entries.push_back({slot, position, kFirstOptionCommand + position, OptionStringId(slot)});
  };
  add(o.format_dialog, OptionSlot::kVideoFormat);
  add(o.source_dialog, OptionSlot::kVideoSource);
  add(o.display_dialog, OptionSlot::kVideoDisplay);
  add(o.audio_filter && o.audio_filter_pages, OptionSlot::kAudioCaptureFilter);
  // This also leaves out the audio pin and TV audio, even when an audio source exists.
  if (!o.video_filter || o.format_dialog) return entries;
  add(o.video_filter_pages, OptionSlot::kVideoCaptureFilter);
  add(o.capture_pin_pages, OptionSlot::kVideoCapturePin);
  add(o.preview_pin_pages, OptionSlot::kVideoPreviewPin);
  add(o.crossbar_pages, OptionSlot::kVideoCrossbar);
  add(o.crossbar_pages && o.second_crossbar_pages, OptionSlot::kSecondCrossbar);
  add(o.tuner_pages, OptionSlot::kTvTuner);
  if (!o.audio_filter) return entries;
  add(o.audio_pin_pages, OptionSlot::kAudioCapturePin);
  add(o.tv_audio_pages, OptionSlot::kTvAudio);
  return entries;
}

std::optional<OptionEntry> OptionAt(const std::vector<OptionEntry>& entries, int position) {
  for (const OptionEntry& e : entries) {
    if (e.position == position) return e;
  }
  return std::nullopt;
}

int FormatRefusal(const CaptureCaps& caps) {
  // Width goes first, so a format wrong in both respects reports its width.
  if (const int width = WidthNotAcceptedMessage(caps.width); width != 0) return width;
  const auto subtype = SubtypeOfCaps(caps);
  return subtype ? SubtypeNotAcceptedMessage(*subtype) : kMsgSubtypeNotAccepted;
}

}  // namespace halv
