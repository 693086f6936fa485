/*
 * Reads and sets a TV tuner and its sound over a device node. V4l2TvProperties opens the node at
 * first use, remembers which tuner belongs to it and asks the driver afresh for each description;
 * TunerSettings and TvAudioSettings turn the answers into page settings. Set takes the same keys
 * and values back and applies them only on the page they belong to. ProbeTunerOffer describes both
 * pages through one handle to see which have content, and TunerOfferCache keeps that result for
 * the last node asked about.
 */
#include "station/capture/gst/v4l2_tuner.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "station/capture/gst/v4l2_node.h"

namespace halv {

namespace {

// Bounds on what a driver's answers may make us ask.
constexpr uint32_t kMaxInputs = 32;
constexpr uint32_t kMaxStandards = 64;
constexpr uint32_t kMaxAudioInputs = 16;

DeviceProperty Choice(std::string_view key, const char* label, std::vector<PropertyChoice> choices,
                      int64_t value) {
  DeviceProperty p;
  p.name = std::string(key);
  p.label = label;
  p.kind = DeviceProperty::Kind::kChoice;
  p.choices = std::move(choices);
  p.value = value;
  return p;
}

}  // namespace

// Gives the tuner number the input refers to, not the input's own index: if input 1 is the first
// tuner input and names tuner 0, the result is 0.
std::optional<uint32_t> TunerIndexOf(std::span<const v4l2_input> inputs) {
  for (const v4l2_input& i : inputs) {
    if (i.type == V4L2_INPUT_TYPE_TUNER) return i.tuner;
  }
  return std::nullopt;
}

std::vector<DeviceProperty> TunerSettings(const v4l2_tuner& tuner, uint32_t frequency,
                                          std::span<const v4l2_standard> standards,
                                          v4l2_std_id current_standard) {
  std::vector<DeviceProperty> out;
  // A reversed range leaves the frequency out; it would also break std::clamp below, which
  // requires low <= high.
  if (tuner.rangehigh >= tuner.rangelow) {
    DeviceProperty f;
    f.name = std::string(kTunerFrequencyKey);
    // The number is shown in the tuner's raw unit, without conversion: 772 means 48.25 MHz in
    // steps of 62.5 kHz, but only 48.25 kHz in steps of 62.5 Hz.
    f.label = (tuner.capability & V4L2_TUNER_CAP_LOW) != 0 ? "Frequency (x 62.5 Hz)"
                                                           : "Frequency (x 62.5 kHz)";
    f.kind = DeviceProperty::Kind::kInteger;
    f.minimum = tuner.rangelow;
    f.maximum = tuner.rangehigh;
    f.value = static_cast<int64_t>(std::clamp(frequency, tuner.rangelow, tuner.rangehigh));
    out.push_back(std::move(f));
  }
  std::vector<PropertyChoice> choices;
  // -1 stands for "no match yet"; indices are unsigned, so none can be mistaken for it.
  int64_t value = -1;
  for (const v4l2_standard& s : standards) {
    choices.push_back({s.index, DriverName(s.name)});
    // The exact standard set, else the first that covers it.
    if ((s.id == current_standard) || (value < 0 && (s.id & current_standard) != 0)) {
      value = s.index;
    }
  }
  if (!choices.empty()) {
    // Read before the call because the list is moved into it, and the order in which arguments are
    // evaluated is not fixed. Without a match the first listed standard is shown.
    const int64_t chosen = value < 0 ? choices.front().value : value;
    out.push_back(Choice(kTunerStandardKey, "TV standard", std::move(choices), chosen));
  }
  return out;
}

std::vector<DeviceProperty> TvAudioSettings(const v4l2_tuner& tuner,
                                            std::span<const v4l2_audio> inputs,
                                            std::optional<uint32_t> current_input) {
  std::vector<DeviceProperty> out;
  std::vector<PropertyChoice> modes = {{V4L2_TUNER_MODE_MONO, "Mono"}};
  const uint32_t cap = tuner.capability;
  if ((cap & V4L2_TUNER_CAP_STEREO) != 0) modes.push_back({V4L2_TUNER_MODE_STEREO, "Stereo"});
  if ((cap & V4L2_TUNER_CAP_LANG1) != 0) modes.push_back({V4L2_TUNER_MODE_LANG1, "Language A"});
  if ((cap & V4L2_TUNER_CAP_LANG2) != 0) modes.push_back({V4L2_TUNER_MODE_LANG2, "Language B"});
  if ((cap & V4L2_TUNER_CAP_LANG1) != 0 && (cap & V4L2_TUNER_CAP_LANG2) != 0) {
    modes.push_back({V4L2_TUNER_MODE_LANG1_LANG2, "Language A and B"});
  }
  // Mono is in the list from the start, so more than one entry means there is a real choice; a
  // mono-only tuner gets no sound mode setting.
  if (modes.size() > 1) {
    // The driver may report a mode its capabilities do not list, such as language A on a tuner
    // with stereo only. Mono is shown then, so the value is one of the choices.
    const bool known = std::any_of(modes.begin(), modes.end(), [&](const PropertyChoice& c) {
      return c.value == static_cast<int64_t>(tuner.audmode);
    });
    out.push_back(Choice(kTvAudioModeKey, "Sound mode", modes,
                         known ? static_cast<int64_t>(tuner.audmode) : V4L2_TUNER_MODE_MONO));
  }
  if (inputs.size() > 1) {
    std::vector<PropertyChoice> choices;
    for (const v4l2_audio& a : inputs) choices.push_back({a.index, DriverName(a.name)});
    // When the current input could not be read, the first in the list is shown; the size test
    // above makes front() valid.
    const int64_t current =
        current_input ? static_cast<int64_t>(*current_input) : choices.front().value;
    out.push_back(Choice(kTvAudioInputKey, "Sound input", std::move(choices), current));
  }
  return out;
}

void V4l2TvProperties::Open() {
  if (opened_) return;
  // Set before the attempt, so a node that fails to open is not tried again by this object; a new
  // object is needed for that.
  opened_ = true;
  if (!node_.empty()) fd_.reset(open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.valid()) return;
  std::vector<v4l2_input> inputs;
  for (uint32_t i = 0; i < kMaxInputs; ++i) {
    v4l2_input input{};
    input.index = i;
    if (V4l2Ioctl(fd_.get(), VIDIOC_ENUMINPUT, &input) != 0) break;
    inputs.push_back(input);
  }
  // Stays empty when no input is a tuner; Tuner() then gives none, and through it both pages are
  // empty and Set refuses.
  tuner_ = TunerIndexOf(inputs);
}

// Asks the driver each time and returns the whole structure, which Set changes in one field and
// sends back. A result also proves that the handle is open and tuner_ is set, which the callers
// rely on.
std::optional<v4l2_tuner> V4l2TvProperties::Tuner() const {
  if (!fd_.valid() || !tuner_) return std::nullopt;
  v4l2_tuner t{};
  t.index = *tuner_;
  if (V4l2Ioctl(fd_.get(), VIDIOC_G_TUNER, &t) != 0) return std::nullopt;
  return t;
}

// Does not test the handle itself: DescribePage calls it, like AudioInputs, only after Tuner() has
// answered. Indices run from 0 without gaps, so the first refusal ends the list.
std::vector<v4l2_standard> V4l2TvProperties::Standards() const {
  std::vector<v4l2_standard> out;
  for (uint32_t i = 0; i < kMaxStandards; ++i) {
    v4l2_standard s{};
    s.index = i;
    if (V4l2Ioctl(fd_.get(), VIDIOC_ENUMSTD, &s) != 0) break;
    out.push_back(s);
  }
  return out;
}

std::vector<v4l2_audio> V4l2TvProperties::AudioInputs() const {
  std::vector<v4l2_audio> out;
  for (uint32_t i = 0; i < kMaxAudioInputs; ++i) {
    v4l2_audio a{};
    a.index = i;
    if (V4l2Ioctl(fd_.get(), VIDIOC_ENUMAUDIO, &a) != 0) break;
    out.push_back(a);
  }
  return out;
}

std::vector<DeviceProperty> V4l2TvProperties::DescribePage(TvPage page) {
  Open();
  const std::optional<v4l2_tuner> tuner = Tuner();
  if (!tuner) return {};
  if (page == TvPage::kTuner) {
    v4l2_frequency f{};
    f.tuner = *tuner_;
    // V4L2 wants the frequency calls to carry the tuner's own type, so it is copied from the
    // answer here and in Set.
    f.type = static_cast<v4l2_tuner_type>(tuner->type);
    // An unreadable frequency is shown as the low end of the range, which keeps the page usable
    // for setting a new one.
    const uint32_t frequency =
        V4l2Ioctl(fd_.get(), VIDIOC_G_FREQUENCY, &f) == 0 ? f.frequency : tuner->rangelow;
    v4l2_std_id standard = 0;
    // A standard of 0 shares no bits with any entry, so TunerSettings falls back to the first
    // listed one.
    if (V4l2Ioctl(fd_.get(), VIDIOC_G_STD, &standard) != 0) standard = 0;
    return TunerSettings(*tuner, frequency, Standards(), standard);
  }
  std::optional<uint32_t> current;
  v4l2_audio a{};
  if (V4l2Ioctl(fd_.get(), VIDIOC_G_AUDIO, &a) == 0) current = a.index;
  return TvAudioSettings(*tuner, AudioInputs(), current);
}

bool V4l2TvProperties::Set(std::string_view name, const PropertyValue& value) {
  Open();
  const auto* number = std::get_if<int64_t>(&value);
  std::optional<v4l2_tuner> tuner = Tuner();
  // The order matters: the pointer is tested before it is read, and the range before the cast
  // below, where 4294967296 would otherwise become 0.
  if (number == nullptr || *number < 0 || *number > UINT32_MAX || !tuner) return false;
  const auto n = static_cast<uint32_t>(*number);
  if (page_ == TvPage::kTuner && name == kTunerFrequencyKey) {
    v4l2_frequency f{};
    f.tuner = *tuner_;
    f.type = static_cast<v4l2_tuner_type>(tuner->type);
    f.frequency = n;
    return V4l2Ioctl(fd_.get(), VIDIOC_S_FREQUENCY, &f) == 0;
  }
  if (page_ == TvPage::kTuner && name == kTunerStandardKey) {
    v4l2_standard s{};
    s.index = n;
    // The page's value is an index in the driver's list, while VIDIOC_S_STD wants the id bits, so
    // the entry is looked up again. The limit is the one Standards() lists to.
    if (n >= kMaxStandards || V4l2Ioctl(fd_.get(), VIDIOC_ENUMSTD, &s) != 0) return false;
    v4l2_std_id id = s.id;
    return V4l2Ioctl(fd_.get(), VIDIOC_S_STD, &id) == 0;
  }
  if (page_ == TvPage::kAudio && name == kTvAudioModeKey) {
    // Only the mode changes; the other fields go back as the driver just gave them.
    tuner->audmode = n;
    return V4l2Ioctl(fd_.get(), VIDIOC_S_TUNER, &*tuner) == 0;
  }
  if (page_ == TvPage::kAudio && name == kTvAudioInputKey) {
    v4l2_audio a{};
    a.index = n;
    return V4l2Ioctl(fd_.get(), VIDIOC_S_AUDIO, &a) == 0;
  }
  return false;
}

TunerOffer ProbeTunerOffer(const std::string& node) {
  TunerOffer offer;
  if (node.empty()) return offer;
  // One handle for both questions: the node is opened and its inputs listed once.
  V4l2TvProperties properties(node, TvPage::kTuner);
  // Both calls name their page, so the kTuner given to the constructor plays no part in the second
  // one.
  offer.tuner = properties.Offered(TvPage::kTuner);
  // TV audio is a tuner's too: without a tuner there is nothing to ask.
  offer.tv_audio = offer.tuner && properties.Offered(TvPage::kAudio);
  return offer;
}

TunerOffer TunerOfferCache::For(const std::string& node) {
  // Held during the probe too: a second caller waits and gets the kept answer instead of starting
  // its own round. The probe must therefore not call back into this cache, whose mutex is not
  // recursive.
  const std::lock_guard lock(mutex_);
  if (node.empty()) {
    offer_.reset();
    node_.clear();
    return {};
  }
  if (!offer_ || node_ != node) {
    // An answer that offers nothing is kept like any other, so a camera without a tuner is also
    // probed only once.
    offer_ = probe_ ? probe_(node) : TunerOffer{};
    node_ = node;
  }
  return *offer_;
}

void TunerOfferCache::SetProbe(Probe probe) {
  const std::lock_guard lock(mutex_);
  probe_ = std::move(probe);
  offer_.reset();
  node_.clear();
}

TunerOfferCache& SharedTunerOffers() {
  // Built at the first call, once even if several threads arrive together, and then lives until
  // the program ends.
  static TunerOfferCache cache(ProbeTunerOffer);
  return cache;
}

}  // namespace halv
