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
  if (format.rate > 0) caps += ", rate=(int)" + std::to_string(format.rate);
  if (format.channels > 0) caps += ", channels=(int)" + std::to_string(format.channels);
  return caps;
}

bool AudioPinPage::Set(std::string_view name, const PropertyValue& value) {
  const std::optional<AudioPinFormat> changed = WithAudioPinSetting(current_, name, value);
  if (!changed || !apply_ || !apply_(*changed)) return false;
  current_ = *changed;
  return true;
}

}  // namespace halv
