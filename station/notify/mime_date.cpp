/*
 * Computes the local time with its UTC offset and formats both as a mail's Date value.
 */
#include "station/notify/mime_date.h"

#include <cstdio>
#include <cstdlib>

namespace halv {

// Division and remainder both truncate toward zero and so share a sign: 210 gives -30 - 300 =
// -330, and -330 gives 30 + 500 = 530.
int ZoneFromBias(int bias_minutes) { return -(bias_minutes % 60) - (bias_minutes / 60) * 100; }

int ZoneFromUtcOffset(long offset_seconds) {
  return ZoneFromBias(static_cast<int>(-offset_seconds / 60));
}

MailTime LocalMailTime(std::time_t when) {
  MailTime t;
  // Without a local time the mail tells UTC, which the zone of 0 states correctly.
  if (::localtime_r(&when, &t.local) == nullptr) {
    ::gmtime_r(&when, &t.local);
    return t;
  }
  t.zone = ZoneFromUtcOffset(t.local.tm_gmtoff);
  return t;
}

std::string FormatMailDate(const std::tm& local, int zone) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An index outside the name tables falls back to their first entry.
  const int wday = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
  const int mon = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%04d", kDays[wday], local.tm_mday,
                kMonths[mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                zone >= 0 ? '+' : '-', std::abs(zone) % 10000);
  return buf;
}

}  // namespace halv
