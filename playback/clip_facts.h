// What a recorded clip's own bytes say about it, read without a media framework: its video
// stream's picture count, picture rate and size, whether it has sound, and its trailer in the
// station's form (a RIFF 'HALV' form after the AVI form, with the clip's events) or in the
// viewer's form (a LIST 'HALV' with a 'LENG' chunk inside the AVI form, without events).
//
// The picture count is what frame-exact stepping and seeking rely on: the video chunks the
// 'idx1' index lists; without an index (a clip cut short by a crash) the video chunks found
// walking the 'movi' list (also when the index lists no video chunk); without either, the main
// header's dwTotalFrames. Every size read is checked against its container and the file before
// it is used.
#pragma once

#include <cstdint>
#include <string>

#include "common/record_event.h"

namespace halv {

enum class ClipTrailerForm {
  kNone,     // no trailer (a clip cut short, a clip of another program)
  kStation,  // RIFF 'HALV' after the AVI form: LIST 'LENG' and LIST 'EVEN'
  kViewer,   // LIST 'HALV' inside the AVI form: chunk 'LENG' (start, end, 0)
};

enum class ClipPictureCountSource { kNone, kIndex, kMoviWalk, kMainHeader };

struct ClipFacts {
  bool is_avi = false;  // a RIFF 'AVI ' form with readable headers
  // The first video stream ('vids'); zeros when there is none.
  bool has_video = false;
  uint32_t video_handler = 0;      // strh fccHandler
  uint32_t video_compression = 0;  // strf biCompression (FOURCC "QV01" for the suite's clips)
  int32_t width = 0;
  int32_t height = 0;
  uint32_t scale = 0;  // strh dwScale: with dwRate, pictures per second = rate / scale
  uint32_t rate = 0;
  uint32_t video_stream = 0;  // its stream number: chunks "NNdc" / "NNdb"
  uint64_t pictures = 0;
  ClipPictureCountSource pictures_from = ClipPictureCountSource::kNone;
  // The first audio stream ('auds').
  bool has_audio = false;
  uint16_t audio_format = 0;  // WAVEFORMATEX wFormatTag (0x31 GSM 6.10, 1 PCM)
  // The trailer.
  ClipTrailerForm trailer = ClipTrailerForm::kNone;
  uint32_t trailer_start = 0;  // LENG start and end (time_t seconds)
  uint32_t trailer_end = 0;
  uint32_t trailer_count = 0;  // the station form's event count as LENG says it
  CRecordEventList events;     // the station form's events; empty when EVEN is missing or broken

  // The start of picture `index` (0-based) in nanoseconds, as an AVI demuxer stamps it:
  // index x scale x 10^9 / rate, rounded down, without overflow. 0 without a rate.
  int64_t PictureStartNs(uint64_t index) const;
  // The length of `pictures` pictures in 100-ns units (the player's time unit); 0 without a rate.
  int64_t Duration100ns() const;
};

// Reads the facts of the file at `path`. 1 when it is an AVI clip with a video or audio stream; 0
// otherwise (the facts then say what could be read: a file of another kind gives is_avi false).
int ReadClipFacts(const std::string& path, ClipFacts& out);

}  // namespace halv
