// The device option entries on the real graph: the Test Pattern and the Test Tone offer their
// settings and formats, and a format picked in the capture format chooser comes back as the
// running graph's pictures.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "common/log_file.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/capture_manager.h"
#include "station/capture/gst/gst_device_source.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv::testing_fakes {
namespace {

using namespace std::chrono_literals;

// Only the built-in devices, so a camera on the machine changes nothing.
class BuiltInDevices : public IDeviceSource {
 public:
  std::vector<CaptureDevice> Devices(DeviceKind kind) override {
    return {kind == DeviceKind::kVideo ? TestPatternDevice() : TestToneDevice()};
  }
  void SetChangeCallback(ChangeCallback) override {}
  GstDeviceSource real;
};

class PickingUi : public IDeviceOptionsUi {
 public:
  void ShowPropertyPage(std::string_view, IDeviceProperties&) override {}
  std::optional<CaptureCaps> ChooseFormat(std::string_view, std::span<const CaptureCaps>,
                                          const std::optional<CaptureCaps>&) override {
    if (picks.empty()) return std::nullopt;
    auto pick = picks.front();
    picks.pop_front();
    return pick;
  }
  std::optional<size_t> ChooseInput(std::string_view, std::span<const std::string>,
                                    size_t) override {
    return std::nullopt;
  }
  std::deque<CaptureCaps> picks;
};

class CaptureManagerOptionsGstTest : public halv::testing::IsolatedEnvTest {};

TEST_F(CaptureManagerOptionsGstTest, APickedFormatComesBackAsTheRunningGraphsPictures) {
  CLogFile::Open(root_ / "Ostravane.Log");
  CallLog calls;
  FakeClock clock(0);
  FakeWindow window(calls, clock);
  BuiltInDevices devices;
  grabberCallback grabber;
  PickingUi ui;
  CaptureManagerPorts ports;
  ports.loop = std::make_unique<FakeTaskLoop>(calls, clock);
  ports.window = &window;
  ports.devices = &devices;
  ports.make_builder = [&devices](CCaptureGraphBuilderEx::Callbacks cb) {
    return CCaptureGraphBuilderEx::Create(
        [&devices](const CaptureDevice& d) { return devices.real.CreateElement(d); },
        std::move(cb));
  };
  ports.grabber = &grabber;
  ports.clock = &clock;
  ports.options_ui = &ui;
  auto m = std::make_unique<CCaptureManager>(std::move(ports));
  m->SetVideoSize({320, 240});
  m->SetSettingsPath(root_ / "halvorantis.ini");
  ASSERT_EQ(m->LoadSettings(), 1);
  ASSERT_TRUE(m->IsGraphRunning());

  std::vector<std::string> texts;
  for (const DeviceMenuItem& item : m->OptionMenuItems()) texts.push_back(item.text);
  // The Test Tone's format is chosen on the audio capture pin's page.
  EXPECT_EQ(texts, (std::vector<std::string>{"Audio Capture Filter...", "Video Capture Filter...",
                                             "Video Capture Pin...", "Audio Capture Pin..."}));

  grabber.AddConsumer();
  ui.picks = {{"video/x-raw", "I420", 640, 480, 30, 1}};
  EXPECT_TRUE(m->OnOptionsCommand(2));
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_EQ(m->VideoSize(), (FrameSize{640, 480}));
  ASSERT_TRUE(grabber.GetVideoFormat().has_value());
  EXPECT_EQ(grabber.GetVideoFormat()->header.biWidth, 640);
  // Pictures of the new size arrive (bounded wait).
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (grabber.Stamp().second == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(grabber.Stamp().second, 0u) << "no picture after the new format";
  grabber.RemoveConsumer();
  m.reset();
  CLogFile::Close();
}

}  // namespace
}  // namespace halv::testing_fakes

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
