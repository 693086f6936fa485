// The capture manager's event-only recording on the real graph: the Test Pattern's ball stands
// still until the test moves it, the motion detector raises the alarm, and the event's clip is
// written, finished and indexed while the station goes on; nothing is written without an event.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "station/capture/gst/tests/capture_manager_record_gst_fixture.h"

namespace halv::testing_fakes {
namespace {

using namespace std::chrono_literals;
namespace ids = halv::ostravane;

class EventRecordGstTest : public RecordGstTest {
 protected:
  // Event-only recording with detection on, the ball standing still.
  void StartEventOnly() {
    SetMotion(false);
    ASSERT_NO_FATAL_FAILURE(Start());
    manager_->SetDetection(true);
    ASSERT_EQ(manager_->SetEventRecording(true), 1);
    ASSERT_TRUE(manager_->IsCapturing());
    ASSERT_TRUE(StepUntil([this] { return grabber_.Stamp().second != 0; }, 10s))
        << "no picture from the test pattern";
  }
  // The ball moves until the alarm reaches the main frame; the wall-clock seconds around it.
  void MoveUntilAlarm() {
    SetMotion(true);
    ASSERT_TRUE(StepUntil([this] { return Delivered(ids::WM_MOTION_ALARM); }, 20s))
        << "the moving ball raised no alarm";
    alarm_before_ = alarm_seconds_.front();
    alarm_after_ = std::time(nullptr);
  }
  // The ball stands still until the event's hold has passed and its end reached the main frame.
  void StillUntilAlarmEnd() {
    SetMotion(false);
    ASSERT_TRUE(StepUntil([this] { return Delivered(ids::WM_MOTION_ALARM_END); }, 30s))
        << "the event never ended";
  }
  // Steps until `count` clips are finished (none still under its provisional name).
  bool WaitFinished(size_t count) {
    return StepUntil(
        [&] {
          const auto files = ClipFiles();
          return files.size() == count &&
                 std::none_of(files.begin(), files.end(), [](const std::filesystem::path& p) {
                   return IsProvisionalClipName(p.filename().string());
                 });
        },
        10s);
  }
  void ExpectPlayable(const RecordedClip& clip) {
    const GstDecoded decoded = DecodeWithGst(clip.path);
    EXPECT_TRUE(decoded.ended) << decoded.error;
    EXPECT_EQ(decoded.video_decoders, std::vector<std::string>{"QV Video Decoder"});
    EXPECT_GT(decoded.pictures, 0);
    EXPECT_TRUE(decoded.sound) << "the sound stream";
    ExpectFfmpegDecodes(clip);
  }
  // The clip holds exactly one event, within the clip.
  static void ExpectOneEvent(const RecordedClip& clip) {
    SCOPED_TRACE(clip.path.string());
    EXPECT_EQ(clip.trailer.count, 1u);
    ASSERT_EQ(clip.trailer.events.Events().size(), 1u);
    const RecordEvent& event = clip.trailer.events.Events()[0];
    EXPECT_LE(event.start, event.end);
    EXPECT_LE(event.end, clip.trailer.end);
  }

  std::time_t alarm_before_ = 0;
  std::time_t alarm_after_ = 0;
};

// Still, moving, still: nothing is written before the alarm, then one clip from the alarm's
// second to the event's end, finished while the recording goes on.
TEST_F(EventRecordGstTest, OneEventGivesOneClipFromTheAlarm) {
  StartEventOnly();
  StepFor(2s);
  ASSERT_FALSE(Delivered(ids::WM_MOTION_ALARM)) << "the still picture raised an alarm";
  EXPECT_TRUE(ClipFiles().empty()) << "written before any alarm";

  MoveUntilAlarm();
  StepFor(2s);
  StillUntilAlarmEnd();
  EXPECT_TRUE(WaitFinished(1)) << "the clip is finished at the event's end";
  StepFor(1s);
  EXPECT_EQ(ClipFiles().size(), 1u) << "nothing written after the event";
  ASSERT_EQ(manager_->SetEventRecording(false), 1);
  EXPECT_TRUE(manager_->IsGraphRunning());

  const std::vector<RecordedClip> clips = Clips();
  ASSERT_EQ(clips.size(), 1u);
  const RecordedClip& clip = clips[0];
  EXPECT_GE(static_cast<std::time_t>(clip.trailer.start), alarm_before_);
  EXPECT_LE(static_cast<std::time_t>(clip.trailer.start), alarm_after_);
  ExpectOneEvent(clip);
  const std::vector<RecordDbEntry> index = SavedIndex();
  EXPECT_EQ(index.size(), 1u);
  ExpectNamedAndIndexed(clip, true, index);
  ExpectPlayable(clip);
}

// A record-file switch in the middle of an event: two consecutive clips, each holding the event.
TEST_F(EventRecordGstTest, AnEventAcrossASwitchIsInBothClips) {
  StartEventOnly();
  MoveUntilAlarm();
  StepFor(2s);
  manager_->SwitchRecordFile();
  StepFor(2s);
  StillUntilAlarmEnd();
  EXPECT_TRUE(WaitFinished(2));
  ASSERT_EQ(manager_->SetEventRecording(false), 1);

  const std::vector<RecordedClip> clips = Clips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[1].trailer.start, clips[0].trailer.end);
  const std::vector<RecordDbEntry> index = SavedIndex();
  EXPECT_EQ(index.size(), 2u);
  for (const RecordedClip& clip : clips) {
    ExpectOneEvent(clip);
    ExpectNamedAndIndexed(clip, true, index);
    ExpectPlayable(clip);
  }
}

// Event-only recording stopped before any event leaves neither a file nor an index entry.
TEST_F(EventRecordGstTest, StoppedWithoutAnEventLeavesNothing) {
  StartEventOnly();
  StepFor(3s);
  ASSERT_FALSE(Delivered(ids::WM_MOTION_ALARM)) << "the still picture raised an alarm";
  ASSERT_EQ(manager_->SetEventRecording(false), 1);
  EXPECT_FALSE(manager_->IsCapturing());
  EXPECT_TRUE(manager_->IsGraphRunning()) << "the preview is back";
  EXPECT_TRUE(ClipFiles().empty());
  EXPECT_TRUE(SavedIndex().empty());
}

}  // namespace
}  // namespace halv::testing_fakes
