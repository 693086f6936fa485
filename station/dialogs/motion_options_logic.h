// The motion options dialog's rules, free of any toolkit: what a threshold edit's text means,
// how far the level and volume bars are filled, and the five-second countdown of a Detect button.
// The picture area's size is picture_area.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halv {

// What a threshold edit's text, read on every change, asks for.
struct ThresholdEntry {
  enum class Kind {
    kIgnored,     // not a number (yet): nothing changes
    kOutOfRange,  // a number outside 0..highest: refused with the field's message
    kValue,       // a number to take
  };
  Kind kind = Kind::kIgnored;
  int value = 0;
  friend bool operator==(const ThresholdEntry&, const ThresholdEntry&) = default;
};
// Only the first kThresholdEditChars characters are read.
inline constexpr size_t kThresholdEditChars = 16;
ThresholdEntry ReadThresholdEdit(std::string_view text, int highest);

// The level and volume ranges of the edits, sliders and up-downs.
inline constexpr int kMaxLevelThreshold = 255;
inline constexpr int kMaxVolumeThreshold = 100;
inline constexpr int kMinShortMotion = 1;
inline constexpr int kMaxShortMotion = 60;

// Pixels of a bar `width` wide filled for `part` of `whole`, never more than the bar.
int BarFillWidth(int width, uint64_t part, uint64_t whole);
// The level bar: level out of 255.
inline int LevelFillWidth(int width, uint8_t level) { return BarFillWidth(width, level, 255); }
// The volume bar: percent and hundredths out of 100 %.
inline int VolumeFillWidth(int width, uint32_t percent, uint32_t hundredths) {
  return BarFillWidth(width, uint64_t{percent} * 100 + hundredths, 10000);
}

// One Detect button's measurement: five one-second ticks during which the largest value seen is
// kept; at the last tick the measurement ends with that value. Starting again while it runs
// begins anew at five with the largest value 0.
class DetectCountdown {
 public:
  static constexpr int kSeconds = 5;

  void Start();
  // A sampled value; kept when it is the largest so far of a running measurement.
  void Observe(int value);
  // One tick of the one-second timer. The largest value when the measurement ends with it (the
  // countdown is then idle); none otherwise, also when it is not running.
  std::optional<int> Tick();

  bool Running() const { return running_; }
  int Remaining() const { return remaining_; }
  int Largest() const { return largest_; }

 private:
  bool running_ = false;
  int remaining_ = 0;
  int largest_ = 0;
};

// The countdown static's text: `format` (text 61328, "Remain: %d secs") with the seconds left
// while the countdown runs, empty when it is idle.
std::string CountdownText(std::string_view format, const DetectCountdown& countdown);

}  // namespace halv
