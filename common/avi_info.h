// The AVI 1.0 headers a clip carries ('avih' main header, 'strh' stream header), reading them
// back from a clip, and the two corrections the finishing of a clip makes: the header fix to the
// clip's real duration and the duration the headers describe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/riff.h"

class CLanguage;

namespace halv {

inline constexpr uint32_t kFccAvi = FourCC("AVI ");
inline constexpr uint32_t kFccHdrl = FourCC("hdrl");
inline constexpr uint32_t kFccAvih = FourCC("avih");
inline constexpr uint32_t kFccStrl = FourCC("strl");
inline constexpr uint32_t kFccStrh = FourCC("strh");
inline constexpr uint32_t kFccStrf = FourCC("strf");
inline constexpr uint32_t kFccMovi = FourCC("movi");
inline constexpr uint32_t kFccIdx1 = FourCC("idx1");
inline constexpr uint32_t kFccVids = FourCC("vids");
inline constexpr uint32_t kFccAuds = FourCC("auds");

inline constexpr uint32_t kAvifHasIndex = 0x10;
inline constexpr uint32_t kAviifKeyframe = 0x10;

// Log texts of the clip finishing, by string id.
inline constexpr int kTextExtraInfoFailed = 61210;  // "Failed to open record file to save ..."
inline constexpr int kTextNotAnAvi = 61211;         // "Not an AVI file!"

struct AviMainHeader {
  static constexpr size_t kSize = 56;
  uint32_t dwMicroSecPerFrame = 0;
  uint32_t dwMaxBytesPerSec = 0;
  uint32_t dwPaddingGranularity = 0;
  uint32_t dwFlags = 0;
  uint32_t dwTotalFrames = 0;
  uint32_t dwInitialFrames = 0;
  uint32_t dwStreams = 0;
  uint32_t dwSuggestedBufferSize = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  std::array<uint32_t, 4> dwReserved{};

  std::array<uint8_t, kSize> Store() const;
  static AviMainHeader Load(std::span<const uint8_t, kSize> bytes);
};

struct AviStreamHeader {
  static constexpr size_t kSize = 56;
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  uint32_t dwFlags = 0;
  uint16_t wPriority = 0;
  uint16_t wLanguage = 0;
  uint32_t dwInitialFrames = 0;
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;
  uint32_t dwStart = 0;
  uint32_t dwLength = 0;
  uint32_t dwSuggestedBufferSize = 0;
  uint32_t dwQuality = 0;
  uint32_t dwSampleSize = 0;
  std::array<int16_t, 4> rcFrame{};  // left, top, right, bottom

  std::array<uint8_t, kSize> Store() const;
  static AviStreamHeader Load(std::span<const uint8_t, kSize> bytes);
};

// The headers of a clip and where their data lies in the file.
struct AviHeaders {
  AviMainHeader main;
  AviStreamHeader first_stream;
  uint64_t main_offset = 0;    // file offset of the 'avih' data
  uint64_t stream_offset = 0;  // file offset of the first 'strh' data
};

enum class AviReadResult { kOk, kNotAvi, kBadHeaders };

// Reads the main header and the first stream header of the RIFF 'AVI ' form at the start of the
// file. Every chunk size is checked against its container before anything is read.
AviReadResult ReadAviHeaders(RiffFile& file, AviHeaders& out);

// Sets the main header's microseconds per frame and the first stream's rate (scale 100) to match
// `seconds` (less than 1 counts as 1) over the frames the main header counts. 0 when the headers
// are missing or count no frame.
// Always rewritten from the whole seconds, whatever the writer measured: the station's peers
// compute a clip's duration from these fields, and it must agree with the clip's name and trailer.
int FixAviHeader(RiffFile& file, int64_t seconds);

// Seconds recorded according to the main header (microseconds per frame x frames), or 0 when the
// file cannot be opened (logs 61210) or holds no AVI headers (logs 61211).
uint32_t GetAviDuration(const std::string& path, const CLanguage* language);

// Writes the text of a station string id to the program's log: from the language when given,
// else from the built-in table.
void LogTextById(const CLanguage* language, int id);

}  // namespace halv
