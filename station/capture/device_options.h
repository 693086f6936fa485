// The device option entries at the end of the Options popup: which of the twelve fixed slots the
// chosen devices offer, their order in the popup, their command ids (42 + position) and their
// texts' string ids. Pure: the capture manager fills the offers from its graph and runs the entry
// the user picks.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "station/capture/capture_device.h"

namespace halv {

// The fixed slots. Video Format, Source and Display and the preview pin belong to capture
// drivers this system does not have; their slots stay so that every slot keeps its number, and
// no offer ever fills them here.
enum class OptionSlot {
  kVideoFormat = 0,
  kVideoSource = 1,
  kVideoDisplay = 2,
  kVideoCaptureFilter = 3,
  kVideoCrossbar = 4,
  kTvTuner = 5,
  kAudioCaptureFilter = 6,
  kSecondCrossbar = 7,
  kTvAudio = 8,
  kVideoCapturePin = 9,
  kVideoPreviewPin = 10,
  kAudioCapturePin = 11,
};
inline constexpr int kOptionSlotCount = 12;

// The first command id of the entries; the entry at position p has id kFirstOptionCommand + p.
inline constexpr int kFirstOptionCommand = 42;

// What the chosen devices offer. A "pages" flag: the object has something the user can set.
struct DeviceOffers {
  bool format_dialog = false;  // the driver's own format, source and display dialogs
  bool source_dialog = false;
  bool display_dialog = false;
  bool video_filter = false;  // a video capture source exists
  bool video_filter_pages = false;
  bool capture_pin_pages = false;  // the video source has formats to choose from
  bool preview_pin_pages = false;
  bool crossbar_pages = false;  // the video source has inputs to choose from
  bool second_crossbar_pages = false;
  bool tuner_pages = false;
  bool audio_filter = false;  // an audio capture source exists
  bool audio_filter_pages = false;
  bool audio_pin_pages = false;
  bool tv_audio_pages = false;
};

struct OptionEntry {
  OptionSlot slot = OptionSlot::kVideoCaptureFilter;
  int position = 0;
  int command_id = kFirstOptionCommand;
  int string_id = 0;  // the text of the item in the string table

  friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

// The string id of a slot's text ("Video Capture Filter..." 61310, ...).
int OptionStringId(OptionSlot slot);

// The entries the offers give, in popup order: the driver dialogs and the audio capture filter
// first; then, only with a video capture source whose driver has no format dialog, the video
// capture filter, the capture pin, the preview pin, the crossbar, the second crossbar (only behind
// a first one) and the TV tuner; then, with an audio capture source as well, the audio capture pin
// and TV audio. Absent entries take no position.
std::vector<OptionEntry> BuildOptionEntries(const DeviceOffers& offers);

// The entry at a popup position; none when there is none.
std::optional<OptionEntry> OptionAt(const std::vector<OptionEntry>& entries, int position);

// The message a chosen capture format is refused with: 61340 for a width outside 320..720, else
// 61345 for a colour space the station cannot process; 0 when it is accepted.
int FormatRefusal(const CaptureCaps& caps);

}  // namespace halv
