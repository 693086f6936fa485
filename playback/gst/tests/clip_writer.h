// Writes clips the way the station records them: QV01 pictures coded by the codec core and GSM
// 6.10 sound coded by the suite's "GSM 6.10" element, written by the AVI writer. Picture k shows
// its own index as eight horizontal bars (bit b of k: bar b white, else black), so a test reads
// back which picture is on the screen; with `detail` a moving texture lies over the bars' edges,
// so the decoder works as hard as on a camera's picture (benchmarks). Needs gst_init; no test
// framework, so the engine's tests and the player's benchmark share it.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/avi_writer.h"
#include "media/compressor_catalog.h"
#include "media/gst_ptr.h"
#include "testing/avi_formats.h"

namespace halv::playback_test {

inline constexpr int kBars = 8;
inline constexpr int kDefaultWidth = 176;
inline constexpr int kDefaultHeight = 144;

struct ClipRecipe {
  int pictures = 30;
  uint32_t rate = 1500;  // hundredths of a picture per second (scale 100)
  bool sound = true;
  int key_interval = 10;
  uint32_t fourcc = FourCC("QV01");
  int width = kDefaultWidth;  // multiples of 16
  int height = kDefaultHeight;
  bool detail = false;  // a moving texture besides the bars
};

// The start of picture `index` as the AVI demuxer stamps it: index x scale x 10^9 / rate, rounded
// down.
inline int64_t PictureStartNs(const ClipRecipe& recipe, int64_t index) {
  return static_cast<int64_t>(
      gst_util_uint64_scale(static_cast<guint64>(index), 100 * GST_SECOND, recipe.rate));
}

// GSM 6.10 blocks of a tone, `count` of 40 ms each, from the "GSM 6.10" element; empty (the reason
// in `why`, when given) when the element is missing.
inline std::vector<std::vector<uint8_t>> GsmBlocks(int count, std::optional<AviAudioFormat>* format,
                                                   std::string* why = nullptr) {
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
    if (why != nullptr)
      *why = std::string("the GSM 6.10 pipeline cannot be built: ") +
             (failed ? failed->message : "unknown");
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
  if (static_cast<int>(blocks.size()) < count && why != nullptr)
    *why = "the GSM 6.10 pipeline gave " + std::to_string(blocks.size()) + " of " +
           std::to_string(count) + " blocks";
  return blocks;
}

// Fills the luma plane of picture `k`: its index as bars, and with `detail` a texture that moves
// by two pixels a picture.
inline void DrawPicture(const ClipRecipe& recipe, int k, std::vector<uint8_t>& y) {
  const int bar_rows = recipe.height / kBars;
  for (int row = 0; row < recipe.height; ++row) {
    const int bar = std::min(row / bar_rows, kBars - 1);
    uint8_t* line = y.data() + static_cast<size_t>(row) * static_cast<size_t>(recipe.width);
    std::fill_n(line, recipe.width, (k >> bar) & 1 ? 235 : 16);
    if (!recipe.detail) continue;
    for (int x = 0; x < recipe.width; ++x) {
      const int wave = ((x + 2 * k) ^ (row + k)) & 31;
      line[x] = static_cast<uint8_t>(std::clamp(line[x] + (wave - 16) * 3, 16, 235));
    }
  }
}

// Writes the clip; true when every picture and block went in (else the reason in `why`, when
// given).
inline bool WriteClip(const std::string& path, const ClipRecipe& recipe,
                      std::string* why = nullptr) {
  const auto fail = [why](const std::string& reason) {
    if (why != nullptr && why->empty()) *why = reason;
    return false;
  };
  if (recipe.width <= 0 || recipe.height <= 0 || recipe.width % 16 != 0 ||
      recipe.height % 16 != 0 || recipe.rate == 0 || recipe.pictures < 0)
    return fail("the clip's size or rate is unusable");
  const int width = recipe.width, height = recipe.height;
  EncoderParams params;
  params.width = width;
  params.height = height;
  params.quantizer = 4;
  params.key_frame_interval = recipe.key_interval;
  if (EncoderInit(&params) != 0) return fail("the encoder refuses the size");
  const auto duration_us =
      static_cast<uint64_t>(recipe.pictures) * 100'000'000ull / static_cast<uint64_t>(recipe.rate);

  std::optional<AviAudioFormat> audio_format;
  std::vector<std::vector<uint8_t>> blocks;
  if (recipe.sound) {
    blocks = GsmBlocks(static_cast<int>(duration_us / 40'000), &audio_format, why);
    if (blocks.empty() || !audio_format) {
      EncoderRelease(&params);
      return fail("no GSM 6.10 sound");
    }
  }
  AviVideoFormat video = testing::Qv01Format(width, height);
  video.handler = recipe.fourcc;
  video.header.biCompression = recipe.fourcc;
  AviWriter writer;
  bool ok = writer.Open(path, video, audio_format ? &*audio_format : nullptr) == 1;
  if (!ok) fail("the clip cannot be created: " + path);

  const auto area = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> y(area), u(area / 4, 128), v(area / 4, 128);
  std::vector<uint8_t> out(halv::codec::EncoderOutputBound(width, height));
  size_t next_block = 0;
  for (int k = 0; ok && k < recipe.pictures; ++k) {
    DrawPicture(recipe, k, y);
    PlanarFrame frame{y.data(), u.data(), v.data(), width};
    const int bytes = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    if (bytes <= 0) {
      ok = fail("picture " + std::to_string(k) + " cannot be coded");
      break;
    }
    const int64_t start = PictureStartNs(recipe, k);
    ok = writer.WriteVideo({out.data(), static_cast<size_t>(bytes)}, params.key_frame != 0,
                           start) == 1;
    // The sound of this picture's span follows it, as the recorder interleaves them.
    const int64_t until = PictureStartNs(recipe, k + 1);
    while (ok && next_block < blocks.size() &&
           static_cast<int64_t>(next_block) * 40'000'000 < until)
      ok = writer.WriteAudio(blocks[next_block++]) == 1;
    if (!ok) fail("the clip cannot be written: " + path);
  }
  EncoderRelease(&params);
  const bool closed = writer.Close(duration_us) == 1;
  if (!closed) fail("the clip cannot be closed: " + path);
  return closed && ok;
}

}  // namespace halv::playback_test
