/*
 * Computes the header values of a viewer clip at opening and at closing, and writes its trailer.
 * The opening headers carry a provisional rate and length; once times and pictures are known,
 * KxvValuesAtClose derives the final values and ApplyKxvValues puts them into the same headers in
 * memory. Storing those headers is left to the caller; only WriteKxvTrailer touches the file.
 */
#include "viewer/core/kxv_file_layout.h"

#include <algorithm>
#include <array>

#include "common/byte_order.h"

namespace halv {

namespace {

uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

int16_t Edge(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, 0, INT16_MAX)); }

}  // namespace

KxvClosingValues KxvValuesAtClose(uint32_t start, uint32_t end, uint32_t pictures,
                                  uint32_t largest) {
  // Signed, so an end before the start goes negative and becomes one second below instead of
  // wrapping to a huge span.
  const int64_t span = static_cast<int64_t>(end) - static_cast<int64_t>(start);
  const auto d = static_cast<uint64_t>(std::max<int64_t>(span, 1));
  const uint64_t n = pictures;
  KxvClosingValues v;
  v.micro_sec_per_frame = Clamp32(n ? d * 1000000 / n : d * 1000000);
  v.max_bytes_per_sec = Clamp32(n ? n * largest / d : largest);
  v.suggested_buffer_size = largest;
  v.total_frames = pictures;
  // A rate of 0 (fewer than one picture in 100 s) would leave readers dividing by zero: at least
  // one hundredth of a picture per second.
  v.rate = std::max<uint32_t>(1, Clamp32(n * kViewerScale / d));
  // Follows the raised rate: 1 picture in 300 s gives rate 1 and length 3, while 150 pictures in
  // 10 s give 1500 and 150.
  v.length = Clamp32(d * v.rate / kViewerScale);
  return v;
}

// The stream's own suggested buffer size keeps its opening value.
void ApplyKxvValues(const KxvClosingValues& values, AviMainHeader& main, AviStreamHeader& stream) {
  main.dwMicroSecPerFrame = values.micro_sec_per_frame;
  main.dwMaxBytesPerSec = values.max_bytes_per_sec;
  main.dwSuggestedBufferSize = values.suggested_buffer_size;
  main.dwTotalFrames = values.total_frames;
  stream.dwRate = values.rate;
  stream.dwLength = values.length;
}

void KxvOpeningHeaders(uint32_t handler, const BitmapInfoHeader& format, AviMainHeader& main,
                       AviStreamHeader& stream) {
  const int64_t width = format.biWidth;
  // Widened before negating, since INT32_MIN has no positive 32-bit counterpart.
  const int64_t height = format.biHeight < 0 ? -int64_t{format.biHeight} : format.biHeight;
  main = {};
  // Set before any index exists; CKXVFile::Finish clears it if the index cannot be written.
  main.dwFlags = kAvifHasIndex;
  main.dwStreams = 1;
  main.dwWidth = static_cast<uint32_t>(format.biWidth);
  main.dwHeight = static_cast<uint32_t>(height);

  stream = {};
  stream.fccType = kFccVids;
  stream.fccHandler = handler;
  stream.dwScale = kViewerScale;
  stream.dwRate = kViewerOpeningRate;
  stream.dwLength = 0;
  // The bytes of one uncompressed picture of the stream's depth, rows aligned to 4 bytes.
  const int64_t row = (int64_t{format.biBitCount} * width / 8 + 3) & ~int64_t{3};
  stream.dwSuggestedBufferSize =
      Clamp32(static_cast<uint64_t>(std::max<int64_t>(row, 0)) * static_cast<uint64_t>(height));
  stream.rcFrame = {0, 0, Edge(width), Edge(height)};
}

int WriteKxvTrailer(RiffFile& file, uint32_t start, uint32_t end) {
  std::array<uint8_t, kViewerTrailerBytes> bytes{};
  PutU32(bytes.data(), kFccList);
  // 24: list type 4, chunk header 8, data 12.
  PutU32(bytes.data() + 4, kViewerTrailerBytes - 8);
  PutU32(bytes.data() + 8, kFccViewerTrailer);
  PutU32(bytes.data() + 12, kFccViewerLength);
  PutU32(bytes.data() + 16, 12);
  PutU32(bytes.data() + 20, start);
  PutU32(bytes.data() + 24, end);
  PutU32(bytes.data() + 28, 0);
  return file.Write(bytes);
}

}  // namespace halv
