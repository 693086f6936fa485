#include "station/core/schedule.h"

namespace halv {

int64_t MsToNextFullHour(const std::tm& now) {
  // A leap second (tm_sec 60) must not push the delay below zero.
  const int sec = now.tm_sec > 59 ? 59 : (now.tm_sec < 0 ? 0 : now.tm_sec);
  const int min = now.tm_min > 59 ? 59 : (now.tm_min < 0 ? 0 : now.tm_min);
  return 3600000 - int64_t{sec} * 1000 - int64_t{min} * 60000;
}

bool IsScheduledHour(const std::array<int, 7>& week, const std::tm& now) {
  if (now.tm_wday < 0 || now.tm_wday > 6 || now.tm_hour < 0 || now.tm_hour > 23) return false;
  const auto word = static_cast<uint32_t>(week[static_cast<size_t>(now.tm_wday)]);
  return ((word >> now.tm_hour) & 1u) != 0;
}

}  // namespace halv
