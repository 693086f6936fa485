// The Date line of a mail: "Tue, 5 Mar 2024 09:04:05 +0900", in English whatever the locale, with
// the real offset of local time from UTC.
#pragma once

#include <ctime>
#include <string>

namespace halv {

// The zone as a signed hhmm number (+900, -500, -330) from the bias in minutes (UTC minus local).
int ZoneFromBias(int bias_minutes);

// The same from the offset of local time east of UTC in seconds (tm_gmtoff).
int ZoneFromUtcOffset(long offset_seconds);

// The local time and zone of `when` on this machine.
struct MailTime {
  std::tm local{};
  int zone = 0;
};
MailTime LocalMailTime(std::time_t when);

// "ddd, d MMM yyyy hh:mm:ss +hhmm".
std::string FormatMailDate(const std::tm& local, int zone);

}  // namespace halv
