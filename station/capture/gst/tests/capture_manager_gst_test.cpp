// The capture manager on the real pieces: the system's device list with the built-in test devices,
// the GStreamer graph, the frame grabber and the motion detector, as the station runs them on a
// machine without a camera.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log_file.h"
#include "platform/ini_file.h"
#include "station/capture/capture_manager.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/mask_file.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;
using namespace std::chrono_literals;

class CountingVideo : public IVideoWindow {
 public:
  void ShowFrame(int width, int, int, std::span<const uint8_t>) override {
    std::lock_guard lock(mutex_);
    ++frames_;
    width_ = width;
  }
  void ClearFrame() override {}
  void SetFullScreen(bool) override {}
  bool IsFullScreen() const override { return false; }
  int Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  int frames_ = 0;
  int width_ = 0;
};

class SteadyClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::now();
  }
  std::tm LocalTime() const override { return {}; }
};

class CaptureManagerGstTest : public halv::testing::IsolatedEnvTest {
 protected:
  CaptureManagerGstTest() : clock_(0), window_(calls_, clock_) {
    ini_ = root_ / "halvorantis.ini";
    CLogFile::Open(root_ / "Ostravane.Log");
    CLogFile::Enable(true);
    CaptureManagerPorts ports;
    ports.loop = NewLoop();
    ports.window = &window_;
    ports.devices = &devices_;
    ports.make_builder = [this](CCaptureGraphBuilderEx::Callbacks cb) {
      return CCaptureGraphBuilderEx::Create(
          [this](const CaptureDevice& d) { return devices_.CreateElement(d); }, std::move(cb));
    };
    ports.grabber = &grabber_;
    ports.video = &video_;
    ports.clock = &steady_;
    manager_ = std::make_unique<CCaptureManager>(std::move(ports));
    manager_->SetVideoSize({320, 240});
    manager_->SetSettingsPath(ini_);
    manager_->InitMotionDetector(ini_);
  }
  ~CaptureManagerGstTest() override {
    manager_.reset();
    CLogFile::Close();
  }

  // A loop for the next manager, which owns it; loop_ is the latest.
  std::unique_ptr<FakeTaskLoop> NewLoop() {
    auto loop = std::make_unique<FakeTaskLoop>(calls_, clock_);
    loop_ = loop.get();
    return loop;
  }

  // Waits (bounded) until `done` holds, doing the loop's work every 200 ms as the real loop does:
  // the motion timer's step while it runs, and the graph's reports the streaming threads queued.
  // `steps`, when given, counts the steps run.
  template <typename Pred>
  bool RunTimersUntil(Pred done, std::chrono::milliseconds limit, int* steps = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      loop_->FireTimer(ids::ID_TIMER_MOTION);
      loop_->RunPosted();
      if (steps != nullptr) ++*steps;
      if (done()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return done();
  }
  bool WaitForFirstFrame() {
    return RunTimersUntil([this] { return grabber_.Stamp().second != 0; }, 10s);
  }

  CallLog calls_;
  FakeClock clock_;
  SteadyClock steady_;
  FakeWindow window_;
  FakeTaskLoop* loop_ = nullptr;
  GstDeviceSource devices_;
  grabberCallback grabber_;
  CountingVideo video_;
  std::filesystem::path ini_;
  std::unique_ptr<CCaptureManager> manager_;
};

TEST_F(CaptureManagerGstTest, WithoutACameraTheTestPatternIsShownAndRaisesAnAlarmWithinTwoSeconds) {
  if (!devices_.Devices(DeviceKind::kVideo).empty() &&
      devices_.Devices(DeviceKind::kVideo).front().id != kTestPatternId) {
    GTEST_SKIP() << "a camera is attached; the stored choice would pick it";
  }
  ASSERT_EQ(manager_->LoadSettings(), 1);
  ASSERT_TRUE(manager_->IsGraphRunning());
  EXPECT_EQ(manager_->VideoDevice()->id, kTestPatternId);
  EXPECT_TRUE(window_.HasPosted(ids::WM_DEVICE_STATE));

  manager_->SetDetection(true);
  ASSERT_TRUE(manager_->IsDetecting());
  ASSERT_TRUE(WaitForFirstFrame()) << "no frame from the test pattern";
  // Within 2 s of the real loop's time: counted in its 200 ms steps, which a loaded machine may
  // run late (the wall-clock limit only bounds the test).
  int steps = 0;
  EXPECT_TRUE(
      RunTimersUntil([this] { return window_.HasPosted(ids::WM_MOTION_ALARM); }, 20s, &steps))
      << "the moving ball raised no alarm";
  EXPECT_LE(steps, 10) << "the moving ball raised no alarm within 2 s";
  EXPECT_GT(video_.Frames(), 0) << "the picture reaches the video window";

  manager_->SaveSettings();
  EXPECT_EQ(ini::GetPrivateProfileString("KXCAP", "VideoDevice2", "", ini_), kTestPatternId);
}

TEST_F(CaptureManagerGstTest, AMaskBlankingTheWholePictureRaisesNoAlarm) {
  ASSERT_EQ(manager_->LoadSettings(), 1);
  ASSERT_TRUE(manager_->IsGraphRunning());
  const auto format = grabber_.GetVideoFormat();
  ASSERT_TRUE(format.has_value());
  ASSERT_EQ(manager_->MotionDetector().SetMask(
                MakeMotionMask(format->header.biWidth, format->header.biHeight, 0)),
            1);
  manager_->SetDetection(true);
  ASSERT_TRUE(WaitForFirstFrame());
  EXPECT_FALSE(RunTimersUntil([this] { return window_.HasPosted(ids::WM_MOTION_START); }, 1500ms));
}

// A camera that delivers a second of pictures and then stops, as one does when it is pulled out.
class StoppingCamera : public IDeviceSource {
 public:
  std::vector<CaptureDevice> Devices(DeviceKind kind) override {
    if (kind == DeviceKind::kAudio || !present) return {};
    return {Device()};
  }
  void SetChangeCallback(ChangeCallback) override {}
  static CaptureDevice Device() {
    return {DeviceKind::kVideo,
            "Short Camera",
            "v4l2:short",
            {{"video/x-raw", "I420", 320, 240, 30, 1}}};
  }
  static GstElement* Create(const CaptureDevice&) {
    GstElement* e = gst_element_factory_make("videotestsrc", nullptr);
    if (e != nullptr) g_object_set(e, "is-live", TRUE, "num-buffers", 30, nullptr);
    return e;
  }
  bool present = true;
};

TEST_F(CaptureManagerGstTest, ACameraThatStopsLeavesTheStationRunningAndComesBack) {
  StoppingCamera camera;
  CaptureManagerPorts ports;
  ports.loop = NewLoop();
  ports.window = &window_;
  ports.devices = &camera;
  ports.make_builder = [](CCaptureGraphBuilderEx::Callbacks cb) {
    return CCaptureGraphBuilderEx::Create(&StoppingCamera::Create, std::move(cb));
  };
  ports.grabber = &grabber_;
  ports.video = &video_;
  ports.clock = &steady_;
  manager_ = std::make_unique<CCaptureManager>(std::move(ports));
  manager_->SetSettingsPath(ini_);
  manager_->InitMotionDetector(ini_);
  ASSERT_EQ(manager_->LoadSettings(), 1);
  manager_->SetDetection(true);

  // The capture side takes the graph's reports on its loop.
  const auto notified = [this] { return manager_->IsVideoDeviceLost(); };
  ASSERT_TRUE(RunTimersUntil(notified, 10s)) << "the stopped camera was not noticed";
  EXPECT_FALSE(manager_->IsGraphRunning());
  EXPECT_FALSE(manager_->IsDetecting());
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "MessageBoxId 61420"), 1);

  camera.present = false;
  manager_->MarkDeviceMenusStale();
  EXPECT_TRUE(manager_->IsVideoDeviceLost());
  camera.present = true;
  manager_->MarkDeviceMenusStale();
  EXPECT_FALSE(manager_->IsVideoDeviceLost());
  EXPECT_TRUE(manager_->IsGraphRunning());
  EXPECT_TRUE(manager_->IsDetecting());
  const int frames = video_.Frames();
  EXPECT_TRUE(RunTimersUntil([&] { return video_.Frames() > frames; }, 5s)) << "no picture again";
  manager_.reset();  // before the camera it is wired to
}

}  // namespace
}  // namespace halv::testing_fakes
