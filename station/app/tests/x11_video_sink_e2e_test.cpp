// The station's picture drawn by an X11 video sink on a real X server (a private Xvfb): the real
// capture graph on the Test Pattern, the skinned view and its video window port, and pictures of
// the screen (the root window: a grab of the widget alone would not show the sink's native
// window). nVideoRenderingType 1 (ximagesink) draws the moving ball itself, also in full screen;
// type 2 (xvimagesink, which Xvfb cannot run: no Xv) falls back to the station's widget with one
// warning and still shows the ball. Screenshots go to test-screenshots/x11_video_sink/.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/gst_ptr.h"
#include "station/app/tests/virtual_display.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/gst/preview_sink_choice.h"
#include "station/capture/gst/tests/test_pattern_preview.h"
#include "station/ui/skin_view.h"
#include "station/ui/video_window_port.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kShots =
    fs::path(HALV_BIN_DIR).parent_path() / "test-screenshots" / "x11_video_sink";

// Runs the event loop until `done` or 10 s; the result of `done` at the end.
bool PollFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(15ms);
  }
  return true;
}

using testing::Differing;
using testing::VirtualDisplay;

bool g_have_display = false;

// Pixels of the test pattern's ball (bright) in `part` of a screen picture.
int BallPixels(const QImage& shot) {
  int lit = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      lit += qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) > 160;
    }
  }
  return lit;
}

// The smallest rectangle holding the ball's bright pixels; empty when there are none.
QRect BallBox(const QImage& shot) {
  QRect box;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) > 160) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

class X11VideoSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_have_display) GTEST_SKIP() << "Xvfb is not installed: no X server to draw on";
    ForgetOverlayFailures();
    fs::create_directories(kShots);
    view_ = std::make_unique<CSkinView>();
    view_->setWindowTitle(QStringLiteral("Ostravane"));
    view_->setGeometry(40, 40, 320, 240);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    port_ = std::make_unique<VideoWindowPort>(*view_, [](int) {});
  }
  void TearDown() override {
    if (graph_) {
      graph_->Stop();
      graph_->Release();
      graph_.reset();
    }
    port_.reset();
    view_.reset();
    ForgetOverlayFailures();
  }

  // The real graph on the Test Pattern at 320 x 240, drawn as nVideoRenderingType `type` says.
  void Start(int type) {
    CCaptureGraphBuilderEx::Callbacks callbacks;
    VideoWindowPort* port = port_.get();
    callbacks.on_preview_frame = [this, port](int w, int h, int s, std::span<const uint8_t> p) {
      ++widget_frames_;
      port->ShowFrame(w, h, s, p);
    };
    callbacks.on_grabber_sample = [this](std::span<const uint8_t>) { ++grabbed_; };
    PreviewPlan plan;
    plan.renderer_type = type;
    plan.window = port_.get();
    testing::StartTestPatternPreview(devices_, std::move(callbacks), plan, graph_);
  }

  std::vector<std::string> RendererWarnings() {
    std::vector<std::string> texts;
    for (const GraphEvent& e : graph_->TakeEvents()) {
      EXPECT_NE(e.kind, GraphEvent::Kind::kError) << e.element << ": " << e.text;
      if (e.kind == GraphEvent::Kind::kWarning && e.element == "Video Renderer(1)")
        texts.push_back(e.text);
    }
    return texts;
  }

  // The screen where `widget` lies, as the X server shows it (the root window).
  static QImage Shot(const QWidget& widget) {
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // Two pictures of `widget` with the ball in them and moved between them, saved as
  // <name>_1.png and <name>_2.png.
  void ExpectMovingBall(const QWidget& widget, const std::string& name) {
    QImage first;
    ASSERT_TRUE(PollFor([&] {
      first = Shot(widget);
      return BallPixels(first) > 30;
    })) << "no ball in "
        << name;
    QImage second;
    EXPECT_TRUE(PollFor([&] {
      second = Shot(widget);
      return BallPixels(second) > 30 && Differing(first, second) > 30;
    })) << "the ball did not move in "
        << name;
    first.save(QString::fromStdString((kShots / (name + "_1.png")).string()));
    second.save(QString::fromStdString((kShots / (name + "_2.png")).string()));
  }

  GstDeviceSource devices_;
  std::unique_ptr<CSkinView> view_;
  std::unique_ptr<VideoWindowPort> port_;
  std::unique_ptr<CCaptureGraphBuilderEx> graph_;  // goes before the window it draws in
  std::atomic<int> widget_frames_{0};
  std::atomic<int> grabbed_{0};
};

TEST_F(X11VideoSinkTest, XImageSinkDrawsTheMovingPictureInTheViewAndInFullScreen) {
  Start(1);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(RendererWarnings().empty());
  EXPECT_EQ(port_->RenderMode(), VideoRenderMode::kNativeSink);
  QWidget* surface = port_->NativeSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(surface->isVisible());
  const WId window = surface->winId();

  ExpectMovingBall(*view_->VideoWindow(), "ximagesink_view");
  // The ball on screen is the sink's: our widget got no picture, the grabber every one.
  EXPECT_TRUE(PollFor([&] { return grabbed_ > 10; }));
  EXPECT_EQ(widget_frames_, 0);
  EXPECT_FALSE(view_->VideoWindow()->HasFrame());

  // Full screen has a native window of its own and the sink moves there; the view's stays as it
  // was (a native window that changed parents would be a new X window the sink knows nothing of).
  port_->SetFullScreen(true);
  QWidget* full = port_->FullScreenWindow();
  ASSERT_NE(full, nullptr);
  QWidget* full_surface = port_->FullScreenSurface();
  ASSERT_NE(full_surface, nullptr);
  ASSERT_TRUE(PollFor([&] { return full_surface->isVisible() && full_surface->width() > 320; }));
  EXPECT_EQ(surface->winId(), window);
  ExpectMovingBall(*full, "ximagesink_full_screen");

  port_->SetFullScreen(false);
  EXPECT_EQ(port_->FullScreenSurface(), nullptr);
  ASSERT_TRUE(PollFor([&] { return view_->VideoWindow()->isVisible(); }));
  EXPECT_EQ(surface->winId(), window);
  ExpectMovingBall(*view_->VideoWindow(), "ximagesink_back");
  EXPECT_EQ(widget_frames_, 0);
}

TEST_F(X11VideoSinkTest, XvImageSinkFallsBackToTheWidgetWithOneWarning) {
  Start(2);
  if (HasFatalFailure()) return;
  const auto warnings = RendererWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("xvimagesink cannot run here: it does not start on this display", 0),
            0u)
      << warnings[0];
  EXPECT_NE(warnings[0].find("the picture is drawn by the station itself"), std::string::npos);
  EXPECT_EQ(port_->RenderMode(), VideoRenderMode::kWidget);
  if (QWidget* surface = port_->NativeSurface()) {
    EXPECT_FALSE(surface->isVisible());
  }
  ExpectMovingBall(*view_->VideoWindow(), "xvimagesink_fallback");
  EXPECT_GT(widget_frames_, 0);
}

// A sink that fails while it draws is no failure of the graph: its branch's errors come out as one
// request to build the preview again, and the build after it draws with the station's widget.
TEST_F(X11VideoSinkTest, ASinkFailingWhileItDrawsAsksForTheWidgetOnce) {
  Start(1);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(RendererWarnings().empty());
  gst::ElementPtr sink(gst_bin_get_by_name(GST_BIN(graph_->GetFiltergraph()), "Video Renderer(1)"));
  ASSERT_TRUE(sink);
  for (int i = 0; i < 2; ++i) {
    GError* error =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "X went away");
    gst_element_post_message(sink.get(),
                             gst_message_new_error(GST_OBJECT(sink.get()), error, "while drawing"));
    g_error_free(error);
  }
  int requests = 0;
  for (const GraphEvent& e : graph_->TakeEvents()) {
    EXPECT_NE(e.kind, GraphEvent::Kind::kError) << e.element << ": " << e.text;
    requests += e.kind == GraphEvent::Kind::kRendererFailed;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(OverlayFailure("ximagesink"), "X went away");

  // Built again, as the capture manager does on the request.
  sink.reset();
  ASSERT_TRUE(Succeeded(graph_->Stop()));
  graph_->Break();
  PreviewPlan plan;
  plan.renderer_type = 1;
  plan.window = port_.get();
  ASSERT_EQ(graph_->RenderPreview(plan), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  const auto warnings = RendererWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("ximagesink cannot run here: it failed earlier (X went away)", 0), 0u)
      << warnings[0];
  EXPECT_EQ(port_->RenderMode(), VideoRenderMode::kWidget);
  ExpectMovingBall(*view_->VideoWindow(), "ximagesink_failed");
  EXPECT_GT(widget_frames_, 0);
}

// The view resized while a sink draws: the picture follows the video area's new size. The ball
// is drawn at a fixed size in the source picture, so its size on screen says how far the picture
// was scaled; a sink still drawing for the old size keeps the ball as it was (or cut off).
// xvimagesink needs Xv, which Xvfb lacks; glimagesink runs on Xvfb's software GL.
struct ResizeCase {
  int renderer_type;
  const char* element;
};

class X11VideoSinkResizeTest : public X11VideoSinkTest,
                               public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(X11VideoSinkResizeTest, ThePictureFollowsTheViewsNewSize) {
  const ResizeCase& c = GetParam();
  Start(c.renderer_type);
  if (HasFatalFailure()) return;
  const auto warnings = RendererWarnings();
  if (port_->RenderMode() != VideoRenderMode::kNativeSink) {
    GTEST_SKIP() << c.element << " does not draw here: "
                 << (warnings.empty() ? std::string("no warning") : warnings[0]);
  }
  EXPECT_TRUE(warnings.empty());
  const QWidget& area = *view_->VideoWindow();

  // The ball's size on screen at the first size: whole, not cut by the area's edges.
  QRect before;
  ASSERT_TRUE(PollFor([&] {
    before = BallBox(Shot(area));
    return before.width() > 8 && before.height() > 8 && before.left() > 0 && before.top() > 0 &&
           before.right() < area.width() - 1 && before.bottom() < area.height() - 1;
  })) << "no whole ball at first";
  const QSize first = area.size();

  for (const QSize view_size : {QSize(640, 480), QSize(420, 300), QSize(720, 520)}) {
    view_->resize(view_size);
    ASSERT_TRUE(PollFor([&] { return view_->size() == view_size; }));
    const double sx = static_cast<double>(area.width()) / first.width();
    const double sy = static_cast<double>(area.height()) / first.height();
    // Sinks that keep the picture's shape scale by the smaller factor, ximagesink is given
    // pictures of the window's size; both lie within these bounds.
    const double low = std::min(sx, sy) * 0.85;
    const double high = std::max(sx, sy) * 1.15;
    QImage shot;
    QRect box;
    const bool followed = PollFor([&] {
      shot = Shot(area);
      box = BallBox(shot);
      const double rx = static_cast<double>(box.width()) / before.width();
      const double ry = static_cast<double>(box.height()) / before.height();
      return rx > low && rx < high && ry > low && ry < high;
    });
    const std::string name = std::string(c.element) + "_resized_" +
                             std::to_string(view_size.width()) + "x" +
                             std::to_string(view_size.height());
    shot.save(QString::fromStdString((kShots / (name + ".png")).string()));
    EXPECT_TRUE(followed) << name << ": area " << area.width() << "x" << area.height() << " (first "
                          << first.width() << "x" << first.height() << "), ball " << box.width()
                          << "x" << box.height() << " (first " << before.width() << "x"
                          << before.height() << ")";
  }
  ExpectMovingBall(area, std::string(c.element) + "_resized");
}

INSTANTIATE_TEST_SUITE_P(Sinks, X11VideoSinkResizeTest,
                         ::testing::Values(ResizeCase{1, "ximagesink"},
                                           ResizeCase{2, "xvimagesink"},
                                           ResizeCase{3, "glimagesink"}),
                         [](const ::testing::TestParamInfo<ResizeCase>& param) {
                           return std::string(param.param.element);
                         });

}  // namespace
}  // namespace halv

// Qt's X11 platform leaves a buffer of the D-Bus library it loads; the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1\n"; }

int main(int argc, char** argv) {
  // The server first, then the application on it; without Xvfb the tests skip.
  const halv::testing::VirtualDisplay display;
  halv::g_have_display = !display.display().empty();
  if (halv::g_have_display) {
    qputenv("DISPLAY", display.display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  gst_init(&argc, &argv);
  return halv::testing::RunQtTests<QApplication>(argc, argv);
}
