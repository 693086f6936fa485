/*
 * Turns an audio format into a page of two settings and back, and carries a changed format to a
 * device page. WithAudioPinSetting is the one gate for values: reading a page and setting
 * AudioPinPage both go through it, so the accepted rates and channel counts are decided there. A
 * zero in either field passes through as a valid choice.
 */
#include "station/capture/audio_pin_format.h"

#include <algorithm>
#include <array>
#include <variant>

namespace halv {

namespace {

constexpr std::array<int, 7> kRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

}  // namespace

std::vector<DeviceProperty> AudioPinSettings(const AudioPinFormat& format) {
  DeviceProperty rate;
  rate.name = std::string(kAudioRateKey);
  rate.label = "Sample rate";
  rate.kind = DeviceProperty::Kind::kChoice;
  rate.choices.push_back({0, "As the device gives it"});
  for (const int r : kRates) rate.choices.push_back({r, std::to_string(r) + " Hz"});
  rate.value = int64_t{format.rate};

  DeviceProperty channels;
  channels.name = std::string(kAudioChannelsKey);
  channels.label = "Channels";
  channels.kind = DeviceProperty::Kind::kChoice;
  channels.choices = {{0, "As the device gives it"}, {1, "Mono"}, {2, "Stereo"}};
  channels.value = int64_t{format.channels};
  return {rate, channels};
}

std::optional<AudioPinFormat> WithAudioPinSetting(AudioPinFormat format, std::string_view name,
                                                  const PropertyValue& value) {
  const auto* number = std::get_if<int64_t>(&value);
  if (number == nullptr) return std::nullopt;
  if (name == kAudioRateKey) {
    // Checked at 64 bits, before the cast: 4294975296 would narrow to 8000 and pass for a listed
    // rate.
    if (*number != 0 && std::find(kRates.begin(), kRates.end(), *number) == kRates.end())
      return std::nullopt;
    format.rate = static_cast<int>(*number);
    return format;
  }
  if (name == kAudioChannelsKey) {
    if (*number < 0 || *number > 2) return std::nullopt;
    format.channels = static_cast<int>(*number);
    return format;
  }
  return std::nullopt;
}

std::string AudioPinCapsText(const AudioPinFormat& format) {
  std::string caps = "audio/x-raw";
  // A field left at 0 is omitted, which leaves it open in the caps: 48000 with 0 channels gives
  // "audio/x-raw, rate=(int)48000".
  if (format.rate > 0) caps += ", rate=(int)" + std::to_string(format.rate);
  if (format.channels > 0) caps += ", channels=(int)" + std::to_string(format.channels);
  return caps;
}

AudioPinFormat AudioPinFormatOf(std::span<const DeviceProperty> page) {
  AudioPinFormat format;
  for (const DeviceProperty& p : page) {
    const auto* number = std::get_if<int64_t>(&p.value);
    if (number == nullptr) continue;
    // Through the page's own check, so a value it would not take reads as the device's own.
    if (const auto set = WithAudioPinSetting(format, p.name, *number)) format = *set;
  }
  return format;
}

bool ApplyAudioPinFormat(IDeviceProperties& page, const AudioPinFormat& format) {
  const AudioPinFormat shown = AudioPinFormatOf(page.Describe());
  if (shown == format) return true;
  // The two settings go in one at a time, so going from 44100/2 to 48000/1 passes through 48000/2.
  // A refused rate means the channels are not tried.
  if (page.Set(kAudioRateKey, int64_t{format.rate}) &&
      page.Set(kAudioChannelsKey, int64_t{format.channels}))
    return true;
  // Half a format is no one's choice: back to what the page showed.
  page.Set(kAudioRateKey, int64_t{shown.rate});
  page.Set(kAudioChannelsKey, int64_t{shown.channels});
  return false;
}

bool AudioPinPage::Set(std::string_view name, const PropertyValue& value) {
  const std::optional<AudioPinFormat> changed = WithAudioPinSetting(current_, name, value);
  // current_ changes only after apply_ accepts, so Describe keeps showing the last accepted
  // format. An empty apply_ refuses every setting.
  if (!changed || !apply_ || !apply_(*changed)) return false;
  current_ = *changed;
  return true;
}

}  // namespace halv
