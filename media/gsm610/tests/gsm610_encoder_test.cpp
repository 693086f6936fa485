// The "GSM 6.10" element in real pipelines (in-process registration): the blocks it sends and
// their times, that the bytes do not depend on how the sound is cut into buffers nor on an earlier
// run, that a partial block at the end is kept, and that FFmpeg's Microsoft GSM decoder plays the
// blocks back from an AVI clip as the tone that went in.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "media/compressor_catalog.h"
#include "media/gsm610/gsm610_encoder.h"
#include "media/gst_ptr.h"
#include "media/tests/plugin_module_check.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace {

using halv::gst::CapsPtr;
using halv::gst::ElementPtr;
using halv::gst::SamplePtr;

constexpr GstClockTime kPullTimeout = 10 * GST_SECOND;
constexpr GstClockTime kBlockDuration = 40 * GST_MSECOND;
constexpr int kRate = 8000;
constexpr size_t kMaxBlocks = 200;  // bounds every collection: 8 s of sound

struct Block {
  std::vector<uint8_t> bytes;
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
};

struct Encoded {
  std::vector<Block> blocks;
  CapsPtr caps;  // what the element announced on its source pad
  bool eos = false;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all;
    for (const Block& b : blocks) all.insert(all.end(), b.bytes.begin(), b.bytes.end());
    return all;
  }
};

// A sine of `frequency` Hz at half of full scale.
std::vector<int16_t> Sine(double frequency, size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(
        std::lround(16000.0 * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
  return samples;
}

// <head> ! gsm610enc ! appsink; the head is a source description, or an appsrc named "src" for
// sound the test pushes itself.
class EncoderPipeline {
 public:
  explicit EncoderPipeline(const std::string& head) {
    GError* error = nullptr;
    const std::string description =
        head + " ! " HALV_GSM610_ENCODER_NAME " name=enc ! appsink name=sink sync=false";
    pipeline_ = halv::gst::AdoptElement(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      pipeline_.reset();
      return;
    }
    sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
    src_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
  }
  ~EncoderPipeline() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  EncoderPipeline(const EncoderPipeline&) = delete;
  EncoderPipeline& operator=(const EncoderPipeline&) = delete;

  // Plays the pipeline to its end (pushing `samples` in buffers of `chunk` samples when it has an
  // appsrc), collects what came out and stops it again, ready for another run.
  Encoded Run(std::span<const int16_t> samples = {}, size_t chunk = 0) {
    Encoded out;
    if (!pipeline_ || !sink_) return out;
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      ADD_FAILURE() << "the pipeline does not start";
      return out;
    }
    if (src_) Push(samples, chunk);
    while (out.blocks.size() < kMaxBlocks) {
      SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), kPullTimeout));
      if (!sample) break;
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      if (!out.caps) out.caps.reset(gst_caps_copy(gst_sample_get_caps(sample.get())));
      halv::gst::BufferMap map(buffer, GST_MAP_READ);
      out.blocks.push_back(Block{{map.bytes().begin(), map.bytes().end()},
                                 GST_BUFFER_PTS(buffer),
                                 GST_BUFFER_DURATION(buffer)});
    }
    out.eos = gst_app_sink_is_eos(GST_APP_SINK(sink_.get())) != FALSE;
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return out;
  }

 private:
  void Push(std::span<const int16_t> samples, size_t chunk) {
    size_t done = 0;
    while (done < samples.size()) {
      const size_t n = std::min(chunk, samples.size() - done);
      GstBuffer* buffer = gst_buffer_new_allocate(nullptr, n * 2, nullptr);
      GstMapInfo map;
      gst_buffer_map(buffer, &map, GST_MAP_WRITE);
      for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint16_t>(samples[done + i]);
        map.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
        map.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      gst_buffer_unmap(buffer, &map);
      GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(done, GST_SECOND, kRate);
      GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(n, GST_SECOND, kRate);
      ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src_.get()), buffer), GST_FLOW_OK);
      done += n;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src_.get()));
  }

  ElementPtr pipeline_, src_, sink_;
};

const char* const kPushedSound =
    "appsrc name=src format=time "
    "caps=audio/x-raw,format=S16LE,rate=8000,channels=1,layout=interleaved";

std::string ToneSource(int samples_per_buffer, int buffers, int frequency) {
  return "audiotestsrc wave=sine volume=0.5 freq=" + std::to_string(frequency) +
         " samplesperbuffer=" + std::to_string(samples_per_buffer) +
         " num-buffers=" + std::to_string(buffers) +
         " ! audio/x-raw,format=S16LE,rate=8000,channels=1";
}

TEST(Gsm610Encoder, FactoryNamesTheElementAndItsFormats) {
  halv::gst::ElementPtr element = halv::gst::MakeElement(HALV_GSM610_ENCODER_NAME, nullptr);
  ASSERT_TRUE(element);
  GstElementFactory* factory = gst_element_get_factory(element.get());
  EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
               "GSM 6.10");
  EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS),
               "Codec/Encoder/Audio");
  halv::gst::PadPtr src(gst_element_get_static_pad(element.get(), "src"));
  halv::gst::PadPtr sink(gst_element_get_static_pad(element.get(), "sink"));
  CapsPtr src_caps(gst_pad_get_pad_template_caps(src.get()));
  CapsPtr sink_caps(gst_pad_get_pad_template_caps(sink.get()));
  CapsPtr gsm(gst_caps_from_string("audio/ms-gsm, rate=(int)8000, channels=(int)1"));
  CapsPtr pcm(
      gst_caps_from_string("audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1, "
                           "layout=(string)interleaved"));
  EXPECT_TRUE(gst_caps_is_equal(src_caps.get(), gsm.get()));
  EXPECT_TRUE(gst_caps_is_equal(sink_caps.get(), pcm.get()));
}

// The recording settings offer it and the recording graph makes it by that name.
TEST(Gsm610Encoder, CompressorCatalogOffersAndMakesIt) {
  using halv::gst::CompressorKind;
  const std::vector<std::string> audio = halv::gst::ListCompressors(CompressorKind::kAudio);
  EXPECT_NE(std::find(audio.begin(), audio.end(), "GSM 6.10"), audio.end());
  ElementPtr made = halv::gst::MakeCompressor(CompressorKind::kAudio, "GSM 6.10", "Audio Codec");
  ASSERT_TRUE(made);
  EXPECT_STREQ(GST_OBJECT_NAME(made.get()), "Audio Codec");
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(made.get())), HALV_GSM610_ENCODER_NAME);
  EXPECT_FALSE(halv::gst::MakeCompressor(CompressorKind::kVideo, "GSM 6.10", nullptr));
}

// Whole and partial blocks at the end, from buffers shorter and longer than a block: every block is
// 65 bytes and 40 ms, one after the other from time 0, and the last partial block is kept.
TEST(Gsm610Encoder, SendsWhole40MsBlocksWithContinuousTimes) {
  struct Case {
    int samples_per_buffer;
    int buffers;
    size_t blocks;
  };
  const Case cases[] = {
      {320, 10, 10},  // whole blocks only
      {333, 10, 11},  // 3330 samples: 10 blocks and 130 samples filled up with silence
      {100, 7, 3},    // short buffers: 700 samples
      {1000, 3, 10},  // long buffers: 3000 samples, the last block 120 of them
      {1, 1, 1},      // a single sample still makes a block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples_per_buffer) + " x " + std::to_string(c.buffers));
    EncoderPipeline pipeline(ToneSource(c.samples_per_buffer, c.buffers, 440));
    const Encoded out = pipeline.Run();
    EXPECT_TRUE(out.eos);
    ASSERT_EQ(out.blocks.size(), c.blocks);
    ASSERT_TRUE(out.caps);
    CapsPtr expected(gst_caps_from_string("audio/ms-gsm, rate=(int)8000, channels=(int)1"));
    EXPECT_TRUE(gst_caps_is_equal(out.caps.get(), expected.get()))
        << halv::gst::CharPtr(gst_caps_to_string(out.caps.get())).get();
    for (size_t i = 0; i < out.blocks.size(); ++i) {
      EXPECT_EQ(out.blocks[i].bytes.size(), 65u) << "block " << i;
      EXPECT_EQ(out.blocks[i].pts, i * kBlockDuration) << "block " << i;
      EXPECT_EQ(out.blocks[i].duration, kBlockDuration) << "block " << i;
    }
  }
}

// The bytes follow from the samples alone: not from how they are cut into buffers, nor from what
// the same element coded in an earlier run (its coder starts afresh).
TEST(Gsm610Encoder, BytesDependOnlyOnTheSamples) {
  const std::vector<int16_t> samples = Sine(440, 3000);
  EncoderPipeline whole(kPushedSound);
  const Encoded reference = whole.Run(samples, samples.size());
  ASSERT_EQ(reference.blocks.size(), 10u);
  const std::vector<uint8_t> bytes = reference.Bytes();
  EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));

  for (size_t chunk : {1u, 100u, 160u, 320u, 321u, 999u}) {
    EncoderPipeline cut(kPushedSound);
    EXPECT_EQ(cut.Run(samples, chunk).Bytes(), bytes) << "buffers of " << chunk;
  }
  // Another sound in between, then the first again on the same element.
  EXPECT_NE(whole.Run(Sine(1000, 3000), 3000).Bytes(), bytes);
  EXPECT_EQ(whole.Run(samples, samples.size()).Bytes(), bytes);
}

// The end of a stream that is no whole block is coded as if silence had followed it.
TEST(Gsm610Encoder, APartBlockIsFilledUpWithSilence) {
  for (size_t count : {1u, 130u, 160u, 319u, 3330u}) {
    SCOPED_TRACE(std::to_string(count) + " samples");
    std::vector<int16_t> samples = Sine(440, count);
    EncoderPipeline partial(kPushedSound);
    const Encoded coded = partial.Run(samples, 100);
    samples.resize((count + 319) / 320 * 320, 0);
    EncoderPipeline whole(kPushedSound);
    const Encoded filled = whole.Run(samples, 100);
    ASSERT_EQ(coded.blocks.size(), samples.size() / 320);
    EXPECT_EQ(coded.Bytes(), filled.Bytes());
  }
}

// ---- FFmpeg's decoder as the outside check ----

struct Decoded {
  std::string skipped;
  std::vector<int16_t> samples;
};

// Writes the blocks as the sound of an AVI clip, in the format the clip writer is given for the
// element's caps, and decodes the clip's sound with FFmpeg.
Decoded DecodeWithFfmpeg(const Encoded& encoded, const halv::testing::TempDir& dir) {
  Decoded out;
  if (!halv::testing::OnPath("ffmpeg")) {
    out.skipped = "ffmpeg is not installed: the blocks cannot be checked by an outside decoder";
    return out;
  }
  const auto audio = halv::gst::AviAudioFormatForCaps(encoded.caps.get());
  if (!audio) {
    ADD_FAILURE() << "the clip writer has no format for the element's caps";
    return out;
  }
  halv::AviVideoFormat video;  // a small picture stream without pictures
  video.handler = halv::FourCC("MJPG");
  video.header.biWidth = 16;
  video.header.biHeight = 16;
  video.header.biBitCount = 24;
  video.header.biCompression = video.handler;
  const std::string clip = (dir / "sound.avi").string();
  halv::AviWriter writer;
  if (writer.Open(clip, video, &*audio) != 1) {
    ADD_FAILURE() << "cannot open " << clip;
    return out;
  }
  for (const Block& b : encoded.blocks) EXPECT_EQ(writer.WriteAudio(b.bytes), 1);
  EXPECT_EQ(writer.Close(encoded.blocks.size() * 40000), 1);

  const std::string raw = (dir / "sound.raw").string();
  const halv::testing::ProgramResult ran = halv::testing::RunProgram(
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip, "-map", "0:a", "-f", "s16le", raw});
  if (ran.status != 0) {
    ADD_FAILURE() << "ffmpeg: " << ran.output;
    return out;
  }
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  out.samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.samples.size(); ++i)
    out.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
  return out;
}

double Rms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The frequency of a tone from its rising zero crossings.
double ToneFrequency(std::span<const int16_t> samples) {
  int first = -1, last = -1, crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * kRate / (last - first);
}

TEST(Gsm610Encoder, FfmpegDecodesTheBlocksAsTheToneThatWentIn) {
  struct Case {
    int frequency;
    int samples_per_buffer;
    int buffers;
    size_t samples;  // what went in
  };
  const Case cases[] = {
      {440, 800, 10, 8000},  // one second, 25 whole blocks
      {1000, 400, 10, 4000},
      {440, 333, 10, 3330},  // the last block only 130 samples of tone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(c.samples) + " samples");
    EncoderPipeline pipeline(ToneSource(c.samples_per_buffer, c.buffers, c.frequency));
    const Encoded encoded = pipeline.Run();
    const size_t blocks = (c.samples + 319) / 320;
    ASSERT_EQ(encoded.blocks.size(), blocks);
    halv::testing::TempDir dir;
    const Decoded decoded = DecodeWithFfmpeg(encoded, dir);
    if (!decoded.skipped.empty()) GTEST_SKIP() << decoded.skipped;
    ASSERT_EQ(decoded.samples.size(), blocks * 320);

    // The tone (volume 0.5: RMS 0.354 of full scale), after the first block where the coder's
    // filters settle.
    const std::span<const int16_t> all(decoded.samples);
    const std::span<const int16_t> tone = all.subspan(320, c.samples - 320);
    EXPECT_NEAR(ToneFrequency(tone), c.frequency, c.frequency * 0.02);
    const double full_scale_rms = 32767 * 0.5 / std::sqrt(2.0);
    EXPECT_GT(Rms(tone), 0.6 * full_scale_rms);
    EXPECT_LT(Rms(tone), 1.4 * full_scale_rms);
    // The tone in the last block is there too. (What fills that block up is silence going in, but
    // the codec's filters ring on into it, so it is not checked here: see
    // APartBlockIsFilledUpWithSilence.)
    const size_t last_start = (blocks - 1) * 320;
    EXPECT_GT(Rms(all.subspan(last_start, c.samples - last_start)), 0.5 * full_scale_rms);
  }
}

// The installed plug-in module describes the same element to gst-inspect-1.0.
TEST(Gsm610EncoderPlugin, ModuleDescribesTheElement) {
  halv::testing::ExpectModuleDescribesElement(HALV_GST_PLUGIN_DIR, "libhalvgsm.so",
                                              HALV_GSM610_ENCODER_NAME,
                                              HALV_GSM610_ENCODER_LONG_NAME);
}

}  // namespace

int main(int argc, char** argv) {
  return halv::testing::ElementTestMain(argc, argv, HALV_TEST_REGISTRY,
                                        &halv_gsm610_register_static);
}
