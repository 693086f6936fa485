#include "common/clip_finisher.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "codec/qv01.h"
#include "codec/qv01_picture_type.h"
#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/clip_event_journal.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/file_functions.h"
#include "common/log_file.h"
#include "common/record_clip_files.h"

namespace halv {

namespace {

uint64_t FileLength(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Whether the file could be read and holds no picture at all (so removing it loses nothing).
bool HoldsNoPicture(const std::string& path) {
  auto file = RiffFile::Open(path, RiffMode::kRead);
  if (!file) return false;
  AviHeaders h;
  return ReadAviHeaders(*file, h) != AviReadResult::kOk || h.main.dwTotalFrames == 0;
}

// Seconds from the clip's first picture to its last, by the headers its writer wrote when it
// closed the clip; none when they cannot be read or count no picture.
std::optional<int64_t> SecondsToLastPicture(const std::string& path) {
  auto file = RiffFile::Open(path, RiffMode::kRead);
  if (!file) return std::nullopt;
  AviHeaders h;
  if (ReadAviHeaders(*file, h) != AviReadResult::kOk || h.main.dwTotalFrames == 0)
    return std::nullopt;
  return static_cast<int64_t>(uint64_t{h.main.dwTotalFrames - 1} * h.main.dwMicroSecPerFrame /
                              1000000);
}

}  // namespace

std::optional<bool> RecordedPictureIsKey(uint32_t handler, std::span<const uint8_t> head) {
  if (handler == kQv01Fourcc) return codec::IsQv01KeyPicture(head);
  // JPEG pictures and uncompressed frames each decode alone.
  if (handler == FourCC("MJPG") || handler == FourCC("mjpg") || handler == 0 ||
      handler == FourCC("DIB "))
    return true;
  return std::nullopt;
}

std::string RenameRecordFile(const std::string& path, time_t start, time_t end, bool event) {
  const auto renamed = RenamedRecordPath(path, start, end, event);
  if (!renamed) return path;
  if (*renamed == path) return path;
  bool there = FileExists(path);
  if (!there) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    there = FileExists(path);
  }
  if (there && RenameIfFree(path, *renamed)) return *renamed;
  CLogFile::Write("Fail on renaming record file!");
  return path;
}

int FinishRecordFile(const std::string& path, time_t start, time_t end, bool clear,
                     ClipState& state, const AddClipToIndex& add_to_index,
                     const CLanguage* language) {
  // Stopped in the second it started, by the clock: a clip whose pictures reach into a later
  // second (they were still coming when the stop was asked for) ends with its last picture.
  if (start != 0 && start == end && FileExists(path)) {
    if (const auto seconds = SecondsToLastPicture(path); seconds && *seconds > 0) end += *seconds;
  }
  if (start != 0 && start != end) {
    if (state.event_only && !state.holds_event) {
      DeleteIfExists(path);
    } else {
      const bool event = state.holds_event;
      const std::string final_path = RenameRecordFile(path, start, end, event);
      const int trailer = WriteExtraInfo(final_path, static_cast<uint32_t>(start),
                                         static_cast<uint32_t>(end), state.events, language);
      // A clip without its trailer still plays (without event marks): only one that holds no
      // picture is removed, so a failed trailer never costs the user a recording.
      bool keep = true;
      if (!trailer && HoldsNoPicture(final_path)) {
        DeleteIfExists(final_path);
        keep = false;
      }
      // The event belonged to this clip whatever became of it; the next clip must not inherit
      // the flag.
      if (event && clear) state.holds_event = false;
      if (keep && FileExists(final_path)) {
        if (add_to_index)
          add_to_index({final_path, event, static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                        FileLength(final_path)});
      }
    }
  }
  // The events are in the state (and, when kept, in the trailer): the journal that kept them
  // while the clip was written has done its work.
  RemoveEventJournal(path);
  state.events.Reset();
  return 1;
}

time_t GetRecordEndTime(const std::string& path, time_t start, time_t now,
                        const CLanguage* language) {
  if (now >= start) return now;
  const uint32_t recorded = GetAviDuration(path, language);
  return start + (recorded ? static_cast<time_t>(recorded) : 5);
}

namespace {

struct ScannedClip {
  std::vector<AviIndexEntry> index;
  uint64_t movi_type_at = 0;  // file offset of the 'movi' list type
  uint64_t data_end = 0;      // padded end of the last whole chunk
  uint32_t frames = 0;
  uint32_t largest_video = 0, largest_audio = 0;
  uint64_t audio_bytes = 0;
};

struct StreamHeaderAt {
  AviStreamHeader header;
  uint64_t offset = 0;
};

// The 'hdrl' list as a chunk whose size was checked against the file; none when it is damaged.
std::optional<RiffChunk> FindHeaderList(RiffFile& file, uint64_t file_size, uint64_t* movi_at) {
  std::array<uint8_t, 12> head{};
  if (file.Seek(0, SEEK_SET) != 0 || file.Read(head) != 12 || GetU32(head.data()) != kFccRiff ||
      GetU32(head.data() + 8) != kFccAvi)
    return std::nullopt;
  std::optional<RiffChunk> hdrl;
  uint64_t at = 12;
  // Top-level chunks of the form, sizes checked; the form's own size is not trusted (a killed
  // writer never wrote it).
  while (at + 12 <= file_size) {
    if (file.Seek(static_cast<int64_t>(at), SEEK_SET) < 0 || file.Read(head) != 12)
      return std::nullopt;
    RiffChunk ck;
    ck.ckid = GetU32(head.data());
    ck.cksize = GetU32(head.data() + 4);
    ck.fccType = GetU32(head.data() + 8);
    ck.dataOffset = at + 8;
    if (ck.ckid == kFccList && ck.fccType == kFccMovi) {
      *movi_at = ck.dataOffset;
      return hdrl;
    }
    if (ck.cksize > file_size - ck.dataOffset) return std::nullopt;
    if (ck.ckid == kFccList && ck.fccType == kFccHdrl && !hdrl) hdrl = ck;
    at = ck.PaddedEnd();
  }
  return std::nullopt;
}

std::vector<StreamHeaderAt> ReadStreamHeaders(RiffFile& file, const RiffChunk& hdrl) {
  std::vector<StreamHeaderAt> out;
  if (file.Seek(static_cast<int64_t>(hdrl.dataOffset + 4), SEEK_SET) < 0) return out;
  for (;;) {
    RiffChunk strl;
    strl.fccType = kFccStrl;
    if (!file.Descend(strl, &hdrl, kRiffFindList)) break;
    RiffChunk strh;
    strh.ckid = kFccStrh;
    std::array<uint8_t, AviStreamHeader::kSize> bytes{};
    if (file.Descend(strh, &strl, kRiffFindChunk) && strh.cksize >= bytes.size() &&
        file.Read(bytes) == static_cast<int64_t>(bytes.size()))
      out.push_back({AviStreamHeader::Load(bytes), strh.dataOffset});
    else
      break;
    if (file.Seek(static_cast<int64_t>(strl.PaddedEnd()), SEEK_SET) < 0) break;
  }
  return out;
}

// A chunk id of stream data: two decimal digits naming a stream we have, then the kind.
bool IsStreamChunk(uint32_t ckid, size_t streams) {
  const auto c0 = static_cast<char>(ckid), c1 = static_cast<char>(ckid >> 8);
  const auto k0 = static_cast<char>(ckid >> 16), k1 = static_cast<char>(ckid >> 24);
  if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return false;
  if (static_cast<size_t>((c0 - '0') * 10 + (c1 - '0')) >= streams) return false;
  return (k0 == 'd' && (k1 == 'c' || k1 == 'b')) || (k0 == 'w' && k1 == 'b') ||
         (k0 == 'p' && k1 == 'c');
}

ScannedClip ScanMovi(RiffFile& file, uint64_t movi_type_at, uint64_t file_size,
                     const std::vector<StreamHeaderAt>& streams, const KeyPictureTest& is_key) {
  ScannedClip out;
  out.movi_type_at = movi_type_at;
  uint64_t at = movi_type_at + 4;
  out.data_end = at;
  const uint64_t limit = std::min(file_size, AviWriter::kMaxFileBytes);
  while (at + 8 <= limit) {
    std::array<uint8_t, 8> head{};
    if (file.Seek(static_cast<int64_t>(at), SEEK_SET) < 0 || file.Read(head) != 8) break;
    const uint32_t ckid = GetU32(head.data());
    const uint32_t size = GetU32(head.data() + 4);
    if (!IsStreamChunk(ckid, streams.size()) || size > limit - at - 8)
      break;  // a torn or foreign tail: everything before it is kept
    const size_t stream =
        static_cast<size_t>((ckid & 0xFF) - '0') * 10 + ((ckid >> 8) & 0xFF) - '0';
    uint32_t flags = kAviifKeyframe;
    if (streams[stream].header.fccType == kFccVids) {
      std::array<uint8_t, 64> picture{};
      const size_t n = std::min<size_t>(picture.size(), size);
      const bool read = file.Read(std::span(picture).first(n)) == static_cast<int64_t>(n);
      std::optional<bool> key;
      if (is_key && read)
        key = is_key(streams[stream].header.fccHandler, std::span(picture).first(n));
      // A picture the test cannot judge counts as a key picture only at the clip's start.
      if (!key) key = out.frames == 0;
      flags = *key ? kAviifKeyframe : 0;
      ++out.frames;
      out.largest_video = std::max(out.largest_video, size);
    } else {
      out.audio_bytes += size;
      out.largest_audio = std::max(out.largest_audio, size);
    }
    out.index.push_back({ckid, flags, static_cast<uint32_t>(at - movi_type_at), size});
    at += 8 + uint64_t{size} + (size & 1u);
    out.data_end = at;
  }
  return out;
}

}  // namespace

std::optional<time_t> ClipStartAfterCrash(const std::filesystem::path& path, int start_seconds,
                                          time_t last_write) {
  struct tm tm {};
  int y = 0, m = 0, d = 0;
  char tail = 0;
  const std::string folder = path.parent_path().filename().string();
  const bool dated = std::sscanf(folder.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3;
  if (dated) {
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
  } else {
    localtime_r(&last_write, &tm);
  }
  tm.tm_hour = start_seconds / 3600;
  tm.tm_min = start_seconds / 60 % 60;
  tm.tm_sec = start_seconds % 60;
  tm.tm_isdst = -1;
  time_t start = mktime(&tm);
  if (start == static_cast<time_t>(-1)) return std::nullopt;
  if (!dated && start > last_write) start -= 24 * 3600;
  return start;
}

int RebuildUnfinishedAvi(RiffFile& file, const KeyPictureTest& is_key, int64_t seconds,
                         uint32_t* frames) {
  *frames = 0;
  const int64_t size = file.FileSize();
  if (size < 0) return 0;
  const auto file_size = static_cast<uint64_t>(size);
  uint64_t movi_at = 0;
  const auto hdrl = FindHeaderList(file, file_size, &movi_at);
  if (!hdrl) return 0;
  const auto streams = ReadStreamHeaders(file, *hdrl);
  if (streams.empty() || streams.size() > 99 || streams[0].header.fccType != kFccVids) return 0;
  const ScannedClip scan = ScanMovi(file, movi_at, file_size, streams, is_key);
  *frames = scan.frames;
  if (scan.frames == 0) return 1;

  // Cut a torn tail, close 'movi' with its real size, add the index and close the form.
  std::array<uint8_t, 4> field{};
  if (!file.Truncate(scan.data_end)) return 0;
  PutU32(field.data(), static_cast<uint32_t>(scan.data_end - movi_at));
  if (file.Seek(static_cast<int64_t>(movi_at - 4), SEEK_SET) < 0 || !file.Write(field) ||
      file.Seek(static_cast<int64_t>(scan.data_end), SEEK_SET) < 0 ||
      !WriteAviIndex(file, scan.index))
    return 0;
  PutU32(field.data(), static_cast<uint32_t>(file.Tell() - 8));
  if (file.Seek(4, SEEK_SET) != 4 || !file.Write(field)) return 0;

  AviHeaders h;
  if (ReadAviHeaders(file, h) != AviReadResult::kOk) return 0;
  const uint64_t d_us = static_cast<uint64_t>(std::max<int64_t>(seconds, 1)) * 1000000;
  const AviTiming t = TimingFor(scan.frames, d_us);
  h.main.dwMicroSecPerFrame = t.micro_sec_per_frame;
  h.main.dwTotalFrames = scan.frames;
  h.main.dwSuggestedBufferSize = std::max(scan.largest_video, scan.largest_audio);
  h.main.dwFlags |= kAvifHasIndex;
  if (file.Seek(static_cast<int64_t>(h.main_offset), SEEK_SET) < 0 || !file.Write(h.main.Store()))
    return 0;
  for (const StreamHeaderAt& s : streams) {
    AviStreamHeader sh = s.header;
    if (sh.fccType == kFccVids) {
      sh.dwScale = t.scale;
      sh.dwRate = t.rate;
      sh.dwLength = scan.frames;
      sh.dwSuggestedBufferSize = scan.largest_video;
    } else if (sh.dwScale != 0) {
      sh.dwLength =
          static_cast<uint32_t>(std::min<uint64_t>(scan.audio_bytes / sh.dwScale, UINT32_MAX));
      sh.dwSuggestedBufferSize = scan.largest_audio;
    }
    if (file.Seek(static_cast<int64_t>(s.offset), SEEK_SET) < 0 || !file.Write(sh.Store()))
      return 0;
  }
  return file.Sync();
}

namespace {

// Whether the AVI form is whole: its size fits the file, it has an index and counts pictures.
bool IsCompleteAvi(RiffFile& file) {
  AviHeaders h;
  if (ReadAviHeaders(file, h) != AviReadResult::kOk || h.main.dwTotalFrames == 0) return false;
  RiffChunk avi, idx;
  avi.fccType = kFccAvi;
  idx.ckid = kFccIdx1;
  return file.Seek(0, SEEK_SET) == 0 && file.Descend(avi, nullptr, kRiffFindRiff) &&
         file.Descend(idx, &avi, kRiffFindChunk);
}

}  // namespace

RecoveryResult RecoverUnfinishedClip(const std::string& path, const AddClipToIndex& add_to_index,
                                     const KeyPictureTest& is_key, const CLanguage* language) {
  const std::filesystem::path fs_path(path);
  const std::string name = fs_path.filename().string();
  const auto parts = ParseClipName(name);
  if (!parts || !IsProvisionalClipName(name)) return RecoveryResult::kNotNeeded;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return RecoveryResult::kNotNeeded;
  auto file = RiffFile::Open(path, RiffMode::kReadWrite);
  if (!file) return RecoveryResult::kKept;
  ClipTrailer trailer;
  if (ReadClipTrailer(*file, trailer)) {
    // Finished; only its rename had failed. Its events are in the trailer.
    file->Close();
    RemoveEventJournal(path);
    return RecoveryResult::kNotNeeded;
  }

  const time_t last_write = st.st_mtime;
  const auto start = ClipStartAfterCrash(fs_path, parts->start_seconds, last_write);
  if (!start) return RecoveryResult::kKept;

  int64_t seconds = 0;
  if (IsCompleteAvi(*file)) {
    // Closed by its writer, then not finished (the stop came in the second it started, or the
    // process died on the way). Its headers tell how far its pictures reach: all within the
    // first second, it is what a finish leaves as it is (the file's time, that of the close,
    // may lie a second past the stop). Otherwise it ends at its last write, or with its last
    // picture when the clock was set back.
    file->Close();
    const int64_t to_last = SecondsToLastPicture(path).value_or(0);
    const int64_t to_write = static_cast<int64_t>(last_write) - *start;
    seconds = to_last <= 0 ? 0 : to_write > 0 ? to_write : to_last;
  } else {
    seconds = static_cast<int64_t>(last_write) - *start;
    uint32_t frames = 0;
    if (!RebuildUnfinishedAvi(*file, is_key, seconds, &frames)) return RecoveryResult::kKept;
    file->Close();
    if (frames == 0) {
      if (!DeleteIfExists(path)) return RecoveryResult::kKept;
      RemoveEventJournal(path);
      return RecoveryResult::kRemoved;
    }
  }
  // As at a normal finish: a clip that ends in the second it started stays as it is, unindexed
  // (with its journal).
  if (seconds <= 0) return RecoveryResult::kKept;

  const time_t end = *start + seconds;
  // The events written down while it was recorded; one still going on ends with the clip.
  const std::optional<ClipEventJournal> journal = ReadEventJournal(path);
  const bool event = journal && journal->holds_event;
  const CRecordEventList events =
      journal ? JournalEvents(*journal, static_cast<uint32_t>(end)) : CRecordEventList{};
  const std::string final_path = RenameRecordFile(path, *start, end, event);
  WriteExtraInfo(final_path, static_cast<uint32_t>(*start), static_cast<uint32_t>(end), events,
                 language);
  RemoveEventJournal(path);
  if (add_to_index)
    add_to_index({final_path, event, static_cast<uint32_t>(*start), static_cast<uint32_t>(end),
                  FileLength(final_path)});
  return RecoveryResult::kRecovered;
}

int RecoverUnfinishedClips(const std::string& storage_folder, const AddClipToIndex& add_to_index,
                           const KeyPictureTest& is_key, const CLanguage* language) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> clips;
  std::vector<std::string> journaled;  // the clips that event journals lie beside
  for (fs::directory_iterator day(storage_folder, ec), stop; !ec && day != stop;
       day.increment(ec)) {
    std::error_code kind;
    if (!day->is_directory(kind) || !ParseDayFolderName(day->path().filename().string())) continue;
    std::error_code inner;
    for (fs::directory_iterator f(day->path(), inner), end; !inner && f != end;
         f.increment(inner)) {
      const std::string name = f->path().filename().string();
      if (IsProvisionalClipName(name)) {
        clips.push_back(f->path().string());
        continue;
      }
      std::string clip = ClipPathOfJournal(f->path().string());
      if (!clip.empty() && ParseClipName(fs::path(clip).filename().string()))
        journaled.push_back(std::move(clip));
    }
  }
  int recovered = 0;
  for (const std::string& clip : clips)
    if (RecoverUnfinishedClip(clip, add_to_index, is_key, language) == RecoveryResult::kRecovered)
      ++recovered;
  // Journals whose clip is gone (deleted, or finished under its final name by a station that died
  // before removing the journal). Only the station's start-up recovery removes them: no writer
  // runs then, while at any other time a journal may lie there a moment before its clip is
  // created.
  for (const std::string& clip : journaled) {
    std::error_code exists;
    if (!fs::exists(clip, exists) && !exists) RemoveEventJournal(clip);
  }
  return recovered;
}

}  // namespace halv
