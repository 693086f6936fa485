// The motion mask from end to end, in one process on the station's real pieces: the built-in Test
// Pattern device with its ball kept in one half of the picture, the real GStreamer capture
// graph, grabber and motion detector, the capture side's timers on the Qt event loop as the
// station runs them, and the real mask editor (CMotionMaskDlg) painted with the mouse through its
// picture area and closed with its OK button. Only the main frame's window is replaced, by one
// that records the motion events posted to it. A mask painted over the ball's half raises no
// motion event; painted over the other half instead, it lets the ball raise one.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/ini_file.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/capture_manager.h"
#include "station/capture/frame_grabber.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/mask_file.h"
#include "station/core/station_ids.h"
#include "station/dialogs/motion_mask_dialog.h"
#include "station/dialogs/station_motion_dialogs.h"
#include "station/ui/station_services.h"
#include "testing/fake_ports.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/qt_task_loop.h"

namespace halv {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace ids = ostravane;

// A half of the picture, by the Test Pattern's name for it.
enum class Half { kLeft, kRight, kTop, kBottom };

const char* Name(Half half) {
  switch (half) {
    case Half::kLeft:
      return "left";
    case Half::kRight:
      return "right";
    case Half::kTop:
      return "top";
    case Half::kBottom:
      return "bottom";
  }
  return "";
}

// The half's cells in video coordinates (rows from the top, as the user sees them).
struct Cells {
  int left, top, right, bottom;  // right and bottom excluded
};
Cells CellsOf(Half half, PictureSize video) {
  const int w = video.width, h = video.height;
  switch (half) {
    case Half::kLeft:
      return {0, 0, w / 2, h};
    case Half::kRight:
      return {w / 2, 0, w, h};
    case Half::kTop:
      return {0, 0, w, h / 2};
    case Half::kBottom:
      return {0, h / 2, w, h};
  }
  return {};
}

// The picture's size, the half the ball moves in and the opposite half.
struct Case {
  PictureSize size;
  Half ball;
  Half other;
};

// The capture side's loop as the station has it (QtTaskLoop), counting the motion samples taken
// on channel 0's timer, so that a quiet stretch is measured in samples, not in wall-clock time.
class CountingLoop : public ITaskLoop {
 public:
  void SetTimer(int id, int64_t period_ms, Task tick) override {
    loop_.SetTimer(id, period_ms, [this, id, tick = std::move(tick)] {
      if (id == ids::ID_TIMER_MOTION) ++samples_;
      tick();
    });
  }
  void KillTimer(int id) override { loop_.KillTimer(id); }
  TaskPoster Poster() override { return loop_.Poster(); }
  int Samples() const { return samples_; }

 private:
  QtTaskLoop loop_;
  int samples_ = 0;
};

// Runs the Qt event loop until `done` holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    QTest::qWait(20);
  }
  return true;
}

// The widget point inside the picture area over the middle of video pixel (x, y).
QPoint AreaPoint(const CMotionMaskDlg& editor, int x, int y) {
  const QWidget* view = editor.Picture();
  const PictureSize video = editor.VideoSize();
  return {static_cast<int>((x + 0.5) * view->width() / video.width),
          static_cast<int>((y + 0.5) * view->height() / video.height)};
}

// Left-drags over one half of the picture with the mouse, one stroke per row of cells from the
// middle of the half's first cell to the middle of its last, moving across in a few steps, as a
// user paints it. The half is a whole number of cells.
void PaintHalf(CMotionMaskDlg& editor, Half half) {
  QWidget* view = editor.Picture();
  const PictureSize video = editor.VideoSize();
  const int grid = editor.Settings().grid_size;
  const Cells cells = CellsOf(half, video);
  ASSERT_EQ(video.width / 2 % grid, 0);
  ASSERT_EQ(video.height / 2 % grid, 0);
  const int first = cells.left + grid / 2;
  const int last = cells.right - grid / 2;
  for (int y = cells.top + grid / 2; y < cells.bottom; y += grid) {
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, AreaPoint(editor, first, y));
    for (int x = first + 25; x < last; x += 25) QTest::mouseMove(view, AreaPoint(editor, x, y));
    QTest::mouseMove(view, AreaPoint(editor, last, y));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, AreaPoint(editor, last, y));
  }
}

// Every pixel of `half` ignored and every pixel of the other half watched.
void ExpectMasked(const std::optional<MotionMask>& mask, PictureSize video, Half half) {
  ASSERT_TRUE(mask.has_value()) << "no mask after OK";
  ASSERT_EQ(mask->Width(), video.width);
  ASSERT_EQ(mask->Height(), video.height);
  const Cells cells = CellsOf(half, video);
  for (int32_t y = 0; y < video.height; ++y) {
    for (int32_t x = 0; x < video.width; ++x) {
      const bool in_half = x >= cells.left && x < cells.right && y >= cells.top && y < cells.bottom;
      // The mask's rows run from the bottom up.
      ASSERT_EQ(mask->At(x, video.height - 1 - y), in_half ? kMaskIgnored : kMaskWatched)
          << x << "," << y << " (from the top)";
    }
  }
}

// The editor's picture shows something brighter than the black background: the live ball.
bool ShowsTheLivePicture(CMotionMaskDlg& editor) {
  const QImage picture = editor.Composed();
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) > 128) return true;
    }
  }
  return false;
}

// Test messages show a case as "320x240, ball left".
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.size.width << "x" << c.size.height << ", ball " << Name(c.ball);
}

class StationMaskE2eTest : public testing::IsolatedEnvTest,
                           public ::testing::WithParamInterface<Case> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

  StationMaskE2eTest() {
    settings_ = root_ / "halvorantis.Ini";
    // The test devices, whatever cameras this machine has.
    ini::WritePrivateProfileString("KXCAP", "VideoDevice2", kTestPatternId, settings_);
    ini::WritePrivateProfileString("KXCAP", "AudioDevice2", kTestToneId, settings_);

    CaptureManagerPorts ports;
    auto loop = std::make_unique<CountingLoop>();
    loop_ = loop.get();
    ports.loop = std::move(loop);
    ports.window = &window_;
    ports.devices = &devices_;
    ports.make_builder = [this](CCaptureGraphBuilderEx::Callbacks callbacks) {
      return CCaptureGraphBuilderEx::Create(
          [this](const CaptureDevice& device) {
            GstElement* element = devices_.CreateElement(device);
            // The ball moves in one half only; the other half stays black and still.
            if (element != nullptr && device.id == kTestPatternId)
              gst_util_set_object_arg(G_OBJECT(element), "area", Name(GetParam().ball));
            return element;
          },
          std::move(callbacks));
    };
    ports.grabber = &grabber_;
    ports.clock = &clock_;
    ports.motion_dialogs = &dialogs_;
    manager_ = std::make_unique<CCaptureManager>(std::move(ports));
    manager_->SetSettingsPath(settings_);
    manager_->SetVideoSize({GetParam().size.width, GetParam().size.height});
    manager_->InitMotionDetector(settings_);
  }

  ~StationMaskE2eTest() override {
    manager_->SaveSettings();
    manager_->ReleaseDevices();
    manager_.reset();
  }

  bool Posted(uint32_t msg) const { return window_.HasPosted(msg); }

  // Opens the mask editor as the Motion menu does, and once it shows the live picture lets
  // `paint` work on it and closes it with its OK button. Any failure inside closes it with
  // Cancel, so the modal dialog never outlives the test.
  void EditMaskWith(const std::function<void(CMotionMaskDlg&)>& paint) {
    bool painted = false;
    QTimer::singleShot(0, [&] {
      CMotionMaskDlg* editor = dialogs_.OpenEditor();
      if (editor == nullptr) return;
      const char* button = "cancel";
      if (WaitFor([&] { return ShowsTheLivePicture(*editor); }, 30s)) {
        paint(*editor);
        // A picture of the editor for a person to look at, when a run asks for one ("%1" in
        // the name numbers the editor's openings).
        const QString shot = qEnvironmentVariable("HALV_DIALOG_SCREENSHOT");
        if (!shot.isEmpty())
          editor->grab().save(shot.contains(QStringLiteral("%1")) ? shot.arg(++shots_) : shot);
        painted = !::testing::Test::HasFatalFailure();
        if (painted) button = "ok";
      } else {
        ADD_FAILURE() << "the mask editor never showed the live picture";
      }
      auto* close = editor->findChild<QPushButton*>(QString::fromLatin1(button));
      if (close != nullptr) QTest::mouseClick(close, Qt::LeftButton);
    });
    // A last resort should the dialog not close: the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
      if (CMotionMaskDlg* editor = dialogs_.OpenEditor()) editor->reject();
    });
    guard.start(120s);
    manager_->EditMotion(1);
    ASSERT_TRUE(painted) << "the mask was not painted";
  }

  // Waits until `count` more motion samples have been taken, or `limit` has passed; false then.
  bool WaitForSamples(int count, std::chrono::milliseconds limit) {
    const int until = loop_->Samples() + count;
    return WaitFor([&] { return loop_->Samples() >= until; }, limit);
  }

  std::filesystem::path settings_;
  testing_fakes::CallLog calls_;
  testing_fakes::FakeClock window_clock_{0};  // the window's own timers are not used here
  testing_fakes::FakeWindow window_{calls_, window_clock_};
  CountingLoop* loop_ = nullptr;
  GstDeviceSource devices_;
  grabberCallback grabber_;
  SystemClock clock_;
  StationMotionDialogs dialogs_;
  int shots_ = 0;
  std::unique_ptr<CCaptureManager> manager_;
};

TEST_P(StationMaskE2eTest, MaskOverTheBallsHalfRaisesNoMotionMaskOverTheOtherHalfDoes) {
  ASSERT_EQ(manager_->LoadSettings(), 1);
  ASSERT_TRUE(manager_->IsGraphRunning()) << "the preview of the test pattern runs";
  ASSERT_TRUE(manager_->VideoDevice().has_value());
  ASSERT_EQ(manager_->VideoDevice()->id, kTestPatternId);
  const std::optional<VideoFormat> format = grabber_.GetVideoFormat();
  ASSERT_TRUE(format.has_value());
  const PictureSize video{format->header.biWidth, std::abs(format->header.biHeight)};
  ASSERT_EQ(video.width, GetParam().size.width);
  ASSERT_EQ(video.height, GetParam().size.height);
  const Half ball = GetParam().ball;
  const Half other = GetParam().other;

  // Without a mask the ball is seen.
  manager_->SetDetection(true);
  ASSERT_TRUE(manager_->IsDetecting());
  ASSERT_TRUE(WaitFor([&] { return Posted(ids::WM_MOTION_START); }, 60s))
      << "the moving ball raised no motion event";

  // The ball's half painted over in the editor while detection runs.
  EditMaskWith([&](CMotionMaskDlg& editor) { PaintHalf(editor, ball); });
  ExpectMasked(manager_->MotionDetector().Mask(), video, ball);
  ASSERT_TRUE(manager_->IsDetecting());
  // The running event ends after its hold, and then no sample of 20 (4 s of the station's
  // sampling) begins another.
  ASSERT_TRUE(WaitFor([&] { return Posted(ids::WM_MOTION_STOP); }, 60s))
      << "motion went on behind the mask";
  window_.TakePosted();
  ASSERT_TRUE(WaitForSamples(20, 120s)) << "the detector stopped sampling";
  EXPECT_FALSE(Posted(ids::WM_MOTION_START)) << "motion seen behind the mask";
  EXPECT_FALSE(Posted(ids::WM_MOTION_ALARM));

  // The mask moved to the other half, this time with detection off as the editor runs (its
  // picture then comes on the editor's own timer): once detection is on the ball is seen again.
  manager_->SetDetection(false);
  EditMaskWith([&](CMotionMaskDlg& editor) {
    auto* clear_all = editor.findChild<QPushButton*>(QStringLiteral("clear_all"));
    ASSERT_NE(clear_all, nullptr);
    QTest::mouseClick(clear_all, Qt::LeftButton);
    PaintHalf(editor, other);
  });
  ExpectMasked(manager_->MotionDetector().Mask(), video, other);
  window_.TakePosted();
  manager_->SetDetection(true);
  const int samples = loop_->Samples();
  EXPECT_TRUE(WaitFor([&] { return Posted(ids::WM_MOTION_START); }, 60s))
      << "the ball outside the mask raised no motion event";
  // Seen within a few samples (counted, not timed, for a loaded machine).
  EXPECT_LE(loop_->Samples() - samples, 10);
  EXPECT_TRUE(std::none_of(calls_.begin(), calls_.end(), [](const std::string& call) {
    return call.rfind("MessageBox", 0) == 0;
  })) << "a message box was shown";
}

// The Test Pattern's sizes whose halves are whole numbers of the editor's 20-pixel cells, the
// picture split both ways: a mask standing upside down or mirrored is found as well.
INSTANTIATE_TEST_SUITE_P(Halves, StationMaskE2eTest,
                         ::testing::Values(Case{{320, 240}, Half::kLeft, Half::kRight},
                                           Case{{640, 480}, Half::kRight, Half::kLeft},
                                           Case{{320, 240}, Half::kTop, Half::kBottom},
                                           Case{{640, 480}, Half::kBottom, Half::kTop}),
                         [](const ::testing::TestParamInfo<Case>& c) {
                           return std::to_string(c.param.size.width) + "x" +
                                  std::to_string(c.param.size.height) + "_ball_" +
                                  Name(c.param.ball);
                         });

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
