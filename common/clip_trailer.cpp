/*
 * Writes and reads the second RIFF form that follows a clip's AVI form. Writing fixes the AVI
 * headers, finds the end of that form, puts the trailer there and cuts the file behind it. Reading
 * finds the form, takes times and count from one list and then the events from the other. Both
 * sides share the 12-byte layout of start, end and count at offsets 0, 4 and 8.
 */
#include "common/clip_trailer.h"

#include <array>

#include "common/avi_info.h"
#include "common/byte_order.h"
#include "common/file_functions.h"

namespace halv {

namespace {

// The trailer itself, from the position just after the AVI form. 1 or 0.
int WriteTrailer(RiffFile& file, uint32_t start, uint32_t end, const CRecordEventList& events) {
  RiffChunk form, leng, even;
  form.fccType = kFccHalv;
  leng.fccType = kFccLeng;
  even.fccType = kFccEven;
  std::array<uint8_t, 12> values{};
  PutU32(values.data(), start);
  PutU32(values.data() + 4, end);
  PutU32(values.data() + 8, events.GetCount());
  // The order builds the nesting: each list is ascended before the next one is created, so they
  // become neighbours inside the form, which is closed last. The first failing step ends the chain
  // with 0.
  return file.CreateChunk(form, kRiffCreateRiff) && file.CreateChunk(leng, kRiffCreateList) &&
         file.Write(values) && file.Ascend(leng) && file.CreateChunk(even, kRiffCreateList) &&
         events.Write(file) && file.Ascend(even) && file.Ascend(form);
}

}  // namespace

int WriteExtraInfo(const std::string& path, uint32_t start, uint32_t end,
                   const CRecordEventList& events, const CLanguage* language) {
  if (!FileExists(path)) {
    LogTextById(language, kTextExtraInfoFailed);
    return 0;
  }
  auto file = RiffFile::Open(path, RiffMode::kReadWrite);
  if (!file) {
    LogTextById(language, kTextExtraInfoFailed);
    return 0;
  }
  // Both times are widened before subtracting, so an end of 10 and a start of 12 give -2 instead
  // of wrapping to 4294967294.
  if (!FixAviHeader(*file, static_cast<int64_t>(end) - static_cast<int64_t>(start))) return 0;

  RiffChunk avi;
  avi.fccType = kFccAvi;
  if (file->Seek(0, SEEK_SET) != 0 || !file->Descend(avi, nullptr, kRiffFindRiff)) {
    LogTextById(language, kTextNotAnAvi);
    return 0;
  }
  file->Ascend(avi);  // not created here: only moves to the form's padded end
  // An older trailer is overwritten from here, and a failed write cuts the file back to here, so
  // the older trailer is then gone as well.
  const uint64_t avi_end = file->Tell();
  if (!WriteTrailer(*file, start, end, events)) {
    file->Truncate(avi_end);  // no half-written trailer for the player to stumble on
    LogTextById(language, kTextExtraInfoFailed);
    return 0;
  }
  // Bytes of an older, longer trailer must not trail the new one.
  if (!file->Truncate(file->Tell()) || !file->Close()) {
    // Reached when the cut or the close fails; closing explicitly lets a late failure count as a
    // failed write.
    LogTextById(language, kTextExtraInfoFailed);
    return 0;
  }
  return 1;
}

int ReadClipTrailer(RiffFile& file, ClipTrailer& out) {
  // Cleared first, so that a return of 0 leaves nothing from an earlier clip in it.
  out = {};
  RiffChunk form;
  form.fccType = kFccHalv;
  if (file.Seek(0, SEEK_SET) != 0 || !file.Descend(form, nullptr, kRiffFindRiff)) return 0;
  // Kept so that the search for the second list restarts at the first one; the two may then come
  // in either order.
  const auto lists_at = static_cast<int64_t>(file.Tell());

  RiffChunk leng;
  leng.fccType = kFccLeng;
  std::array<uint8_t, 12> values{};
  // cksize includes the 4-byte list type, so 4 + 12 = 16 is the least that holds the three values;
  // a longer list is accepted.
  if (!file.Descend(leng, &form, kRiffFindList) || leng.cksize < 4 + values.size() ||
      file.Read(values) != static_cast<int64_t>(values.size()))
    return 0;
  out.start = GetU32(values.data());
  out.end = GetU32(values.data() + 4);
  out.count = GetU32(values.data() + 8);

  if (out.count != 0) {
    RiffChunk even;
    even.fccType = kFccEven;
    if (file.Seek(lists_at, SEEK_SET) == lists_at && file.Descend(even, &form, kRiffFindList))
      out.events.Read(file, even.DataEnd());  // an unreadable list stays empty
  }
  return 1;
}

int ReadClipTrailer(const std::string& path, ClipTrailer& out) {
  auto file = RiffFile::Open(path, RiffMode::kRead);
  if (!file) {
    out = {};
    return 0;
  }
  return ReadClipTrailer(*file, out);
}

}  // namespace halv
