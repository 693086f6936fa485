// A capture card's TV tuner and TV sound, read and set on its device node with the V4L2 calls:
// the tuner page (frequency, TV standard) and the TV audio page (the sound mode the tuner decodes,
// and the card's sound input when it has several). What the driver answers is turned into page
// settings by plain functions over the kernel's structures.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "station/capture/device_properties.h"

namespace halv {

// Setting keys.
inline constexpr std::string_view kTunerFrequencyKey = "tuner:frequency";
inline constexpr std::string_view kTunerStandardKey = "tuner:standard";
inline constexpr std::string_view kTvAudioModeKey = "tvaudio:mode";
inline constexpr std::string_view kTvAudioInputKey = "tvaudio:input";

// The tuner of the device's first tuner input; none when no input is a tuner.
std::optional<uint32_t> TunerIndexOf(std::span<const v4l2_input> inputs);

// The tuner page: the frequency in the tuner's own unit (62.5 kHz, or 62.5 Hz for a tuner with
// V4L2_TUNER_CAP_LOW) within its range, and the standard among those the card lists (by index;
// left out when it lists none).
std::vector<DeviceProperty> TunerSettings(const v4l2_tuner& tuner, uint32_t frequency,
                                          std::span<const v4l2_standard> standards,
                                          v4l2_std_id current_standard);

// The TV audio page: the sound modes the tuner can decode (mono always; stereo, language A, B and
// both as its capabilities say), and the sound input among the card's when it has more than one.
std::vector<DeviceProperty> TvAudioSettings(const v4l2_tuner& tuner,
                                            std::span<const v4l2_audio> inputs,
                                            std::optional<uint32_t> current_input);

// One page of the tuner of a device node, read and set through its own handle.
class V4l2TvProperties final : public IDeviceProperties {
 public:
  V4l2TvProperties(const std::string& node, TvPage page);

  // The page has something to set (a tuner, and for TV audio a choice to make).
  bool Offered() { return !Describe().empty(); }
  std::vector<DeviceProperty> Describe() override;
  bool Set(std::string_view name, const PropertyValue& value) override;

 private:
  std::optional<v4l2_tuner> Tuner() const;
  std::vector<v4l2_standard> Standards() const;
  std::vector<v4l2_audio> AudioInputs() const;

  UniqueFd fd_;
  TvPage page_;
  std::optional<uint32_t> tuner_;
};

}  // namespace halv
