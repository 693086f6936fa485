// Clips for the playback engine's tests, made the way the station makes them: QV01 pictures coded
// by the codec core and GSM 6.10 sound coded by the suite's "GSM 6.10" element, written by the AVI
// writer. Picture k shows its own index as eight horizontal bars (bit b of k: bar b white, else
// black), so a test reads back which picture is on the screen.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/avi_writer.h"
#include "media/compressor_catalog.h"
#include "media/gst_ptr.h"
#include "playback/playback_engine.h"
#include "testing/avi_formats.h"

namespace halv::playback_test {

inline constexpr int kWidth = 176;
inline constexpr int kHeight = 144;
inline constexpr int kBars = 8;
inline constexpr int kBarRows = kHeight / kBars;

struct ClipSpec {
  int pictures = 30;
  uint32_t rate = 1500;  // hundredths of a picture per second (scale 100)
  bool sound = true;
  int key_interval = 10;
  uint32_t fourcc = FourCC("QV01");
};

// The start of picture `index` as the AVI demuxer stamps it: index x scale x 10^9 / rate, rounded
// down.
inline int64_t PictureStartNs(const ClipSpec& spec, int64_t index) {
  return static_cast<int64_t>(
      gst_util_uint64_scale(static_cast<guint64>(index), 100 * GST_SECOND, spec.rate));
}

// The index a BGRx picture shows: the bars' middle rows, read through the green channel.
inline int PictureIndex(const PlaybackPicture& picture) {
  if (picture.width != kWidth || picture.height != kHeight ||
      picture.pixels.size() < static_cast<size_t>(picture.stride) * kHeight)
    return -1;
  int index = 0;
  for (int bar = 0; bar < kBars; ++bar) {
    uint64_t sum = 0, count = 0;
    for (int y = bar * kBarRows + 5; y < (bar + 1) * kBarRows - 5; ++y)
      for (int x = 16; x < kWidth - 16; ++x) {
        sum += picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.stride) +
                              4 * static_cast<size_t>(x) + 1];
        ++count;
      }
    if (sum > 128 * count) index |= 1 << bar;
  }
  return index;
}

// GSM 6.10 blocks of a tone, `count` of 40 ms each, from the "GSM 6.10" element; empty when the
// element is missing.
inline std::vector<std::vector<uint8_t>> GsmBlocks(int count,
                                                   std::optional<AviAudioFormat>* format) {
  std::vector<std::vector<uint8_t>> blocks;
  const std::string description =
      "audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=320 num-buffers=" +
      std::to_string(count) +
      " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! gsm610enc ! appsink name=sink "
      "sync=false";
  GError* error = nullptr;
  gst::ElementPtr pipeline = gst::AdoptElement(gst_parse_launch(description.c_str(), &error));
  const gst::ErrorPtr failed(error);
  if (!pipeline || failed) {
    ADD_FAILURE() << "the GSM 6.10 pipeline cannot be built: "
                  << (failed ? failed->message : "unknown");
    return blocks;
  }
  const gst::ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  while (static_cast<int>(blocks.size()) < count) {
    const gst::SamplePtr sample(
        gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
    if (!sample) break;
    if (format != nullptr && !*format)
      *format = gst::AviAudioFormatForCaps(gst_sample_get_caps(sample.get()));
    const gst::BufferMap map(gst_sample_get_buffer(sample.get()), GST_MAP_READ);
    blocks.emplace_back(map.bytes().begin(), map.bytes().end());
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return blocks;
}

// Writes the clip; true when every picture and block went in.
inline bool WriteClip(const std::string& path, const ClipSpec& spec) {
  EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.quantizer = 4;
  params.key_frame_interval = spec.key_interval;
  if (EncoderInit(&params) != 0) return false;
  const auto duration_us =
      static_cast<uint64_t>(spec.pictures) * 100'000'000ull / static_cast<uint64_t>(spec.rate);

  std::optional<AviAudioFormat> audio_format;
  std::vector<std::vector<uint8_t>> blocks;
  if (spec.sound) {
    blocks = GsmBlocks(static_cast<int>(duration_us / 40'000), &audio_format);
    if (blocks.empty() || !audio_format) {
      EncoderRelease(&params);
      return false;
    }
  }
  AviVideoFormat video = testing::Qv01Format(kWidth, kHeight);
  video.handler = spec.fourcc;
  video.header.biCompression = spec.fourcc;
  AviWriter writer;
  bool ok = writer.Open(path, video, audio_format ? &*audio_format : nullptr) == 1;

  std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4, 128),
      v(kWidth * kHeight / 4, 128);
  std::vector<uint8_t> out(halv::codec::EncoderOutputBound(kWidth, kHeight));
  size_t next_block = 0;
  for (int k = 0; ok && k < spec.pictures; ++k) {
    for (int row = 0; row < kHeight; ++row) {
      const int bar = std::min(row / kBarRows, kBars - 1);
      std::fill_n(y.begin() + row * kWidth, kWidth, (k >> bar) & 1 ? 235 : 16);
    }
    PlanarFrame frame{y.data(), u.data(), v.data(), kWidth};
    const int bytes = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    if (bytes <= 0) {
      ok = false;
      break;
    }
    const int64_t start = PictureStartNs(spec, k);
    ok = writer.WriteVideo({out.data(), static_cast<size_t>(bytes)}, params.key_frame != 0,
                           start) == 1;
    // The sound of this picture's span follows it, as the recorder interleaves them.
    const int64_t until = PictureStartNs(spec, k + 1);
    while (ok && next_block < blocks.size() &&
           static_cast<int64_t>(next_block) * 40'000'000 < until)
      ok = writer.WriteAudio(blocks[next_block++]) == 1;
  }
  EncoderRelease(&params);
  return writer.Close(duration_us) == 1 && ok;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The offset of the first `tag` (a list type or chunk id) in the bytes; npos when there is none.
inline size_t Find(const std::vector<uint8_t>& bytes, const char (&tag)[5]) {
  const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
  return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace halv::playback_test
