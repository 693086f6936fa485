/*
 * Checks how the capture settings go from the [KXCAP] section into a CaptureSettings value and
 * back. A test writes ini text or fills the struct, then lets LoadCaptureSettings or
 * SaveCaptureSettings work on a file in its own temporary directory. Loading starts from defaults
 * given by the caller, and a value outside its range falls back instead of failing the load.
 * Saving keeps a fixed key order and leaves other sections alone. The frame rate is stored as an
 * interval, so its two conversions are tested separately.
 */
#include "station/capture/capture_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ini_document.h"
#include "testing/temp_dir.h"

namespace {

using halv::CaptureSettings;
using halv::LoadCaptureSettings;
using halv::SaveCaptureSettings;
using halv::ini::IniDocument;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

class CaptureSettingsTest : public ::testing::Test {
 protected:
  // Replaces the whole file, so no key of an earlier call is left over, then loads it on top of
  // the given defaults.
  CaptureSettings LoadText(const std::string& text, CaptureSettings defaults = {}) {
    EXPECT_TRUE(WriteFileBytes(ini_, text));
    return LoadCaptureSettings(ini_, defaults);
  }
  // Parses the stored bytes directly, without the loader, so a fault shared by saving and loading
  // cannot hide itself.
  IniDocument Saved() { return IniDocument::Parse(ReadFileBytes(ini_)); }

  // Has to be declared before ini_, whose initializer uses it; members are initialized in the
  // order of their declaration.
  TempDir dir_;
  std::filesystem::path ini_ = dir_ / "halvorantis.Ini";
};

TEST(FrameRateTest, IntervalsAndRatesConvertBothWays) {
  struct Case {
    int64_t interval;
    double fps;
    int64_t written_back;
  };
  const Case cases[] = {
      {666667, 14.99, 667111},   {333333, 30.0, 333333},
      {10000000, 1.0, 10000000}, {0, 1.0, 10000000},           // would divide by zero
      {-5, 1.0, 10000000},       {2000000000, 1.0, 10000000},  // rounds to 0.00 fps: taken as 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    const double fps = halv::FrameRateFromInterval(c.interval);
    EXPECT_DOUBLE_EQ(fps, c.fps);
    EXPECT_EQ(halv::IntervalFromFrameRate(fps), c.written_back);
  }
  EXPECT_EQ(halv::IntervalFromFrameRate(0.0), 10000000);
  EXPECT_EQ(halv::IntervalFromFrameRate(-3.0), 10000000);
  // NaN compares false with everything, so a guard that asks only whether the rate is zero or less
  // would let it through to the division.
  EXPECT_EQ(halv::IntervalFromFrameRate(std::nan("")), 10000000);
}

TEST_F(CaptureSettingsTest, MissingFileGivesTheDefaults) {
  CaptureSettings defaults;
  // The built-in value is true, so a false result can only come from the caller's defaults.
  defaults.capture_audio = false;  // bRecordAudio off
  const CaptureSettings s = LoadCaptureSettings(dir_ / "none.ini", defaults);
  EXPECT_FALSE(s.play_live_sound);
  EXPECT_EQ(s.video_device, "");
  EXPECT_EQ(s.audio_device, "");
  EXPECT_EQ(s.video_codec, "QV Video Encoder");
  EXPECT_EQ(s.audio_codec, "GSM 6.10");
  EXPECT_EQ(s.video_quality, 80);
  EXPECT_FALSE(s.capture_audio);
  EXPECT_FALSE(s.capture_cc);
  EXPECT_DOUBLE_EQ(s.frame_rate, 14.99);
  EXPECT_EQ(s.renderer_type, 0);
}

TEST_F(CaptureSettingsTest, ReadsStoredValues) {
  const CaptureSettings s = LoadText(
      "[KXCAP]\r\nfPlayLiveSound=1\r\nVideoDevice2=v4l2:/dev/v4l/by-id/usb-Cam-video-index0\r\n"
      "AudioDevice2=pulse:alsa_input.usb-Cam.analog-stereo\r\nVCodec=Other Encoder\r\n"
      "ACodec=PCM\r\nnVQuality=55\r\nCaptureAudio=0\r\nCaptureCC=1\r\nFrameRate=333333\r\n"
      "UseTimeLimit=1\r\nTimeLimit=90\r\nnVideoRenderingType=2\r\nnAudioPinRate=16000\r\n"
      "nAudioPinChannels=1\r\n");
  EXPECT_TRUE(s.play_live_sound);
  EXPECT_EQ(s.video_device, "v4l2:/dev/v4l/by-id/usb-Cam-video-index0");
  EXPECT_EQ(s.audio_device, "pulse:alsa_input.usb-Cam.analog-stereo");
  EXPECT_EQ(s.video_codec, "Other Encoder");
  EXPECT_EQ(s.audio_codec, "PCM");
  EXPECT_EQ(s.video_quality, 55);
  EXPECT_FALSE(s.capture_audio);
  EXPECT_TRUE(s.capture_cc);
  EXPECT_DOUBLE_EQ(s.frame_rate, 30.0);
  EXPECT_EQ(s.use_time_limit, 1);
  EXPECT_EQ(s.time_limit, 90);
  EXPECT_EQ(s.renderer_type, 2);
  EXPECT_EQ(s.audio_format, (halv::AudioPinFormat{16000, 1}));
}

TEST_F(CaptureSettingsTest, OutOfRangeValuesTakeTheirDefaults) {
  struct Case {
    const char* line;
    // The lambdas capture nothing and so convert to plain function pointers, which lets each row
    // carry its own check.
    void (*check)(const CaptureSettings&);
  };
  // One character more than the longest accepted name (128) and the longest accepted device id
  // (1024).
  const std::string long_name(129, 'x');
  const std::string long_id(1025, 'd');
  const Case cases[] = {
      {"nVQuality=0", [](const CaptureSettings& s) { EXPECT_EQ(s.video_quality, 80); }},
      {"nVQuality=101", [](const CaptureSettings& s) { EXPECT_EQ(s.video_quality, 80); }},
      {"nVQuality=-4", [](const CaptureSettings& s) { EXPECT_EQ(s.video_quality, 80); }},
      {"nVQuality=1", [](const CaptureSettings& s) { EXPECT_EQ(s.video_quality, 1); }},
      {"nVQuality=100", [](const CaptureSettings& s) { EXPECT_EQ(s.video_quality, 100); }},
      {"VCodec=", [](const CaptureSettings& s) { EXPECT_EQ(s.video_codec, "QV Video Encoder"); }},
      {"ACodec=", [](const CaptureSettings& s) { EXPECT_EQ(s.audio_codec, "GSM 6.10"); }},
      {"CaptureAudio=7", [](const CaptureSettings& s) { EXPECT_TRUE(s.capture_audio); }},
      {"fPlayLiveSound=-1", [](const CaptureSettings& s) { EXPECT_FALSE(s.play_live_sound); }},
      {"nVideoRenderingType=9", [](const CaptureSettings& s) { EXPECT_EQ(s.renderer_type, 0); }},
      {"TimeLimit=-1", [](const CaptureSettings& s) { EXPECT_EQ(s.time_limit, 0); }},
      {"FrameRate=0", [](const CaptureSettings& s) { EXPECT_DOUBLE_EQ(s.frame_rate, 1.0); }},
      {"FrameRate=junk", [](const CaptureSettings& s) { EXPECT_DOUBLE_EQ(s.frame_rate, 1.0); }},
      // The audio pin's format: only what its page offers, else the device's own.
      {"nAudioPinRate=12345", [](const CaptureSettings& s) { EXPECT_EQ(s.audio_format.rate, 0); }},
      {"nAudioPinRate=-8000", [](const CaptureSettings& s) { EXPECT_EQ(s.audio_format.rate, 0); }},
      {"nAudioPinRate=48000",
       [](const CaptureSettings& s) { EXPECT_EQ(s.audio_format.rate, 48000); }},
      {"nAudioPinChannels=3",
       [](const CaptureSettings& s) { EXPECT_EQ(s.audio_format.channels, 0); }},
      {"nAudioPinChannels=2",
       [](const CaptureSettings& s) { EXPECT_EQ(s.audio_format.channels, 2); }},
  };
  // The file holds a single key, so a result cannot come from another line. A frame rate of 0 or
  // of unreadable text gives 1.0 and not the 14.99 of a missing key, because a key that is present
  // goes through the interval conversion.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    c.check(LoadText(std::string("[KXCAP]\n") + c.line + "\n"));
  }
  // The audio pin's format falls back on the caller's defaults, not on the device's own.
  CaptureSettings with_format;
  // Differs from the zero format, so the cases can tell the caller's default from "the device's
  // own". In the last row the stored rate 0 is a valid choice and stays 0; only missing or
  // unlisted values become 22050 and 2.
  with_format.audio_format = {22050, 2};
  const struct {
    const char* text;
    halv::AudioPinFormat format;
  } format_cases[] = {
      {"[KXCAP]\n", {22050, 2}},
      {"[KXCAP]\nnAudioPinRate=12345\nnAudioPinChannels=9\n", {22050, 2}},
      {"[KXCAP]\nnAudioPinRate=0\nnAudioPinChannels=1\n", {0, 1}},
  };
  for (const auto& c : format_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LoadText(c.text, with_format).audio_format, c.format);
  }
  EXPECT_EQ(LoadCaptureSettings(dir_ / "none.ini", with_format).audio_format,
            with_format.audio_format);

  // Too long to be a name or id the station wrote: refused whole, never cut.
  CaptureSettings s = LoadText("[KXCAP]\nVCodec=" + long_name + "\nACodec=" + long_name +
                               "\nVideoDevice2=" + long_id + "\nAudioDevice2=" + long_id + "\n");
  EXPECT_EQ(s.video_codec, "QV Video Encoder");
  EXPECT_EQ(s.audio_codec, "GSM 6.10");
  EXPECT_EQ(s.video_device, "");
  EXPECT_EQ(s.audio_device, "");
  // The limits themselves are fine, also beyond the 259 bytes of a plain profile read.
  s = LoadText("[KXCAP]\nVCodec=" + std::string(128, 'c') +
               "\nVideoDevice2=" + std::string(1024, 'i') + "\n");
  EXPECT_EQ(s.video_codec, std::string(128, 'c'));
  EXPECT_EQ(s.video_device, std::string(1024, 'i'));
}

TEST_F(CaptureSettingsTest, SavesInItsFixedOrderAndReadsBack) {
  CaptureSettings s;
  s.video_device = "test:pattern";
  s.audio_device = "test:tone";
  s.video_quality = 70;
  s.frame_rate = 14.99;
  s.renderer_type = 1;
  s.audio_format = {22050, 2};
  // The key order is compared as well as the values. UseFrameRate, WantPreview and MasterStream
  // are expected in the file although this test sets nothing for them.
  ASSERT_TRUE(SaveCaptureSettings(ini_, s));
  const IniDocument doc = Saved();
  const std::vector<std::string> expected = {
      "VideoDevice2",  "AudioDevice2",     "FrameRate",    "UseFrameRate",   "CaptureAudio",
      "CaptureCC",     "WantPreview",      "MasterStream", "UseTimeLimit",   "TimeLimit",
      "VCodec",        "ACodec",           "nVQuality",    "fPlayLiveSound", "nVideoRenderingType",
      "nAudioPinRate", "nAudioPinChannels"};
  EXPECT_EQ(doc.KeyNames("KXCAP"), expected);
  EXPECT_EQ(doc.Find("KXCAP", "FrameRate"), "667111");
  EXPECT_EQ(doc.Find("KXCAP", "UseFrameRate"), "0");
  EXPECT_EQ(doc.Find("KXCAP", "WantPreview"), "1");
  EXPECT_EQ(doc.Find("KXCAP", "MasterStream"), "1");

  const CaptureSettings back = LoadCaptureSettings(ini_, {});
  EXPECT_EQ(back.video_device, "test:pattern");
  EXPECT_EQ(back.audio_device, "test:tone");
  EXPECT_EQ(back.video_quality, 70);
  EXPECT_EQ(back.renderer_type, 1);
  EXPECT_DOUBLE_EQ(back.frame_rate, 14.99);  // 667111 reads back as 14.99: no drift
  EXPECT_EQ(back.audio_format, (halv::AudioPinFormat{22050, 2}));
}

TEST_F(CaptureSettingsTest, EmptyAudioDeviceKeepsTheStoredOneAndOtherSections) {
  ASSERT_TRUE(WriteFileBytes(ini_,
                             "[Motion]\r\nnSensitivity=7\r\n[KXCAP]\r\nAudioDevice2=pulse:mic\r\n"
                             "nAudioPinRate=16000\r\n"));
  // The audio device is left empty, as after a session without a microphone. Device and format are
  // then skipped together: writing the default format would replace the stored 16000 with 0 while
  // the device it belongs to stayed in the file.
  CaptureSettings s;
  s.video_device = "test:pattern";
  ASSERT_TRUE(SaveCaptureSettings(ini_, s));
  const IniDocument doc = Saved();
  EXPECT_EQ(doc.Find("KXCAP", "AudioDevice2"), "pulse:mic");
  // The stored device's audio format stays with it.
  EXPECT_EQ(doc.Find("KXCAP", "nAudioPinRate"), "16000");
  EXPECT_EQ(doc.Find("KXCAP", "nAudioPinChannels"), std::nullopt);
  EXPECT_EQ(doc.Find("Motion", "nSensitivity"), "7");
  EXPECT_NE(ReadFileBytes(ini_).find("\r\n"), std::string::npos);
}

}  // namespace
