// The weekly recording schedule: one word per weekday (Sunday first), bit n set = record during
// hour n; and the delay that makes the schedule timer fire at the next full hour.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

namespace halv {

// Milliseconds from `now` to the next full hour (a full hour itself gives 3600000).
int64_t MsToNextFullHour(const std::tm& now);

// True when the hour of `now` is set in the word of its weekday. Out-of-range fields are false.
bool IsScheduledHour(const std::array<int, 7>& week, const std::tm& now);

}  // namespace halv
