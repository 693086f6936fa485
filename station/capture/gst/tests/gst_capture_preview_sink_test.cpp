// The picture branch's sink on the real graph without a display: the widget by default, and each
// way an X11 sink falls back to it (no native window, a sink that cannot start, a sink that failed
// while it ran) with one warning per build, pictures still reaching the widget and the grabber.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/gst/preview_sink_choice.h"
#include "station/capture/gst/tests/test_pattern_preview.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

// A window as the graph sees it: a native area (or the reason there is none) and the mode told.
class FakeWindow : public IVideoWindow {
 public:
  explicit FakeWindow(NativeVideoTarget target) : target_(std::move(target)) {}
  void ShowFrame(int, int, int, std::span<const uint8_t>) override { ++frames; }
  void ClearFrame() override {}
  void SetFullScreen(bool) override {}
  bool IsFullScreen() const override { return false; }
  NativeVideoTarget NativeHandle() override {
    ++handle_asks;
    return target_;
  }
  void SetRenderMode(VideoRenderMode m) override {
    mode = m;
    ++mode_calls;
  }
  VideoRenderMode RenderMode() const override { return mode; }

  std::atomic<int> frames{0};
  int handle_asks = 0;
  int mode_calls = 0;
  VideoRenderMode mode = VideoRenderMode::kNativeSink;  // so that the graph must say

 private:
  NativeVideoTarget target_;
};

class PreviewSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetOverlayFailures();
    saved_display_ = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");  // no X server: a sink that needs one cannot start
  }
  void TearDown() override {
    if (graph_) {
      graph_->Stop();
      graph_->Release();
    }
    if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
    ForgetOverlayFailures();
  }

  // Builds and runs the preview of the test pattern for `type`, the pictures going to `window`.
  void Start(int type, FakeWindow* window) {
    CCaptureGraphBuilderEx::Callbacks callbacks;
    callbacks.on_grabber_sample = [this](std::span<const uint8_t>) { ++grabbed_; };
    callbacks.on_preview_frame = [window](int w, int h, int s, std::span<const uint8_t> p) {
      if (window != nullptr) window->ShowFrame(w, h, s, p);
    };
    PreviewPlan plan;
    plan.renderer_type = type;
    plan.window = window;
    testing::StartTestPatternPreview(devices_, std::move(callbacks), plan, graph_);
  }

  // The warnings of the picture branch since the last call.
  std::vector<std::string> RendererWarnings() {
    std::vector<std::string> texts;
    for (const GraphEvent& e : graph_->TakeEvents()) {
      if (e.kind == GraphEvent::Kind::kWarning && e.element == "Video Renderer(1)")
        texts.push_back(e.text);
    }
    return texts;
  }

  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  GstDeviceSource devices_;
  std::unique_ptr<CCaptureGraphBuilderEx> graph_;
  std::atomic<int> grabbed_{0};
  std::string saved_display_;
};

TEST_F(PreviewSinkTest, DefaultTypeDrawsWithTheWidgetWithoutAskingForAWindow) {
  FakeWindow window({0x123, {}});
  Start(0, &window);
  EXPECT_EQ(window.mode, VideoRenderMode::kWidget);
  EXPECT_EQ(window.handle_asks, 0);
  EXPECT_TRUE(RendererWarnings().empty());
  EXPECT_TRUE(WaitFor([&] { return window.frames > 2 && grabbed_ > 2; }));
}

TEST_F(PreviewSinkTest, EachFallbackWarnsOnceAndThePictureGoesToTheWidget) {
  struct Case {
    const char* what;
    int type;
    NativeVideoTarget target;
    const char* failed_before;  // remembered failure of ximagesink
    std::string expected;       // the warning's text starts with it
  };
  const std::vector<Case> cases{
      {"not X11",
       1,
       {0, "the display is not X11 (platform offscreen)"},
       nullptr,
       "ximagesink cannot run here: the display is not X11 (platform offscreen); the picture is "
       "drawn by the station itself"},
      // A window id but no X server: the sink cannot open its display (as xvimagesink cannot
      // start where the server lacks Xv).
      {"sink cannot start",
       1,
       {0x400001, {}},
       nullptr,
       "ximagesink cannot run here: it does not start on this display"},
      {"xv cannot start",
       2,
       {0x400001, {}},
       nullptr,
       "xvimagesink cannot run here: it does not start on this display"},
      {"failed while running before",
       1,
       {0x400001, {}},
       "Output window was closed",
       "ximagesink cannot run here: it failed earlier (Output window was closed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetOverlayFailures();
    if (c.failed_before != nullptr) RememberOverlayFailure("ximagesink", c.failed_before);
    FakeWindow window(c.target);
    grabbed_ = 0;
    Start(c.type, &window);
    if (HasFatalFailure()) return;
    const auto warnings = RendererWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(c.expected, 0), 0u) << warnings[0];
    EXPECT_EQ(window.mode, VideoRenderMode::kWidget);
    EXPECT_TRUE(WaitFor([&] { return window.frames > 2 && grabbed_ > 2; }));
    // The failed sink's complaints stayed out of the pipeline's reports.
    for (const GraphEvent& e : graph_->TakeEvents())
      EXPECT_NE(e.kind, GraphEvent::Kind::kError) << e.element << ": " << e.text;
    graph_->Stop();
    graph_->Release();
    graph_.reset();
  }
}

TEST_F(PreviewSinkTest, WithoutAWindowTheTypeFallsBackAndThePreviewStillRuns) {
  Start(3, nullptr);
  const auto warnings = RendererWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("glimagesink cannot run here: no window to draw in"),
            std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return grabbed_ > 2; }));
}

TEST_F(PreviewSinkTest, EveryBuildWarnsAgainAfterABreak) {
  FakeWindow window({0, "offscreen"});
  Start(2, &window);
  if (HasFatalFailure()) return;
  EXPECT_EQ(RendererWarnings().size(), 1u);
  graph_->Stop();
  graph_->Break();
  PreviewPlan plan;
  plan.renderer_type = 2;
  plan.window = &window;
  ASSERT_EQ(graph_->RenderPreview(plan), GraphResult::kOk);
  EXPECT_EQ(RendererWarnings().size(), 1u);
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
