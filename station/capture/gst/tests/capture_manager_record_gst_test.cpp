// The capture manager's continuous recording on the real graph: clips switched while recording
// follow each other without a gap, each named, indexed, carrying its trailer and playable with
// the suite's decoder; the compressor choice and the quality setting reach the graph.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "station/capture/gst/tests/capture_manager_record_gst_fixture.h"

namespace halv::testing_fakes {
namespace {

using namespace std::chrono_literals;

TEST_F(RecordGstTest, ContinuousRecordingSwitchedTwiceGivesThreeConsecutivePlayableClips) {
  SetCaptureKey("VCodec", "QV Video Encoder");
  SetCaptureKey("ACodec", "GSM 6.10");
  Start();
  ASSERT_EQ(manager_->SetContinuousRecording(true), 1);
  ASSERT_TRUE(manager_->IsCapturing());
  EXPECT_TRUE(window_.HasTimer(ostravane::ID_TIMER_RECORD_SWITCH))
      << "the main frame's timer switches the record file";
  // The switch timer's steps, a few seconds apart.
  StepFor(3s);
  manager_->SwitchRecordFile();
  StepFor(3s);
  manager_->SwitchRecordFile();
  StepFor(3s);
  ASSERT_EQ(manager_->SetContinuousRecording(false), 1);
  EXPECT_FALSE(manager_->IsCapturing());
  EXPECT_TRUE(manager_->IsGraphRunning()) << "the preview is back";

  const std::vector<RecordedClip> clips = Clips();
  ASSERT_EQ(clips.size(), 3u);
  const std::vector<RecordDbEntry> index = SavedIndex();
  EXPECT_EQ(index.size(), 3u);
  for (size_t i = 0; i < clips.size(); ++i) {
    const RecordedClip& clip = clips[i];
    SCOPED_TRACE(clip.path.string());
    ExpectNamedAndIndexed(clip, false, index);
    EXPECT_EQ(clip.trailer.count, 0u);
    if (i > 0) {
      // Each clip begins at the second the one before it ended: by the trailers and by the names.
      EXPECT_EQ(clip.trailer.start, clips[i - 1].trailer.end);
      const auto name = ParseClipName(clip.path.filename().string());
      const auto previous = ParseClipName(clips[i - 1].path.filename().string());
      ASSERT_TRUE(name && previous);
      EXPECT_EQ(name->start_seconds, previous->end_seconds);
    }

    const GstDecoded decoded = DecodeWithGst(clip.path);
    EXPECT_TRUE(decoded.ended) << decoded.error;
    EXPECT_EQ(decoded.video_decoders, std::vector<std::string>{"QV Video Decoder"});
    EXPECT_TRUE(decoded.sound) << "the sound stream";  // decoded by ffmpeg below
    // As many pictures as the clip's seconds say, within a second's pictures: its times are whole
    // seconds.
    const int seconds = static_cast<int>(clip.trailer.end - clip.trailer.start);
    EXPECT_NEAR(decoded.pictures, seconds * kPicturesPerSecond, kPicturesPerSecond)
        << seconds << " s";
    ExpectFfmpegDecodes(clip);
  }
}

// A compressor the settings name that is not installed: the recording does not start, says why
// in the log and to the user, and the live picture goes on; nothing is recorded.
TEST_F(RecordGstTest, AMissingVideoCompressorLeavesThePreviewAndNoClip) {
  SetCaptureKey("VCodec", "No Such Video Encoder");
  Start();
  for (const bool event_only : {false, true}) {
    SCOPED_TRACE(event_only ? "event-only" : "continuous");
    calls_.clear();
    const int result =
        event_only ? manager_->SetEventRecording(true) : manager_->SetContinuousRecording(true);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(manager_->IsCapturing());
    EXPECT_TRUE(manager_->IsGraphRunning()) << "the preview is back";
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "MessageBoxId 61304"), 1);
    EXPECT_FALSE(Find("Video Compressor")) << "no recording branch is left in the graph";
    const int shown = video_.Frames();
    EXPECT_TRUE(StepUntil([&] { return video_.Frames() > shown + 10; }, 10s))
        << "the live picture goes on";
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Error: Cannot open video compressor!"), std::string::npos) << log;
  EXPECT_TRUE(ClipFiles().empty());
  EXPECT_TRUE(SavedIndex().empty());
}

// nVQuality reaches the "QV Video Encoder": the element's quality reads back as the encoder's
// own mapping of the setting (quality 50 is the encoder's default, 10 and 100 are not).
TEST_F(RecordGstTest, TheStoredQualityReachesTheEncoder) {
  for (const int quality : {10, 50, 100}) {
    SCOPED_TRACE("nVQuality " + std::to_string(quality));
    SetCaptureKey("nVQuality", std::to_string(quality));
    manager_.reset();
    Start();
    ASSERT_EQ(manager_->SetContinuousRecording(true), 1);
    const gst::ElementPtr encoder = Find("Video Compressor");
    ASSERT_TRUE(encoder);
    EXPECT_STREQ(gst_element_factory_get_metadata(gst_element_get_factory(encoder.get()),
                                                  GST_ELEMENT_METADATA_LONGNAME),
                 "QV Video Encoder");
    double read_back = -1;
    g_object_get(encoder.get(), "quality", &read_back, nullptr);
    const double mapped = codec::QualityFromQuantizer(codec::QuantizerFromQuality(quality * 0.01));
    EXPECT_EQ(std::trunc(read_back * 100), std::trunc(mapped * 100));
    ASSERT_EQ(manager_->SetContinuousRecording(false), 1);
  }
}

}  // namespace
}  // namespace halv::testing_fakes
