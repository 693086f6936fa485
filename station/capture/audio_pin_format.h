// The format the audio capture source is asked for (the audio capture pin's page): a sample rate
// and a channel count, each either fixed or left to the device. Pure: the page's settings and
// what a chosen setting makes of the format.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station/capture/device_properties.h"

namespace halv {

struct AudioPinFormat {
  int rate = 0;      // samples a second; 0: as the device gives it
  int channels = 0;  // 1 or 2; 0: as the device gives it
  friend bool operator==(const AudioPinFormat&, const AudioPinFormat&) = default;
};

inline constexpr std::string_view kAudioRateKey = "audio:rate";
inline constexpr std::string_view kAudioChannelsKey = "audio:channels";

// The page: the rate and the channels as choices, the device's own form first.
std::vector<DeviceProperty> AudioPinSettings(const AudioPinFormat& format);

// `format` with one setting of the page changed; none for a key or value the page does not have.
std::optional<AudioPinFormat> WithAudioPinSetting(AudioPinFormat format, std::string_view name,
                                                  const PropertyValue& value);

// The raw-audio caps text that asks for the format ("audio/x-raw" alone when nothing is fixed).
std::string AudioPinCapsText(const AudioPinFormat& format);

// The format a page shows (its rate and channel settings; a setting it lacks reads as the
// device's own).
AudioPinFormat AudioPinFormatOf(std::span<const DeviceProperty> page);

// Asks the page for `format` (nothing when it shows it already). When the page refuses a part
// (the device does not offer it), the page is set back to what it showed and false returned.
bool ApplyAudioPinFormat(IDeviceProperties& page, const AudioPinFormat& format);

// The page over a format: what the user sets is handed to `apply`, and kept when it took it.
class AudioPinPage final : public IDeviceProperties {
 public:
  using Apply = std::function<bool(const AudioPinFormat& format)>;
  AudioPinPage(AudioPinFormat current, Apply apply) : current_(current), apply_(std::move(apply)) {}

  std::vector<DeviceProperty> Describe() override { return AudioPinSettings(current_); }
  bool Set(std::string_view name, const PropertyValue& value) override;
  const AudioPinFormat& Current() const { return current_; }

 private:
  AudioPinFormat current_;
  Apply apply_;
};

}  // namespace halv
