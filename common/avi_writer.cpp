/*
 * Writes an AVI clip front to back and completes its headers at the end. Open lays down headers
 * with provisional values and leaves the 'movi' list open; WriteVideo and WriteAudio append to it
 * through WriteChunk, which also collects the index entries in memory. Close ends the list, writes
 * the index, ends the RIFF form and then returns to the offsets saved by Open to overwrite the
 * headers with the final counts and timing. The destructor closes a clip that is still open.
 */
#include "common/avi_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <unistd.h>

#include "common/byte_order.h"

namespace halv {

namespace {

// Room kept free below the size limit for the index entry of a chunk, the 'idx1' header and what
// follows the AVI form (the clip trailer).
constexpr uint64_t kTailReserve = 64 * 1024;

// Saturates where a plain cast would wrap a large value to a small one.
uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

// Writes one complete chunk. The data offset is handed back for headers that Close rewrites later;
// null means the chunk is final as written.
int WriteHeaderChunk(RiffFile& file, uint32_t ckid, std::span<const uint8_t> bytes,
                     uint64_t* data_offset) {
  RiffChunk ck;
  ck.ckid = ckid;
  ck.cksize = static_cast<uint32_t>(bytes.size());
  if (!file.CreateChunk(ck, 0)) return 0;
  if (data_offset) *data_offset = ck.dataOffset;
  return file.Write(bytes) && file.Ascend(ck) ? 1 : 0;
}

std::vector<uint8_t> VideoFormatBytes(const AviVideoFormat& video) {
  std::vector<uint8_t> out(BitmapInfoHeader::kSize + video.palette.size());
  BitmapInfoHeader h = video.header;
  // Set on the copy, so the field states the header size alone, whatever the caller put there and
  // however long the palette is.
  h.biSize = BitmapInfoHeader::kSize;
  h.Store(out.data());
  std::copy(video.palette.begin(), video.palette.end(), out.begin() + BitmapInfoHeader::kSize);
  return out;
}

std::vector<uint8_t> AudioFormatBytes(const AviAudioFormat& audio) {
  ByteWriter w;
  w.U16(audio.wFormatTag);
  w.U16(audio.nChannels);
  w.U32(audio.nSamplesPerSec);
  w.U32(audio.nAvgBytesPerSec);
  w.U16(audio.nBlockAlign);
  w.U16(audio.wBitsPerSample);
  // Fits 16 bits because Open refuses more than 0xFFFF extra bytes.
  w.U16(static_cast<uint16_t>(audio.extra.size()));
  w.Bytes(audio.extra);
  return w.take();
}

// The stream rectangle has 16-bit edges: a width of 40000 is stored as 32767, where a bare cast
// would make it negative.
int16_t Edge(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, 0, INT16_MAX)); }

}  // namespace

// A zero duration is replaced by the default frame time for each frame, at least one, so the
// divisions below never meet zero. For example, 300 frames in 20000000 us give 66666 us per frame
// and a rate of 1500, which is 15 per second at scale 100.
AviTiming TimingFor(uint64_t frames, uint64_t duration_us) {
  AviTiming t;
  if (duration_us == 0) duration_us = std::max<uint64_t>(frames, 1) * AviWriter::kDefaultFrameUs;
  t.micro_sec_per_frame = Clamp32(frames ? duration_us / frames : duration_us);
  t.scale = 100;
  t.rate = frames ? std::max<uint32_t>(1, Clamp32(frames * 100000000 / duration_us)) : 1500;
  return t;
}

int WriteAviIndex(RiffFile& file, std::span<const AviIndexEntry> entries) {
  RiffChunk idx;
  idx.ckid = kFccIdx1;
  if (!file.CreateChunk(idx, 0)) return 0;
  // Written in blocks so that a long clip does not need one buffer for the whole index.
  std::array<uint8_t, 16 * 256> block{};
  size_t used = 0;
  for (const AviIndexEntry& e : entries) {
    uint8_t* p = block.data() + used;
    PutU32(p, e.ckid);
    PutU32(p + 4, e.flags);
    PutU32(p + 8, e.offset);
    PutU32(p + 12, e.size);
    used += 16;
    // Entries are 16 bytes and the block holds exactly 256 of them, so it fills without splitting
    // an entry.
    if (used == block.size()) {
      if (!file.Write(block)) return 0;
      used = 0;
    }
  }
  if (used && !file.Write(std::span(block).first(used))) return 0;
  return file.Ascend(idx);
}

AviWriter::~AviWriter() {
  // The result is lost here; a caller that needs to know whether the clip was completed has to
  // call Close itself.
  if (IsOpen()) Close();
}

int AviWriter::Open(const std::string& path, const AviVideoFormat& video,
                    const AviAudioFormat* audio) {
  // A negative height is allowed and only its magnitude goes into the main header. A zero
  // nBlockAlign is refused because it becomes the audio dwScale, by which Close divides.
  if (IsOpen() || video.header.biWidth <= 0 || video.header.biHeight == 0 ||
      video.palette.size() > 1024 ||
      (audio && (audio->nBlockAlign == 0 || audio->extra.size() > 0xFFFF)))
    return 0;
  auto file = RiffFile::Open(path, RiffMode::kCreateNew);
  if (!file) return 0;

  // Comes after the checks and the file creation, so a refused Open does not disturb a clip in
  // progress.
  Reset();
  has_audio_ = audio != nullptr;
  const int32_t width = video.header.biWidth;
  const int32_t height = video.header.biHeight < 0 ? -video.header.biHeight : video.header.biHeight;

  main_.dwFlags = kAvifHasIndex;
  main_.dwStreams = has_audio_ ? 2 : 1;
  main_.dwWidth = static_cast<uint32_t>(width);
  main_.dwHeight = static_cast<uint32_t>(height);
  const AviTiming opening = TimingFor(0, 0);
  main_.dwMicroSecPerFrame = kDefaultFrameUs;

  video_header_.fccType = kFccVids;
  video_header_.fccHandler = video.handler;
  video_header_.dwScale = opening.scale;
  video_header_.dwRate = opening.rate;
  video_header_.rcFrame = {0, 0, Edge(width), Edge(height)};

  RiffChunk hdrl, strl;
  riff_.fccType = kFccAvi;
  hdrl.fccType = kFccHdrl;
  strl.fccType = kFccStrl;
  // The call order is the file layout, and the chain stops at the first failure. riff_ and movi_
  // are members because they stay open until Close, while the header lists are ended here.
  bool ok = file->CreateChunk(riff_, kRiffCreateRiff) && file->CreateChunk(hdrl, kRiffCreateList) &&
            WriteHeaderChunk(*file, kFccAvih, main_.Store(), &main_offset_) &&
            file->CreateChunk(strl, kRiffCreateList) &&
            WriteHeaderChunk(*file, kFccStrh, video_header_.Store(), &video_offset_) &&
            WriteHeaderChunk(*file, kFccStrf, VideoFormatBytes(video), nullptr) &&
            file->Ascend(strl);
  if (ok && has_audio_) {
    audio_header_.fccType = kFccAuds;
    // Rate over scale is blocks per second: 16000 bytes per second in blocks of 2 make 8000. The
    // length Close fills in counts the same blocks.
    audio_header_.dwScale = audio->nBlockAlign;
    audio_header_.dwRate = audio->nAvgBytesPerSec;
    audio_header_.dwSampleSize = audio->nBlockAlign;
    RiffChunk astrl;
    astrl.fccType = kFccStrl;
    ok = file->CreateChunk(astrl, kRiffCreateList) &&
         WriteHeaderChunk(*file, kFccStrh, audio_header_.Store(), &audio_offset_) &&
         WriteHeaderChunk(*file, kFccStrf, AudioFormatBytes(*audio), nullptr) &&
         file->Ascend(astrl);
  }
  movi_.fccType = kFccMovi;
  ok = ok && file->Ascend(hdrl) && file->CreateChunk(movi_, kRiffCreateList);
  if (!ok) {
    // A clip without complete headers holds nothing; do not leave it behind.
    file->Close();
    ::unlink(path.c_str());
    return 0;
  }
  file_ = std::move(file);
  path_ = path;
  unwritten_index_.reset();
  close_error_ = 0;
  return 1;
}

int AviWriter::WriteChunk(uint32_t ckid, std::span<const uint8_t> bytes, uint32_t flags) {
  if (!IsOpen()) return 0;
  const uint64_t at = file_->Tell();
  // Chunk data is padded to an even length, but the size field and the index keep the real one: 5
  // bytes take up 6 and are recorded as 5.
  const uint64_t padded = bytes.size() + (bytes.size() & 1u);
  const uint64_t index_bytes = 16 * (uint64_t{index_.size()} + 1);
  // Counts the index with this chunk's entry included, and refuses before anything is written, so
  // that Close still has room to finish the clip.
  if (at + 8 + padded + index_bytes + kTailReserve > kMaxFileBytes) return 0;

  // Header, data and pad in one write: a killed writer leaves either the whole chunk or a tail
  // that recovery cuts off.
  std::vector<uint8_t> chunk(8 + padded, 0);
  PutU32(chunk.data(), ckid);
  PutU32(chunk.data() + 4, static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), chunk.begin() + 8);
  if (!file_->Write(chunk)) {
    file_->Truncate(at);  // drop a partly written chunk
    file_->Seek(static_cast<int64_t>(at), SEEK_SET);
    return 0;
  }
  // Added only after the write succeeded, so the index lists no chunk that was cut off. Offsets
  // count from movi_.dataOffset, not from the start of the file.
  index_.push_back({ckid, flags, static_cast<uint32_t>(at - movi_.dataOffset),
                    static_cast<uint32_t>(bytes.size())});
  return 1;
}

int AviWriter::WriteVideo(std::span<const uint8_t> picture, bool key, int64_t timestamp_ns) {
  // The headers hold the picture count in 32 bits, so the clip stops taking pictures before the
  // counter could wrap.
  if (frames_ == UINT32_MAX || !WriteChunk(kFccVideoChunk, picture, key ? kAviifKeyframe : 0))
    return 0;
  if (frames_ == 0) first_ts_ = timestamp_ns;
  // The maximum keeps a picture with an earlier timestamp from shortening the measured span.
  last_ts_ = std::max(last_ts_, timestamp_ns);
  ++frames_;
  largest_video_ = std::max(largest_video_, static_cast<uint32_t>(picture.size()));
  return 1;
}

int AviWriter::WriteAudio(std::span<const uint8_t> block) {
  if (!has_audio_ || !WriteChunk(kFccAudioChunk, block, kAviifKeyframe)) return 0;
  audio_bytes_ += block.size();
  largest_audio_ = std::max(largest_audio_, static_cast<uint32_t>(block.size()));
  return 1;
}

// Leaves unwritten_index_ and close_error_ alone: they belong to the last Close, and Open clears
// them only once it has succeeded.
void AviWriter::Reset() {
  riff_ = {};
  movi_ = {};
  main_ = {};
  video_header_ = {};
  audio_header_ = {};
  main_offset_ = video_offset_ = audio_offset_ = 0;
  has_audio_ = false;
  index_.clear();
  frames_ = 0;
  largest_video_ = largest_audio_ = 0;
  audio_bytes_ = 0;
  first_ts_ = last_ts_ = 0;
}

uint64_t AviWriter::MeasuredDurationUs() const {
  if (frames_ >= 2 && last_ts_ > first_ts_) {
    // n pictures span n - 1 intervals; the last picture lasts one more.
    const auto span_us = static_cast<uint64_t>(last_ts_ - first_ts_) / 1000;
    // Three pictures at 0, 100 and 200 ms span 200000 us; adding 200000 / 2 for the last one gives
    // 300000.
    return span_us + span_us / (frames_ - 1);
  }
  return uint64_t{frames_} * kDefaultFrameUs;
}

// Returns 1 only if every step succeeded, index, sync and file close included. The writer is
// closed either way, and 0 can still leave a clip with finished headers that lacks only its index.
int AviWriter::Close(std::optional<uint64_t> duration_us,
                     const std::function<int(RiffFile&)>& inside) {
  if (!IsOpen()) return 0;
  RiffFile& f = *file_;
  unwritten_index_.reset();
  close_error_ = 0;
  // The errno of the first step that fails, before later steps overwrite it.
  const auto note_error = [this](bool step_ok) {
    if (!step_ok && close_error_ == 0) close_error_ = errno;
    return step_ok;
  };
  // Cleared so that a step failing without setting errno does not record a stale value.
  errno = 0;
  bool ok = note_error(f.Ascend(movi_) == 1);
  bool complete = ok;
  if (ok && !index_.empty()) {
    const uint64_t movi_end = f.Tell();
    if (WriteAviIndex(f, index_) != 1) {
      // No room for the index (a full disk): the clip ends with 'movi', is announced without an
      // index (readers then scan the chunks), and keeps every chunk written. Its entries go back
      // to the caller with the closed clip, so that it gets the index once space is freed.
      note_error(false);
      complete = false;
      unwritten_index_ = std::move(index_);
      main_.dwFlags &= ~kAvifHasIndex;
      ok = f.Truncate(movi_end) == 1 && f.Seek(static_cast<int64_t>(movi_end), SEEK_SET) >= 0;
    }
  }
  // Runs before the RIFF form is ended, so what it writes counts as part of the form; skipped when
  // the index is missing.
  if (ok && complete && inside) ok = note_error(inside(f) == 1);
  ok = ok && note_error(f.Ascend(riff_) == 1);

  if (ok) {
    const uint64_t d = duration_us.value_or(MeasuredDurationUs());
    const AviTiming t = TimingFor(frames_, d);
    // Repeats the substitution TimingFor makes for a zero duration, since the byte rate below
    // divides by it too.
    const uint64_t d_us = d ? d : uint64_t{std::max<uint32_t>(frames_, 1)} * kDefaultFrameUs;
    main_.dwMicroSecPerFrame = t.micro_sec_per_frame;
    main_.dwTotalFrames = frames_;
    main_.dwSuggestedBufferSize = std::max(largest_video_, largest_audio_);
    // Takes every picture at the size of the largest, so this is an upper estimate: 150 pictures
    // of at most 4000 bytes in 10 s give 60000 without audio.
    main_.dwMaxBytesPerSec =
        Clamp32((uint64_t{largest_video_} * frames_ + audio_bytes_) * 1000000 / d_us);
    video_header_.dwScale = t.scale;
    video_header_.dwRate = t.rate;
    video_header_.dwLength = frames_;
    video_header_.dwSuggestedBufferSize = largest_video_;
    ok = f.Seek(static_cast<int64_t>(main_offset_), SEEK_SET) >= 0 && f.Write(main_.Store()) &&
         f.Seek(static_cast<int64_t>(video_offset_), SEEK_SET) >= 0 &&
         f.Write(video_header_.Store());
    note_error(ok);
    if (ok && has_audio_) {
      audio_header_.dwLength = Clamp32(audio_bytes_ / audio_header_.dwScale);
      audio_header_.dwSuggestedBufferSize = largest_audio_;
      ok = note_error(f.Seek(static_cast<int64_t>(audio_offset_), SEEK_SET) >= 0 &&
                      f.Write(audio_header_.Store()));
    }
  }
  // The call stands left of ok so that sync and close run even after an earlier failure; the other
  // way round, && would skip them.
  ok = note_error(f.Sync() == 1) && ok && complete;
  ok = note_error(f.Close()) && ok;
  file_.reset();
  index_.clear();
  index_.shrink_to_fit();
  return ok ? 1 : 0;
}

std::optional<std::vector<AviIndexEntry>> AviWriter::TakeUnwrittenIndex() {
  // The exchange leaves the member empty, so the entries are handed out once and a second call
  // gets nothing.
  return std::exchange(unwritten_index_, std::nullopt);
}

}  // namespace halv
