#include "viewer/core/kxv_file_recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "codec/qv01_picture_type.h"
#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/clip_finisher.h"
#include "common/clip_name.h"
#include "common/file_functions.h"
#include "common/riff.h"
#include "playback/clip_facts.h"
#include "viewer/core/kxv_file_layout.h"

namespace halv {

namespace {

// Bytes of a picture read to tell a key picture: the longest QV01 picture header.
constexpr size_t kPictureHeadBytes = 16;

struct MoviWalk {
  uint64_t data_end = 0;  // the padded end of the last whole chunk
  uint32_t pictures = 0;
  uint32_t largest = 0;
};

// Walks the whole '00dc' chunks after the 'movi' list type, below `limit` and at most `most`
// of them, calling visit(offset, size) for each (false stops the walk). A chunk whose bytes are
// all there but whose pad byte is missing counts (its end lies one past the file). A chunk is
// taken only when it, the index with its entry and the trailer stay below the 2 GiB limit.
template <class Visit>
MoviWalk WalkMovi(RiffFile& file, uint64_t movi_type_at, uint64_t limit, uint32_t most,
                  Visit&& visit) {
  MoviWalk w;
  uint64_t at = movi_type_at + 4;
  w.data_end = at;
  limit = std::min(limit, kViewerHardFileLimit);
  while (w.pictures < most && at <= limit && limit - at >= 8) {
    std::array<uint8_t, 8> head{};
    if (file.Seek(static_cast<int64_t>(at), SEEK_SET) < 0 || file.Read(head) != 8) break;
    const uint32_t ckid = GetU32(head.data());
    const uint32_t size = GetU32(head.data() + 4);
    if (ckid != kFccVideoChunk || size > limit - at - 8) break;  // a torn or foreign tail
    const uint64_t next = at + 8 + size + (size & 1u);
    const uint64_t tail = 8 + 16 * (uint64_t{w.pictures} + 1) + kViewerTrailerBytes;
    if (next + tail > kViewerHardFileLimit || !visit(at, size)) break;
    ++w.pictures;
    w.largest = std::max(w.largest, size);
    w.data_end = next;
    at = next;
  }
  return w;
}

uint32_t Seconds32(std::time_t t) {
  return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, UINT32_MAX));
}

bool PatchU32(RiffFile& file, uint64_t offset, uint32_t value) {
  std::array<uint8_t, 4> field{};
  PutU32(field.data(), value);
  return file.Seek(static_cast<int64_t>(offset), SEEK_SET) >= 0 && file.Write(field);
}

// The viewer's headers in 'hdrl': the main header and the one video stream's header.
struct ClipHeaders {
  AviMainHeader main;
  AviStreamHeader stream;
  uint64_t main_offset = 0;
  uint64_t stream_offset = 0;
  uint64_t movi_type_at = 0;
};

enum class HeaderRead { kOk, kNothingRecorded, kForeign };

template <size_t N>
bool ReadChunkData(RiffFile& file, const RiffChunk& ck, std::array<uint8_t, N>& out) {
  return ck.cksize >= N && file.Seek(static_cast<int64_t>(ck.dataOffset), SEEK_SET) >= 0 &&
         file.Read(out) == static_cast<int64_t>(N);
}

HeaderRead ReadClipHeaders(RiffFile& file, uint64_t file_size, ClipHeaders& out) {
  // What Open and SetVideoFormat write first: "RIFF", a provisional size, "AVI ".
  std::array<uint8_t, 12> head{};
  const size_t have = static_cast<size_t>(std::min<uint64_t>(file_size, head.size()));
  if (file.Seek(0, SEEK_SET) != 0 ||
      file.Read(std::span(head).first(have)) != static_cast<int64_t>(have))
    return HeaderRead::kForeign;
  std::array<uint8_t, 12> expected{};
  PutU32(expected.data(), kFccRiff);
  PutU32(expected.data() + 8, kFccAvi);
  for (size_t i = 0; i < have; ++i)
    if (i / 4 != 1 && head[i] != expected[i]) return HeaderRead::kForeign;
  if (have < head.size()) return HeaderRead::kNothingRecorded;  // cut before the headers

  RiffChunk hdrl, avih, strl, strh;
  hdrl.fccType = kFccHdrl;
  avih.ckid = kFccAvih;
  strl.fccType = kFccStrl;
  strh.ckid = kFccStrh;
  // The headers are written before any picture: without them nothing was recorded.
  if (file.Seek(12, SEEK_SET) != 12 || !file.Descend(hdrl, nullptr, kRiffFindList))
    return HeaderRead::kNothingRecorded;
  std::array<uint8_t, AviMainHeader::kSize> main{};
  std::array<uint8_t, AviStreamHeader::kSize> stream{};
  if (file.Seek(static_cast<int64_t>(hdrl.dataOffset + 4), SEEK_SET) < 0 ||
      !file.Descend(avih, &hdrl, kRiffFindChunk) || !ReadChunkData(file, avih, main) ||
      file.Seek(static_cast<int64_t>(hdrl.dataOffset + 4), SEEK_SET) < 0 ||
      !file.Descend(strl, &hdrl, kRiffFindList) ||
      file.Seek(static_cast<int64_t>(strl.dataOffset + 4), SEEK_SET) < 0 ||
      !file.Descend(strh, &strl, kRiffFindChunk) || !ReadChunkData(file, strh, stream))
    return HeaderRead::kForeign;
  out.main = AviMainHeader::Load(main);
  out.stream = AviStreamHeader::Load(stream);
  out.main_offset = avih.dataOffset;
  out.stream_offset = strh.dataOffset;
  if (out.main.dwStreams != 1 || out.stream.fccType != kFccVids) return HeaderRead::kForeign;

  std::array<uint8_t, 12> movi{};
  const uint64_t at = hdrl.PaddedEnd();
  if (at > file_size || file_size - at < movi.size() ||
      file.Seek(static_cast<int64_t>(at), SEEK_SET) < 0 || file.Read(movi) != 12 ||
      GetU32(movi.data()) != kFccList || GetU32(movi.data() + 8) != kFccMovi)
    return HeaderRead::kNothingRecorded;
  out.movi_type_at = at + 8;
  return HeaderRead::kOk;
}

// Writes 'idx1' for the chunks pass one found (the same walk again, now below its end) and the
// trailer after it, from `data_end`. 1 or 0.
int WriteIndexAndTrailer(RiffFile& file, uint64_t movi_type_at, const MoviWalk& found,
                         uint32_t start, uint32_t end) {
  uint64_t write_at = found.data_end;
  std::array<uint8_t, 8> idx_head{};
  PutU32(idx_head.data(), kFccIdx1);
  PutU32(idx_head.data() + 4, 16 * found.pictures);
  if (file.Seek(static_cast<int64_t>(write_at), SEEK_SET) < 0 || !file.Write(idx_head)) return 0;
  write_at += idx_head.size();

  std::array<uint8_t, 16 * 256> block{};
  size_t used = 0;
  bool ok = true;
  const auto flush = [&] {
    ok = ok && file.Seek(static_cast<int64_t>(write_at), SEEK_SET) >= 0 &&
         file.Write(std::span(block).first(used));
    write_at += used;
    used = 0;
    return ok;
  };
  const MoviWalk again =
      WalkMovi(file, movi_type_at, found.data_end, found.pictures, [&](uint64_t at, uint32_t size) {
        std::array<uint8_t, kPictureHeadBytes> picture{};
        const size_t n = std::min<size_t>(picture.size(), size);
        const bool read = file.Read(std::span(picture).first(n)) == static_cast<int64_t>(n);
        const bool key = read && codec::IsQv01KeyPicture(std::span(picture).first(n));
        uint8_t* p = block.data() + used;
        PutU32(p, kFccVideoChunk);
        PutU32(p + 4, key ? kAviifKeyframe : 0);
        PutU32(p + 8, static_cast<uint32_t>(at - movi_type_at));
        PutU32(p + 12, size);
        used += 16;
        return used < block.size() || flush();
      });
  if (!ok || again.pictures != found.pictures || (used > 0 && !flush())) return 0;
  return file.Seek(static_cast<int64_t>(write_at), SEEK_SET) >= 0 &&
                 WriteKxvTrailer(file, start, end)
             ? 1
             : 0;
}

}  // namespace

bool IsProvisionalViewerClipName(std::string_view name) {
  return ParseClipName(name) && name.substr(2, 6) == name.substr(8, 6);
}

ViewerClipRecoveryResult FinishViewerClipAfterCrash(const std::string& path) {
  ViewerClipRecoveryResult r;
  r.path = path;
  const std::filesystem::path fs_path(path);
  const std::string name = fs_path.filename().string();
  const auto parts = ParseClipName(name);
  struct stat st {};
  if (!parts || !IsProvisionalViewerClipName(name) || ::stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return r;
  r.event = parts->event;
  ClipFacts facts;
  ReadClipFacts(path, facts);
  if (facts.trailer == ClipTrailerForm::kViewer) return r;  // finished; only its rename failed

  r.result = ViewerClipRecovery::kKept;
  auto file = RiffFile::Open(path, RiffMode::kReadWrite);
  if (!file) return r;
  const int64_t size = file->FileSize();
  if (size < 0) return r;
  const auto file_size = static_cast<uint64_t>(size);

  ClipHeaders h;
  MoviWalk found;
  switch (ReadClipHeaders(*file, file_size, h)) {
    case HeaderRead::kForeign:
      return r;
    case HeaderRead::kNothingRecorded:
      break;
    case HeaderRead::kOk:
      found = WalkMovi(*file, h.movi_type_at, file_size, UINT32_MAX,
                       [](uint64_t, uint32_t) { return true; });
      break;
  }
  if (found.pictures == 0) {
    file->Close();
    if (DeleteIfExists(path)) r.result = ViewerClipRecovery::kRemoved;
    return r;
  }

  const auto start = ClipStartAfterCrash(fs_path, parts->start_seconds, st.st_mtime);
  if (!start) return r;
  r.start = Seconds32(*start);
  r.end = std::max(r.start, Seconds32(st.st_mtime));
  r.pictures = found.pictures;

  // Cut a torn tail (or add a missing pad byte), close 'movi', add the index and the trailer,
  // close the RIFF form and give the headers their values.
  ApplyKxvValues(KxvValuesAtClose(r.start, r.end, found.pictures, found.largest), h.main, h.stream);
  h.main.dwFlags |= kAvifHasIndex;
  if (!file->Truncate(found.data_end) ||
      !PatchU32(*file, h.movi_type_at - 4,
                static_cast<uint32_t>(found.data_end - h.movi_type_at)) ||
      !WriteIndexAndTrailer(*file, h.movi_type_at, found, r.start, r.end))
    return r;
  const uint64_t end_of_form = file->Tell();
  if (!PatchU32(*file, 4, static_cast<uint32_t>(end_of_form - 8)) ||
      file->Seek(static_cast<int64_t>(h.main_offset), SEEK_SET) < 0 ||
      !file->Write(h.main.Store()) ||
      file->Seek(static_cast<int64_t>(h.stream_offset), SEEK_SET) < 0 ||
      !file->Write(h.stream.Store()) || !file->Sync() || !file->Close())
    return r;

  r.result = ViewerClipRecovery::kFinished;
  r.size = end_of_form;
  const auto renamed = RenamedRecordPath(path, static_cast<std::time_t>(r.start),
                                         static_cast<std::time_t>(r.end), r.event);
  if (renamed && *renamed != path && RenameIfFree(path, *renamed)) r.path = *renamed;
  return r;
}

std::vector<std::string> FindProvisionalViewerClips(const std::string& storage_folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> clips;
  std::error_code ec;
  for (fs::directory_iterator day(storage_folder, ec), stop; !ec && day != stop;
       day.increment(ec)) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string day_name = day->path().filename().string();
    std::error_code kind;
    if (!day->is_directory(kind) ||
        std::sscanf(day_name.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
      continue;
    std::error_code inner;
    for (fs::directory_iterator f(day->path(), inner), end; !inner && f != end; f.increment(inner))
      if (IsProvisionalViewerClipName(f->path().filename().string()))
        clips.push_back(f->path().string());
  }
  std::sort(clips.begin(), clips.end());
  return clips;
}

}  // namespace halv
