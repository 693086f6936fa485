/*
 * Translates the AVI main and stream headers between structs and their 56-byte file images, finds
 * them in a clip, and corrects or reads the timing they carry. ReadAviHeaders walks the RIFF tree
 * from the start of the file and keeps the offset of each header's data beside the decoded values.
 * FixAviHeader needs those offsets to overwrite both headers in place, while GetAviDuration uses
 * only the main header. A field's offset has to be the same in Store and Load, since nothing else
 * ties the two together.
 */
#include "common/avi_info.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/language.h"
#include "common/log_file.h"
#include "common/string_table.h"

namespace halv {

std::array<uint8_t, AviMainHeader::kSize> AviMainHeader::Store() const {
  std::array<uint8_t, kSize> b{};
  uint8_t* p = b.data();
  // The array order is the file layout: 14 fields of 4 bytes fill exactly kSize = 56, so another
  // entry here would run past the end of b.
  const uint32_t fields[] = {
      dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity,  dwFlags,      dwTotalFrames,
      dwInitialFrames,    dwStreams,        dwSuggestedBufferSize, dwWidth,      dwHeight,
      dwReserved[0],      dwReserved[1],    dwReserved[2],         dwReserved[3]};
  for (uint32_t v : fields) {
    PutU32(p, v);
    p += 4;
  }
  return b;
}

AviMainHeader AviMainHeader::Load(std::span<const uint8_t, kSize> bytes) {
  const uint8_t* p = bytes.data();
  AviMainHeader h;
  h.dwMicroSecPerFrame = GetU32(p + 0);
  h.dwMaxBytesPerSec = GetU32(p + 4);
  h.dwPaddingGranularity = GetU32(p + 8);
  h.dwFlags = GetU32(p + 12);
  h.dwTotalFrames = GetU32(p + 16);
  h.dwInitialFrames = GetU32(p + 20);
  h.dwStreams = GetU32(p + 24);
  h.dwSuggestedBufferSize = GetU32(p + 28);
  h.dwWidth = GetU32(p + 32);
  h.dwHeight = GetU32(p + 36);
  for (size_t i = 0; i < 4; ++i) h.dwReserved[i] = GetU32(p + 40 + 4 * i);
  return h;
}

std::array<uint8_t, AviStreamHeader::kSize> AviStreamHeader::Store() const {
  std::array<uint8_t, kSize> b{};
  uint8_t* p = b.data();
  PutU32(p + 0, fccType);
  PutU32(p + 4, fccHandler);
  PutU32(p + 8, dwFlags);
  PutU16(p + 12, wPriority);
  PutU16(p + 14, wLanguage);
  PutU32(p + 16, dwInitialFrames);
  PutU32(p + 20, dwScale);
  PutU32(p + 24, dwRate);
  PutU32(p + 28, dwStart);
  PutU32(p + 32, dwLength);
  PutU32(p + 36, dwSuggestedBufferSize);
  PutU32(p + 40, dwQuality);
  PutU32(p + 44, dwSampleSize);
  // The cast keeps the bit pattern, so a negative edge survives: -1 goes out as 0xFFFF and Load
  // turns it back into -1.
  for (size_t i = 0; i < 4; ++i) PutU16(p + 48 + 2 * i, static_cast<uint16_t>(rcFrame[i]));
  return b;
}

AviStreamHeader AviStreamHeader::Load(std::span<const uint8_t, kSize> bytes) {
  const uint8_t* p = bytes.data();
  AviStreamHeader h;
  h.fccType = GetU32(p + 0);
  h.fccHandler = GetU32(p + 4);
  h.dwFlags = GetU32(p + 8);
  h.wPriority = GetU16(p + 12);
  h.wLanguage = GetU16(p + 14);
  h.dwInitialFrames = GetU32(p + 16);
  h.dwScale = GetU32(p + 20);
  h.dwRate = GetU32(p + 24);
  h.dwStart = GetU32(p + 28);
  h.dwLength = GetU32(p + 32);
  h.dwSuggestedBufferSize = GetU32(p + 36);
  h.dwQuality = GetU32(p + 40);
  h.dwSampleSize = GetU32(p + 44);
  for (size_t i = 0; i < 4; ++i) h.rcFrame[i] = static_cast<int16_t>(GetU16(p + 48 + 2 * i));
  return h;
}

namespace {

// Reads the first 56 bytes of the chunk `ck` just descended into; 0 when the chunk is shorter.
int ReadHeaderBytes(RiffFile& file, const RiffChunk& ck, std::array<uint8_t, 56>& out) {
  // A longer chunk is accepted and its tail ignored. The seek makes the read independent of where
  // the search left the file position.
  if (ck.cksize < out.size() || file.Seek(static_cast<int64_t>(ck.dataOffset), SEEK_SET) < 0)
    return 0;
  return file.Read(out) == static_cast<int64_t>(out.size()) ? 1 : 0;
}

}  // namespace

AviReadResult ReadAviHeaders(RiffFile& file, AviHeaders& out) {
  if (file.Seek(0, SEEK_SET) != 0) return AviReadResult::kNotAvi;
  RiffChunk riff;
  riff.fccType = kFccAvi;
  if (!file.Descend(riff, nullptr, kRiffFindRiff)) return AviReadResult::kNotAvi;
  RiffChunk hdrl;
  hdrl.fccType = kFccHdrl;
  if (!file.Descend(hdrl, &riff, kRiffFindList)) return AviReadResult::kBadHeaders;
  // The 'strl' search restarts here, because reading 'avih' leaves the position 56 bytes into it,
  // which is no chunk boundary when that chunk is longer.
  const uint64_t hdrl_data = file.Tell();

  RiffChunk avih;
  avih.ckid = kFccAvih;
  std::array<uint8_t, 56> bytes{};
  if (!file.Descend(avih, &hdrl, kRiffFindChunk) || !ReadHeaderBytes(file, avih, bytes))
    return AviReadResult::kBadHeaders;
  // From here on out is partly filled even if the stream header then fails, so its contents count
  // only with kOk.
  out.main = AviMainHeader::Load(bytes);
  out.main_offset = avih.dataOffset;

  RiffChunk strl;
  strl.fccType = kFccStrl;
  if (file.Seek(static_cast<int64_t>(hdrl_data), SEEK_SET) < 0 ||
      !file.Descend(strl, &hdrl, kRiffFindList))
    return AviReadResult::kBadHeaders;
  RiffChunk strh;
  strh.ckid = kFccStrh;
  if (!file.Descend(strh, &strl, kRiffFindChunk) || !ReadHeaderBytes(file, strh, bytes))
    return AviReadResult::kBadHeaders;
  out.first_stream = AviStreamHeader::Load(bytes);
  out.stream_offset = strh.dataOffset;
  return AviReadResult::kOk;
}

int FixAviHeader(RiffFile& file, int64_t seconds) {
  AviHeaders h;
  if (ReadAviHeaders(file, h) != AviReadResult::kOk || h.main.dwTotalFrames == 0) return 0;
  const uint64_t d = seconds < 1 ? 1 : static_cast<uint64_t>(seconds);
  const uint64_t frames = h.main.dwTotalFrames;
  // Always from the whole seconds and the picture count, never the writer's own measurement:
  // peers compute a clip's duration from these fields and must agree with its name and trailer.
  // 64-bit: in 32 bits the product overflows for clips longer than 71 minutes.
  h.main.dwMicroSecPerFrame =
      static_cast<uint32_t>(std::min<uint64_t>(d * 1000000 / frames, UINT32_MAX));
  // In hundredths of a frame per second: 450 frames over 30 s give 1500, which is 15 per second at
  // scale 100, and 66666 microseconds per frame above.
  const uint64_t rate = std::min<uint64_t>(frames * 100 / d, UINT32_MAX);
  h.first_stream.dwScale = 100;
  // The division gives 0 below one frame per 100 s, such as 1 frame over 200 s; 100 stands in so
  // that the rate is never zero.
  h.first_stream.dwRate = rate == 0 ? 100 : static_cast<uint32_t>(rate);

  // Both images have the size that was read, so rewriting them moves nothing else, and fields not
  // set above go back with the values they had.
  const auto main = h.main.Store();
  const auto stream = h.first_stream.Store();
  if (file.Seek(static_cast<int64_t>(h.main_offset), SEEK_SET) < 0 || !file.Write(main)) return 0;
  if (file.Seek(static_cast<int64_t>(h.stream_offset), SEEK_SET) < 0 || !file.Write(stream))
    return 0;
  return 1;
}

uint32_t GetAviDuration(const std::string& path, const CLanguage* language) {
  auto file = RiffFile::Open(path, RiffMode::kRead);
  if (!file) {
    LogTextById(language, kTextExtraInfoFailed);
    return 0;
  }
  AviHeaders h;
  if (ReadAviHeaders(*file, h) != AviReadResult::kOk) {
    LogTextById(language, kTextNotAnAvi);
    return 0;
  }
  // Widened before multiplying, as the product of two 32-bit factors can exceed 32 bits; the
  // division then drops the part second.
  const uint64_t us = uint64_t{h.main.dwMicroSecPerFrame} * h.main.dwTotalFrames;
  return static_cast<uint32_t>(us / 1000000);
}

void LogTextById(const CLanguage* language, int id) {
  if (language) {
    CLogFile::Write(language->LangTextById(id));
    return;
  }
  // An id missing from the built-in table logs a single space.
  CLogFile::Write(FindStringText(OstravaneStringTable(), id).value_or(" "));
}

}  // namespace halv
