// Motion detection from end to end on the built-in Test Pattern device: the real device source,
// the real GStreamer graph, the real grabber and detector, with the main frame's window replaced
// by one that records what is posted to it, and the capture side's loop by one the test runs. The
// moving ball raises an alarm; a mask blanking the whole picture raises none; a picture that stops
// moving ends the alarm after the hold.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/capture_manager.h"
#include "station/capture/frame_grabber.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/mask_file.h"
#include "station/core/station_ids.h"
#include "station/ui/station_services.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace ids = ostravane;

// A post to the main frame, with the time the frame would have taken it and the number of motion
// timer steps run by then.
struct TimedPost {
  uint32_t msg;
  Clock::time_point at;
  int steps;
};

class StationMotionTest : public testing::IsolatedEnvTest {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  StationMotionTest() {
    settings_ = root_ / "halvorantis.Ini";
    // The test devices, whatever cameras this machine has.
    ini::WritePrivateProfileString("KXCAP", "VideoDevice2", kTestPatternId, settings_);
    ini::WritePrivateProfileString("KXCAP", "AudioDevice2", kTestToneId, settings_);

    CaptureManagerPorts ports;
    auto loop = std::make_unique<testing_fakes::FakeTaskLoop>(calls_, loop_clock_);
    loop_ = loop.get();
    ports.loop = std::move(loop);
    ports.window = &window_;
    ports.devices = &devices_;
    ports.make_builder = [this](CCaptureGraphBuilderEx::Callbacks callbacks) {
      return CCaptureGraphBuilderEx::Create(
          [this](const CaptureDevice& device) {
            GstElement* element = devices_.CreateElement(device);
            // The test pattern's source is kept, so the test can stop the ball.
            if (element != nullptr && device.id == kTestPatternId) {
              std::lock_guard lock(source_mutex_);
              if (pattern_ != nullptr) gst_object_unref(pattern_);
              pattern_ = GST_ELEMENT(gst_object_ref(element));
            }
            return element;
          },
          std::move(callbacks));
    };
    ports.grabber = &grabber_;
    ports.clock = &clock_;
    manager_ = std::make_unique<CCaptureManager>(std::move(ports));
    manager_->SetSettingsPath(settings_);
    manager_->SetVideoSize({320, 240});
    manager_->InitMotionDetector(settings_);
  }

  ~StationMotionTest() override {
    manager_->SaveSettings();
    manager_->ReleaseDevices();
    manager_.reset();
    if (pattern_ != nullptr) gst_object_unref(pattern_);
  }

  // Runs the capture side's loop for `span` in real time: the motion timer's tick every 200 ms
  // while it is set, and the graph's reports. Posts to the frame are kept with their time.
  void RunFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    auto next_tick = Clock::now();
    while (Clock::now() < end) {
      if (loop_->HasTimer(ids::ID_TIMER_MOTION) && Clock::now() >= next_tick) {
        loop_->FireTimer(ids::ID_TIMER_MOTION);
        ++steps_;
        next_tick += 200ms;
      }
      loop_->RunPosted();
      const auto now = Clock::now();
      for (const testing_fakes::Posted& post : window_.TakePosted()) {
        posts_.push_back({post.msg, now, steps_});
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  std::optional<Clock::time_point> FirstPost(uint32_t msg) const {
    const TimedPost* post = First(msg);
    return post != nullptr ? std::optional(post->at) : std::nullopt;
  }
  const TimedPost* First(uint32_t msg) const {
    for (const TimedPost& post : posts_)
      if (post.msg == msg) return &post;
    return nullptr;
  }
  bool AnyBoxShown() const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const std::string& call) { return call.rfind("MessageBox", 0) == 0; });
  }

  void StartOnTheTestPattern() {
    ASSERT_EQ(manager_->LoadSettings(), 1);
    ASSERT_TRUE(manager_->IsGraphRunning()) << "the preview of the test pattern runs";
    ASSERT_TRUE(manager_->VideoDevice().has_value());
    EXPECT_EQ(manager_->VideoDevice()->id, kTestPatternId);
    ASSERT_TRUE(grabber_.GetVideoFormat().has_value());
  }

  std::filesystem::path settings_;
  testing_fakes::CallLog calls_;
  testing_fakes::FakeClock loop_clock_{0};  // the loop's timers are run by hand in real time
  testing_fakes::FakeWindow window_{calls_, loop_clock_};
  testing_fakes::FakeTaskLoop* loop_ = nullptr;
  GstDeviceSource devices_;
  grabberCallback grabber_;
  SystemClock clock_;
  std::unique_ptr<CCaptureManager> manager_;
  std::mutex source_mutex_;
  GstElement* pattern_ = nullptr;
  std::vector<TimedPost> posts_;
  int steps_ = 0;
};

TEST_F(StationMotionTest, TheMovingBallRaisesAnAlarmWithinTwoSeconds) {
  StartOnTheTestPattern();
  manager_->SetDetection(true);
  ASSERT_TRUE(manager_->IsDetecting());
  RunFor(3s);
  const auto start = FirstPost(ids::WM_MOTION_START);
  const TimedPost* alarm = First(ids::WM_MOTION_ALARM);
  ASSERT_TRUE(start.has_value()) << "no motion event";
  ASSERT_NE(alarm, nullptr) << "no alarm";
  // 2 s of the loop's time, counted in its 200 ms steps: a loaded machine may run them late.
  EXPECT_LE(alarm->steps, 10) << "no alarm within 2 s";
  EXPECT_FALSE(FirstPost(ids::WM_MOTION_ALARM_END).has_value()) << "the ball keeps moving";
  EXPECT_FALSE(AnyBoxShown());
}

TEST_F(StationMotionTest, AMaskBlankingThePictureRaisesNoAlarm) {
  StartOnTheTestPattern();
  const VideoFormat format = *grabber_.GetVideoFormat();
  ASSERT_EQ(manager_->MotionDetector().SetMask(
                MakeMotionMask(format.header.biWidth, std::abs(format.header.biHeight), 0)),
            1);
  manager_->SetDetection(true);
  ASSERT_TRUE(manager_->IsDetecting());
  RunFor(4s);
  EXPECT_FALSE(FirstPost(ids::WM_MOTION_START).has_value());
  EXPECT_FALSE(FirstPost(ids::WM_MOTION_ALARM).has_value());
}

TEST_F(StationMotionTest, TheAlarmEndsAboutFiveSecondsAfterTheBallStops) {
  StartOnTheTestPattern();
  manager_->SetDetection(true);
  RunFor(2500ms);
  ASSERT_TRUE(FirstPost(ids::WM_MOTION_ALARM).has_value()) << "no alarm to end";

  {
    std::lock_guard lock(source_mutex_);
    ASSERT_NE(pattern_, nullptr);
    // A still picture from here on: no more motion.
    g_object_set(pattern_, "motion", FALSE, nullptr);
  }
  const auto still = Clock::now();
  RunFor(8s);
  const auto end = FirstPost(ids::WM_MOTION_ALARM_END);
  ASSERT_TRUE(end.has_value()) << "the alarm did not end";
  EXPECT_GE(*end - still, 4s);
  EXPECT_LE(*end - still, 7s);
  // The event ends with it: STOP right before ALARM_END, both for a real (not short) event.
  const auto stop = FirstPost(ids::WM_MOTION_STOP);
  ASSERT_TRUE(stop.has_value());
  EXPECT_LE(*stop, *end);
}

}  // namespace
}  // namespace halv
