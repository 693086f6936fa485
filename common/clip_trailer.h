// The trailer a station clip carries after its RIFF 'AVI ' form: a second RIFF form 'HALV'
// holding LIST 'LENG' (clip start, clip end, number of events) and LIST 'EVEN' (the count and the
// events). Writing it goes with the header fix of the finished clip; reading it gives the player
// the clip's events.
#pragma once

#include <cstdint>
#include <string>

#include "common/record_event.h"
#include "common/riff.h"

class CLanguage;

namespace halv {

inline constexpr uint32_t kFccHalv = FourCC("HALV");
inline constexpr uint32_t kFccLeng = FourCC("LENG");
inline constexpr uint32_t kFccEven = FourCC("EVEN");

// Fixes the clip's headers to end - start seconds and appends the trailer with `events` at the
// padded end of the AVI form (replacing a trailer already there). 1, or 0 after logging 61210
// (the file cannot be opened or the trailer written) or 61211 (no AVI form); a failed header fix
// returns 0 without a log line. A failure leaves no partial trailer behind.
int WriteExtraInfo(const std::string& path, uint32_t start, uint32_t end,
                   const CRecordEventList& events, const CLanguage* language);

struct ClipTrailer {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t count = 0;       // as the LENG list says
  CRecordEventList events;  // empty when the EVEN list is missing or unreadable
};

// Reads the trailer of an open clip. 1 when the file has the 'HALV' form with its LENG list;
// 0 when it has none (a viewer clip, a clip without trailer, a damaged file).
int ReadClipTrailer(RiffFile& file, ClipTrailer& out);
int ReadClipTrailer(const std::string& path, ClipTrailer& out);

}  // namespace halv
