// A capture card's TV tuner and TV sound, read and set on its device node with the V4L2 calls:
// the tuner page (frequency, TV standard) and the TV audio page (the sound mode the tuner decodes,
// and the card's sound input when it has several). What the driver answers is turned into page
// settings by plain functions over the kernel's structures.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// One page of the tuner of a device node, read and set through its own handle. The node is
// opened and asked about its inputs at the first Describe or Set, not before: a page that is
// only offered in a menu costs the driver nothing.
class V4l2TvProperties final : public IDeviceProperties {
 public:
  V4l2TvProperties(std::string node, TvPage page) : node_(std::move(node)), page_(page) {}

  // The page has something to set (a tuner, and for TV audio a choice to make).
  bool Offered() { return Offered(page_); }
  // The same for either page, asked through this page's handle (the node is opened once).
  bool Offered(TvPage page) { return !DescribePage(page).empty(); }
  std::vector<DeviceProperty> Describe() override { return DescribePage(page_); }
  bool Set(std::string_view name, const PropertyValue& value) override;

 private:
  void Open();
  std::vector<DeviceProperty> DescribePage(TvPage page);
  std::optional<v4l2_tuner> Tuner() const;
  std::vector<v4l2_standard> Standards() const;
  std::vector<v4l2_audio> AudioInputs() const;

  std::string node_;
  bool opened_ = false;
  UniqueFd fd_;
  TvPage page_;
  std::optional<uint32_t> tuner_;
};

// Which tuner pages a device node offers.
struct TunerOffer {
  bool tuner = false;     // the tuner page
  bool tv_audio = false;  // the TV audio page
  friend bool operator==(const TunerOffer&, const TunerOffer&) = default;
};

// The ioctl round that finds out, on the device itself.
TunerOffer ProbeTunerOffer(const std::string& node);

// The offer of the chosen camera's node, probed the first time that node is asked about and
// kept while the graph is rebuilt around the same camera (a preview/capture switch, an options
// page), so a busy or slow driver is not asked again each time. Asking about another node (the
// camera changed) or about none (a source without a node) drops the kept answer. Thread-safe.
class TunerOfferCache {
 public:
  using Probe = std::function<TunerOffer(const std::string& node)>;
  explicit TunerOfferCache(Probe probe) : probe_(std::move(probe)) {}

  // The offer of `node`; nothing offered for an empty node.
  TunerOffer For(const std::string& node);
  // The probe from now on (tests count the driver's rounds with it); the kept answer is dropped.
  void SetProbe(Probe probe);

 private:
  std::mutex mutex_;
  Probe probe_;
  std::string node_;
  std::optional<TunerOffer> offer_;
};

// The one cache the station's capture graphs share: a graph is made anew for every device
// choice, the camera's answer outlives it.
TunerOfferCache& SharedTunerOffers();

}  // namespace halv
