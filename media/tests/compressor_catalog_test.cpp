// The compressor catalogue against the installed GStreamer registry: what it offers, what it
// makes, and the AVI formats for the caps the writer is handed.
#include "media/compressor_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/riff.h"
#include "media/tests/gst_test_main.h"

namespace {

using halv::gst::CompressorKind;

// Matches whole names only, so a longer name that merely contains the one asked for does not
// count.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs against the plug-ins on the machine: the JPEG encoder has to be installed or the first
// check fails, while the checks for absent names also hold where those encoders are not installed.
TEST(CompressorCatalogTest, OffersOnlyEncodersTheClipWriterCanCarry) {
  const auto video = halv::gst::ListCompressors(CompressorKind::kVideo);
  EXPECT_TRUE(Contains(video, "JPEG image encoder"));
  EXPECT_FALSE(Contains(video, "On2 VP8 Encoder"));  // no FOURCC the writer knows
  EXPECT_FALSE(Contains(video, "PNG image encoder"));
  const auto audio = halv::gst::ListCompressors(CompressorKind::kAudio);
  // Stops the test on an empty list, since front() below needs at least one entry.
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio.front(), "PCM");
  EXPECT_FALSE(Contains(audio, "Vorbis audio encoder"));
  for (const auto* list : {&video, &audio}) {
    // Sorting a copy brings equal names side by side, which is the only place adjacent_find sees
    // them.
    auto sorted = *list;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "listed twice";
  }
}

TEST(CompressorCatalogTest, MakesOnlyAListedEncoderByItsExactLongName) {
  auto jpeg =
      halv::gst::MakeCompressor(CompressorKind::kVideo, "JPEG image encoder", "Video Codec");
  ASSERT_TRUE(jpeg);
  EXPECT_STREQ(GST_OBJECT_NAME(jpeg.get()), "Video Codec");
  // In turn: no name, the start of a listed name, the same name in another case, an encoder the
  // catalogue leaves out, and a name from the audio list.
  for (const char* name : {"", "JPEG image", "jpeg image encoder", "On2 VP8 Encoder", "PCM"})
    EXPECT_FALSE(halv::gst::MakeCompressor(CompressorKind::kVideo, name, nullptr)) << name;
  // A name counts only within its own kind: the one that made a video encoder above makes nothing
  // as audio.
  EXPECT_FALSE(halv::gst::MakeCompressor(CompressorKind::kAudio, "JPEG image encoder", nullptr));
}

// The caller owns the caps; as a temporary they last until the end of the full expression, long
// enough for the call that borrows them through get().
halv::gst::CapsPtr Caps(const char* text) { return halv::gst::CapsPtr(gst_caps_from_string(text)); }

TEST(CompressorCatalogTest, VideoCapsMapToTheClipsFourcc) {
  struct Case {
    const char* caps;
    uint32_t fourcc;  // 0: refused
    uint16_t bits;
  };
  const Case cases[] = {
      {"video/x-qv01, width=640, height=480, framerate=30/1", halv::FourCC("QV01"), 12},
      {"image/jpeg, width=320, height=240", halv::FourCC("MJPG"), 24},
      {"video/x-vp8, width=320, height=240", 0, 0},
      {"video/x-qv01, width=0, height=480", 0, 0},
      {"video/x-qv01, width=640", 0, 0},
      {"video/x-qv01, width=99999, height=480", 0, 0},
  };
  for (const Case& c : cases) {
    const auto format = halv::gst::AviVideoFormatForCaps(Caps(c.caps).get());
    // A refused case has no format to look at, so the loop moves on before anything dereferences
    // it.
    if (!c.fourcc) {
      EXPECT_FALSE(format) << c.caps;
      continue;
    }
    ASSERT_TRUE(format) << c.caps;
    EXPECT_EQ(format->handler, c.fourcc) << c.caps;
    EXPECT_EQ(format->header.biCompression, c.fourcc) << c.caps;
    EXPECT_EQ(format->header.biBitCount, c.bits) << c.caps;
    // Multiplying before dividing keeps the half bytes of 12 bits a pixel: 640 x 480 x 12 / 8 =
    // 460800, where 12 / 8 taken first would give 1.
    EXPECT_EQ(format->header.biSizeImage,
              static_cast<uint32_t>(format->header.biWidth) * format->header.biHeight * c.bits / 8);
  }
}

TEST(CompressorCatalogTest, AudioCapsMapToTheWaveFormat) {
  const auto gsm =
      halv::gst::AviAudioFormatForCaps(Caps("audio/ms-gsm, rate=8000, channels=1").get());
  ASSERT_TRUE(gsm);
  EXPECT_EQ(gsm->wFormatTag, 0x31);
  EXPECT_EQ(gsm->nBlockAlign, 65);
  // 8000 samples a second in blocks of 320 make 25 blocks, and 25 x 65 bytes = 1625.
  EXPECT_EQ(gsm->nAvgBytesPerSec, 1625u);
  // Low byte first: 0x0140 is 320.
  EXPECT_EQ(gsm->extra, (std::vector<uint8_t>{0x40, 0x01}));  // 320 samples a block

  const auto pcm = halv::gst::AviAudioFormatForCaps(
      Caps("audio/x-raw, format=S16LE, rate=8000, channels=1, layout=interleaved").get());
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->wFormatTag, 1);
  EXPECT_EQ(pcm->nBlockAlign, 2);
  // 8000 samples of 2 bytes on one channel.
  EXPECT_EQ(pcm->nAvgBytesPerSec, 16000u);

  for (const char* refused :
       {"audio/ms-gsm, rate=16000, channels=1", "audio/ms-gsm, rate=8000, channels=2",
        "audio/x-raw, format=F32LE, rate=8000, channels=1",
        "audio/x-raw, format=S16LE, rate=8000, channels=0",
        "audio/x-vorbis, rate=8000, channels=1"})
    EXPECT_FALSE(halv::gst::AviAudioFormatForCaps(Caps(refused).get())) << refused;
}

}  // namespace

// GStreamer has to be initialised before a test reads the registry or parses caps; GstTestMain
// does that ahead of running them.
int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
