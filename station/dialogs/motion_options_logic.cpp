/*
 * Turns threshold text into a value, a refusal or nothing, scales a share to bar pixels, and times
 * a measurement that keeps a maximum. Start arms the countdown, Observe feeds it between ticks,
 * and the last Tick hands back the maximum. Observe and Tick do nothing while it is idle.
 */
#include "station/dialogs/motion_options_logic.h"

#include <algorithm>

#include "common/data_exchange.h"

namespace halv {

ThresholdEntry ReadThresholdEdit(std::string_view text, int highest) {
  text = text.substr(0, std::min(text.size(), kThresholdEditChars));
  const std::optional<long long> parsed = ParseInteger(text);
  if (!parsed) {
    // A signed run of digits too long for 64 bits is a number, far out of range.
    std::string_view digits = text;
    // ParseInteger gives no value for overlong digits and for plain text alike, so blanks and one
    // sign are peeled off to tell them apart.
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
      digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
      digits.remove_suffix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    const bool number =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return {number ? ThresholdEntry::Kind::kOutOfRange : ThresholdEntry::Kind::kIgnored, 0};
  }
  if (*parsed < 0 || *parsed > highest) return {ThresholdEntry::Kind::kOutOfRange, 0};
  return {ThresholdEntry::Kind::kValue, static_cast<int>(*parsed)};
}

int BarFillWidth(int width, uint64_t part, uint64_t whole) {
  if (width <= 0 || whole == 0) return 0;
  // The clamp comes before the division: width 200 with 51 of 255 gives 40 pixels, and 300 of 255
  // gives 200.
  const uint64_t fill = static_cast<uint64_t>(width) * std::min(part, whole) / whole;
  return static_cast<int>(fill);
}

void DetectCountdown::Start() {
  running_ = true;
  remaining_ = kSeconds;
  largest_ = 0;
}

void DetectCountdown::Observe(int value) {
  if (running_) largest_ = std::max(largest_, value);
}

std::optional<int> DetectCountdown::Tick() {
  if (!running_) return std::nullopt;
  --remaining_;
  if (remaining_ >= 1) return std::nullopt;
  running_ = false;
  remaining_ = 0;
  return largest_;
}

std::string CountdownText(std::string_view format, const DetectCountdown& countdown) {
  if (!countdown.Running()) return {};
  return FormatNumbers(format, countdown.Remaining());
}

}  // namespace halv
