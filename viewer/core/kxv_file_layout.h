// The pieces of the viewer's clip layout that the clip writer and the crash recovery share: the
// header values a finished clip carries and the viewer's trailer, a LIST 'HALV' holding a 12-byte
// chunk 'LENG' (start, end, 0) inside the RIFF 'AVI ' form, after 'idx1'. The station's trailer is
// a second top-level RIFF form; the player tells the two apart, so this one stays exactly so.
#pragma once

#include <cstdint>
#include <span>

#include "common/avi_info.h"
#include "common/bitmap_info.h"
#include "common/riff.h"

namespace halv {

inline constexpr uint32_t kFccViewerTrailer = FourCC("HALV");
inline constexpr uint32_t kFccViewerLength = FourCC("LENG");
// LIST 'HALV' (12) + chunk 'LENG' (8 + 12).
inline constexpr uint64_t kViewerTrailerBytes = 32;
// The stream header's scale: the rate counts hundredths of a picture per second.
inline constexpr uint32_t kViewerScale = 100;
// The rate a clip announces until it is finished: 15 pictures per second.
inline constexpr uint32_t kViewerOpeningRate = 1500;
// A viewer clip stays below 2 GiB, so that no RIFF size or index offset wraps and every AVI 1.0
// reader takes it.
inline constexpr uint64_t kViewerHardFileLimit = 0x7FFFFFFFull;

// Header values of a finished clip with `pictures` pictures, the largest `largest` bytes, recorded
// from `start` to `end` (server seconds; a clip shorter than one second counts as one). Computed in
// 64 bits and clamped to 32.
struct KxvClosingValues {
  uint32_t micro_sec_per_frame = 0;
  uint32_t max_bytes_per_sec = 0;
  uint32_t suggested_buffer_size = 0;  // avih: the largest picture
  uint32_t total_frames = 0;
  uint32_t rate = 0;    // strh, scale 100
  uint32_t length = 0;  // strh: seconds x rate / 100
};
KxvClosingValues KxvValuesAtClose(uint32_t start, uint32_t end, uint32_t pictures,
                                  uint32_t largest);
// Writes the values into the headers held in memory.
void ApplyKxvValues(const KxvClosingValues& values, AviMainHeader& main, AviStreamHeader& stream);

// The headers as the clip is opened: dwRate 1500, dwLength 0, sizes from the stream format.
void KxvOpeningHeaders(uint32_t handler, const BitmapInfoHeader& format, AviMainHeader& main,
                       AviStreamHeader& stream);

// Writes the trailer at the file's position; 1 or 0.
int WriteKxvTrailer(RiffFile& file, uint32_t start, uint32_t end);

}  // namespace halv
