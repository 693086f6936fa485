// Writes an AVI 1.0 clip of compressed video pictures and, optionally, audio blocks: RIFF 'AVI ',
// the 'hdrl' headers, 'movi' with one '00dc' chunk per picture and one '01wb' chunk per audio
// block, and an 'idx1' index. Every chunk goes to the file as it comes, so a writer killed
// mid-clip leaves all it was given on disk (RecoverUnfinishedClip repairs it). Closing
// writes the index and rewrites the headers with the real frame count and rate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/avi_info.h"
#include "common/bitmap_info.h"
#include "common/riff.h"

namespace halv {

inline constexpr uint32_t kFccVideoChunk = FourCC("00dc");
inline constexpr uint32_t kFccAudioChunk = FourCC("01wb");

struct AviVideoFormat {
  uint32_t handler = 0;     // strh fccHandler, e.g. FourCC("QV01")
  BitmapInfoHeader header;  // biCompression carries the FOURCC of the pictures
  std::vector<uint8_t> palette;
};

// WAVEFORMATEX, with cbSize = extra.size().
struct AviAudioFormat {
  uint16_t wFormatTag = 1;
  uint16_t nChannels = 1;
  uint32_t nSamplesPerSec = 8000;
  uint32_t nAvgBytesPerSec = 16000;
  uint16_t nBlockAlign = 2;
  uint16_t wBitsPerSample = 16;
  std::vector<uint8_t> extra;
};

// One 16-byte 'idx1' entry; the offset counts from the 'movi' list type (the first chunk is at 4).
struct AviIndexEntry {
  uint32_t ckid = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Header values of a finished clip with `frames` pictures over `duration_us` microseconds:
// dwMicroSecPerFrame, the stream's scale 100 and rate in hundredths of a frame per second.
struct AviTiming {
  uint32_t micro_sec_per_frame = 0;
  uint32_t scale = 100;
  uint32_t rate = 0;
};
AviTiming TimingFor(uint64_t frames, uint64_t duration_us);

// Writes the 'idx1' chunk at the file's position; 1 or 0.
int WriteAviIndex(RiffFile& file, std::span<const AviIndexEntry> entries);

class AviWriter {
 public:
  // Without picture timestamps to measure, a clip is taken to run at 15 pictures per second.
  static constexpr uint64_t kDefaultFrameUs = 66666;
  // Keeps a clip below 2 GiB, which every AVI 1.0 reader handles.
  static constexpr uint64_t kMaxFileBytes = 0x7FFFFFFFull;

  AviWriter() = default;
  ~AviWriter();  // closes an open clip as Close() would
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates the clip (never replacing an existing file) and writes its headers and the opening
  // of 'movi'. 1 or 0.
  int Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat* audio);
  // Appends one picture. `timestamp_ns` is a monotonic presentation time (the pipeline's);
  // the span from the first to the last picture gives the clip's rate. 0 on a write failure or
  // when the clip would outgrow kMaxFileBytes (the caller then starts the next clip).
  int WriteVideo(std::span<const uint8_t> picture, bool key, int64_t timestamp_ns);
  // Appends one block of audio (a whole number of nBlockAlign blocks). 1 or 0.
  int WriteAudio(std::span<const uint8_t> block);
  // Finishes the clip: 'movi' size, 'idx1', whatever `inside` writes at the end of the RIFF form,
  // the RIFF size, and the headers rewritten for `duration_us` (when none: measured from the
  // timestamps). 1 when every step succeeded; the file is closed either way. When 'idx1' finds no
  // room (a full disk) the clip ends with 'movi', announced without an index, and its entries
  // stay here (TakeUnwrittenIndex) so that it can get them once space is freed.
  int Close(std::optional<uint64_t> duration_us = std::nullopt,
            const std::function<int(RiffFile&)>& inside = {});

  // The errno of the step that made the last Close fail; 0 when it succeeded or none was given.
  int close_error() const { return close_error_; }
  // The index entries the last Close could not write, handed over once; none when it wrote them.
  std::optional<std::vector<AviIndexEntry>> TakeUnwrittenIndex();

  bool IsOpen() const { return file_.has_value(); }
  const std::string& path() const { return path_; }
  uint32_t frames() const { return frames_; }

 private:
  int WriteChunk(uint32_t ckid, std::span<const uint8_t> bytes, uint32_t flags);
  uint64_t MeasuredDurationUs() const;
  void Reset();

  std::optional<RiffFile> file_;
  std::string path_;
  RiffChunk riff_, movi_;
  AviMainHeader main_;
  AviStreamHeader video_header_, audio_header_;
  uint64_t main_offset_ = 0, video_offset_ = 0, audio_offset_ = 0;
  bool has_audio_ = false;
  std::vector<AviIndexEntry> index_;
  std::optional<std::vector<AviIndexEntry>> unwritten_index_;
  int close_error_ = 0;
  uint32_t frames_ = 0;
  uint32_t largest_video_ = 0, largest_audio_ = 0;
  uint64_t audio_bytes_ = 0;
  int64_t first_ts_ = 0, last_ts_ = 0;
};

}  // namespace halv
