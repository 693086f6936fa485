// The capture manager's test bench: a fake device list, a fake graph, a task loop on the virtual
// clock that records timers and keeps posted work, a window that records posts and boxes, a
// frame-feed link and web service that record their calls, and the real frame grabber and log
// file (in a temporary folder). Everything lands in one ordered call log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "platform/ini_file.h"
#include "station/capture/capture_manager.h"
#include "station/capture/tests/fake_capture_graph.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv::testing_fakes {

class FakeDevices : public IDeviceSource {
 public:
  std::vector<CaptureDevice> Devices(DeviceKind kind) override {
    return kind == DeviceKind::kVideo ? video : audio;
  }
  void SetChangeCallback(ChangeCallback callback) override { changed = std::move(callback); }
  bool MonitorFailed() const override { return monitor_failed; }

  bool monitor_failed = false;
  std::vector<CaptureDevice> video;
  std::vector<CaptureDevice> audio;
  ChangeCallback changed;
};

class RecordingLink : public IStreamLink {
 public:
  explicit RecordingLink(CallLog& log) : log_(log) {}
  bool OnServerMessage(uint32_t, WParam, LParam) override { return false; }
  void SetPassword(bool, const std::string&) override {}
  void StopFeed() override {
    feeding = false;
    log_.push_back("Link.StopFeed");
  }
  bool IsFeeding() const override { return feeding; }
  void ConfigureServer(int, int, bool) override {}
  void SendEnabled(bool) override {}
  void SendStartListening() override {}
  void SendStopListening() override {}
  void SendMotionStart() override {}
  void SendMotionEnd() override {}

  int SetVideoFormat(const VideoFormat& format) override {
    log_.push_back("Link.SetVideoFormat " + std::to_string(format.header.biWidth) + "x" +
                   std::to_string(format.header.biHeight));
    if (on_format) on_format();
    return 1;
  }
  void StartFeed() override {
    feeding = true;
    log_.push_back("Link.StartFeed");
  }
  FeedBuffer FrameBuffer(size_t length) override {
    if (!keeps_frames) return {};
    if (buffer.size() != length) buffer.assign(length, 0);
    return {buffer, &stamp.second, &stamp.sequence};
  }
  int PublishFrame() override {
    ++published;
    return 1;
  }

  bool feeding = false;
  bool keeps_frames = true;
  std::vector<uint8_t> buffer;
  FrameStamp stamp;
  int published = 0;
  std::function<void()> on_format;  // runs when the format arrives

 private:
  CallLog& log_;
};

class RecordingWeb : public IWebServer {
 public:
  explicit RecordingWeb(CallLog& log) : log_(log) {}
  void Configure(const std::filesystem::path&, int, int, int) override {}
  bool Start() override {
    enabled = true;
    log_.push_back("Web.Start");
    return true;
  }
  void Stop() override {
    enabled = false;
    log_.push_back("Web.Stop");
  }
  bool IsServiceEnabled() const override { return enabled; }
  void SetPassword(const std::string&) override {}
  void StartSnapshots() override {}
  bool IsPictureWriterRunning() const override { return false; }
  void CheckIdle() override {}

  bool enabled = false;

 private:
  CallLog& log_;
};

class RecordingVideo : public IVideoWindow {
 public:
  explicit RecordingVideo(CallLog& log) : log_(log) {}
  void ShowFrame(int width, int height, int, std::span<const uint8_t>) override {
    ++frames;
    last_width = width;
    last_height = height;
  }
  void ClearFrame() override { log_.push_back("Video.Clear"); }
  void SetFullScreen(bool on) override {
    full_screen = on;
    log_.push_back(on ? "Video.FullScreen 1" : "Video.FullScreen 0");
  }
  bool IsFullScreen() const override { return full_screen; }

  int frames = 0;
  int last_width = 0;
  int last_height = 0;
  bool full_screen = false;

 private:
  CallLog& log_;
};

inline CaptureCaps Raw(const char* format, int width, int height) {
  return {"video/x-raw", format, width, height, 30, 1};
}
inline CaptureCaps Jpeg(int width, int height) { return {"image/jpeg", "", width, height, 30, 1}; }

inline CaptureDevice Camera(const std::string& id,
                            std::vector<CaptureCaps> caps = {Raw("I420", 320, 240)}) {
  return {DeviceKind::kVideo, "Camera " + id, id, std::move(caps)};
}
inline CaptureDevice Microphone(const std::string& id) {
  return {DeviceKind::kAudio, "Microphone " + id, id, {}};
}

class CaptureManagerTest : public halv::testing::IsolatedEnvTest {
 protected:
  CaptureManagerTest()
      : clock_(1700000000),
        window_(calls_, clock_),
        grabber_(
            grabberCallback::Options{[this] { return wall_; }, std::chrono::milliseconds(20), {}}),
        link_(calls_),
        web_(calls_),
        video_(calls_) {
    state_.log = &calls_;
    ini_ = root_ / "halvorantis.ini";
    log_path_ = root_ / "Ostravane.Log";
    CLogFile::Open(log_path_);
    CLogFile::Enable(true);
    devices_.video = {Camera("v4l2:cam1"), Camera("test:pattern")};
    devices_.audio = {Microphone("pulse:mic1"), Microphone("test:tone")};
  }
  ~CaptureManagerTest() override { CLogFile::Close(); }

  // Each set of ports has a loop of its own (the manager owns it); loop_ is the latest.
  CaptureManagerPorts Ports() {
    CaptureManagerPorts p;
    auto loop = std::make_unique<FakeTaskLoop>(calls_, clock_);
    loop_ = loop.get();
    p.loop = std::move(loop);
    p.window = &window_;
    p.devices = &devices_;
    p.make_builder = [this](CCaptureGraphBuilderEx::Callbacks cb) {
      return MakeFakeGraph(state_, std::move(cb));
    };
    p.grabber = &grabber_;
    p.stream_link = &link_;
    p.web = &web_;
    p.video = &video_;
    p.clock = &clock_;
    return p;
  }

  // A manager set up as the main frame does, before LoadSettings.
  std::unique_ptr<CCaptureManager> MakeManager(CaptureManagerPorts ports) {
    auto m = std::make_unique<CCaptureManager>(std::move(ports));
    m->SetVideoSize({320, 240});
    m->SetSettingsPath(ini_);
    m->InitMotionDetector(ini_);
    m->SetRecordAudio(true);
    return m;
  }
  std::unique_ptr<CCaptureManager> MakeManager() { return MakeManager(Ports()); }

  // Started with the stored devices; the call log starts empty afterwards.
  std::unique_ptr<CCaptureManager> Started() {
    auto m = MakeManager();
    EXPECT_EQ(m->LoadSettings(), 1);
    calls_.clear();
    window_.posted.clear();
    return m;
  }

  std::string LogText() const { return halv::testing::ReadFileBytes(log_path_); }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  std::string Ini(const char* key) const {
    return ini::GetPrivateProfileString("KXCAP", key, "<none>", ini_);
  }

  int CountCalls(const std::string& line) const {
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), line));
  }
  bool Called(const std::string& line) const { return CountCalls(line) > 0; }
  // Index of the first call equal to `line`, or -1.
  int IndexOf(const std::string& line) const {
    const auto it = std::find(calls_.begin(), calls_.end(), line);
    return it == calls_.end() ? -1 : static_cast<int>(it - calls_.begin());
  }

  std::vector<Posted> PostedOf(uint32_t msg) const {
    std::vector<Posted> out;
    for (const Posted& p : window_.posted) {
      if (p.msg == msg) out.push_back(p);
    }
    return out;
  }
  // The motion messages posted, in order, as "START", "ALARM" ...
  std::vector<std::string> MotionPosts() const {
    std::vector<std::string> out;
    for (const Posted& p : window_.posted) {
      switch (p.msg) {
        case ostravane::WM_MOTION_START:
          out.push_back("START");
          break;
        case ostravane::WM_MOTION_PAUSE:
          out.push_back(p.wParam == 1 ? "PAUSE1" : "PAUSE0");
          break;
        case ostravane::WM_MOTION_STOP:
          out.push_back("STOP");
          break;
        case ostravane::WM_MOTION_ALARM:
          out.push_back("ALARM");
          break;
        case ostravane::WM_MOTION_ALARM_END:
          out.push_back("ALARM_END");
          break;
        default:
          break;
      }
    }
    return out;
  }

  // One frame of the current grabber format filled with `value`, pushed as the streaming thread
  // would, in wall-clock second `wall_`.
  void PushFrame(uint8_t value) {
    const auto format = grabber_.GetVideoFormat();
    ASSERT_TRUE(format.has_value());
    std::vector<uint8_t> frame(format->header.biSizeImage, value);
    ASSERT_TRUE(state_.callbacks.on_grabber_sample);
    state_.callbacks.on_grabber_sample(frame);
  }
  // 200 ms pass on the latest manager's loop: one step of the motion timer while it runs.
  void Tick() { loop_->Advance(200); }
  // A dark frame as the reference, then a bright one: motion, in two timer steps.
  void DarkThenBright() {
    PushFrame(16);
    Tick();
    PushFrame(235);
    Tick();
  }
  // The graph reports from its streaming thread; the latest manager's loop runs what it queued.
  void GraphReports() {
    ASSERT_TRUE(state_.callbacks.on_graph_event);
    state_.callbacks.on_graph_event();
    loop_->RunPosted();
  }

  CallLog calls_;
  FakeClock clock_;
  std::time_t wall_ = 1700000000;
  FakeWindow window_;
  FakeTaskLoop* loop_ = nullptr;
  FakeDevices devices_;
  FakeGraphState state_;
  grabberCallback grabber_;
  RecordingLink link_;
  RecordingWeb web_;
  RecordingVideo video_;
  std::filesystem::path ini_;
  std::filesystem::path log_path_;
};

}  // namespace halv::testing_fakes
