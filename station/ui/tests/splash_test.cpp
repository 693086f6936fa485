#include "station/ui/splash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/dib_paint.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSplash = fs::path(HALV_BIN_DIR) / "splash.bmp";
const fs::path kHelper = fs::path(HALV_BIN_DIR) / "ostravane-splash";

// The helper's first line: it has painted the splash.
bool HelperPainted(QProcess& helper) {
  QElapsedTimer clock;
  clock.start();
  while (!helper.canReadLine()) {
    if (clock.elapsed() > 10000) return false;
    helper.waitForReadyRead(500);
  }
  return helper.readLine().trimmed() == "painted";
}

// Runs the event loop until `done` or the deadline; true when done.
template <typename F>
bool RunUntil(F done, int deadline_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadline_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

TEST(Splash, ShowsThePictureAndClosesOnceTheMainWindowExists) {
  QWidget main_window;
  bool main_exists = false;
  QElapsedTimer clock;
  std::vector<qint64> checks;
  clock.start();
  CSplash splash(kSplash, 200, 0, [&]() -> QWidget* {
    checks.push_back(clock.elapsed());
    return main_exists ? &main_window : nullptr;
  });
  ASSERT_TRUE(splash.IsOpen());
  CSplashWnd* wnd = splash.Window();
  EXPECT_TRUE(wnd->isVisible());
  CDib picture;
  ASSERT_EQ(picture.Load(kSplash), 1);
  EXPECT_EQ(wnd->size(), QSize(picture.Width(), picture.Height()));
  const QImage shot = wnd->grab().toImage();
  const QImage expected = DibToImage(picture);
  for (QPoint p : {QPoint(0, 0), QPoint(picture.Width() / 2, picture.Height() / 2),
                   QPoint(picture.Width() - 1, picture.Height() - 1)})
    EXPECT_EQ(shot.pixel(p), expected.pixel(p)) << p.x() << "," << p.y();

  // The frame takes a while to appear: the splash stays up meanwhile, checking first after its
  // elapse (never early), then every 100 ms. Waited for by checks, not by the clock: a loaded
  // machine may run the timers late, never early.
  ASSERT_TRUE(RunUntil([&] { return checks.size() >= 3; }, 10000));
  ASSERT_TRUE(splash.IsOpen());
  EXPECT_GE(checks[0], 200) << "first check after the elapse";
  for (size_t i = 1; i < checks.size(); ++i)
    EXPECT_GE(checks[i] - checks[i - 1], 99) << "then every 100 ms";

  // The first check that finds the main window closes the splash: no timer check after it, only
  // the close asking for the main window once more to bring it forward.
  main_exists = true;
  const size_t checks_before = checks.size();
  ASSERT_TRUE(RunUntil([&] { return !splash.IsOpen(); }, 10000));
  EXPECT_EQ(checks.size() - checks_before, 2u) << "closes at the next check";
}

TEST(Splash, InputClosesItOnlyWithFlagBitZero) {
  struct Case {
    int flags;
    bool closes;
  };
  for (const Case c : {Case{0, false}, Case{CSplashWnd::kCloseOnInput, true}}) {
    CSplash splash(kSplash, -1, c.flags, [] { return nullptr; });
    ASSERT_TRUE(splash.IsOpen());
    EXPECT_FALSE(splash.Window()->TimerRunning()) << "elapse -1: no timer";
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splash.Window(), &click);
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(!splash.IsOpen(), c.closes) << "click, flags " << c.flags;
    if (splash.IsOpen()) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(splash.Window(), &key);
      RunUntil([] { return false; }, 50);
      EXPECT_TRUE(splash.IsOpen()) << "key, flags " << c.flags;
    }
  }
}

TEST(Splash, MissingPictureStillClosesAsUsual) {
  halv::testing::TempDir dir;
  QWidget main_window;
  CSplash splash(dir / "splash.bmp", 50, 0, [&] { return &main_window; });
  ASSERT_TRUE(splash.IsOpen()) << "an empty splash is still shown";
  EXPECT_FALSE(splash.Window()->Picture().IsValid());
  EXPECT_TRUE(RunUntil([&] { return !splash.IsOpen(); }, 2000));
}

TEST(Splash, DestroyingTheOwnerClosesAnOpenSplash) {
  QPointer<CSplashWnd> wnd;
  {
    CSplash splash(kSplash, -1, 0, [] { return nullptr; });
    wnd = splash.Window();
    ASSERT_FALSE(wnd.isNull());
  }
  EXPECT_TRUE(wnd.isNull());
}

// The station's GUI thread builds the main frame without coming back to its event loop; the
// splash in its own process paints meanwhile and closes by its own timer once the main window
// shows.
TEST(Splash, TheHelperPaintsWhileTheGuiThreadIsBusyAndClosesOnceTheMainWindowShows) {
  ASSERT_TRUE(fs::exists(kHelper)) << kHelper;
  QWidget main_window;
  CSplash splash(
      kSplash, 200, 0,
      [&]() -> QWidget* { return main_window.isVisible() ? &main_window : nullptr; }, kHelper);
  ASSERT_NE(splash.Helper(), nullptr);
  EXPECT_EQ(splash.Window(), nullptr) << "no splash window on the GUI thread";
  QProcess& helper = splash.Helper()->Process();
  ASSERT_TRUE(HelperPainted(helper));

  // The frame takes its time and this thread never runs its loop: the splash stays up.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(helper.state(), QProcess::Running);
  EXPECT_TRUE(splash.IsOpen());

  // The main window shows, still without the loop: the helper hears of it at once and closes at
  // its next check (100 ms; the margin is for a loaded machine).
  QElapsedTimer clock;
  clock.start();
  main_window.show();
  ASSERT_TRUE(helper.waitForFinished(5000));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_FALSE(splash.IsOpen());
}

TEST(Splash, TheHelperClosesAtOnceWhenTheStationNoLongerNeedsIt) {
  SplashProcess process;
  ASSERT_TRUE(process.Start(kHelper, kSplash, -1, 0));
  ASSERT_TRUE(HelperPainted(process.Process()));
  process.Process().closeWriteChannel();  // the station ended before its main window showed
  ASSERT_TRUE(process.Process().waitForFinished(5000));
  EXPECT_EQ(process.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.Process().exitCode(), 0);
}

TEST(Splash, WithoutItsHelperTheSplashShowsOnTheGuiThread) {
  halv::testing::TempDir dir;
  CSplash splash(
      kSplash, -1, 0, [] { return nullptr; }, dir / "ostravane-splash");
  EXPECT_EQ(splash.Helper(), nullptr);
  ASSERT_NE(splash.Window(), nullptr);
  EXPECT_TRUE(splash.Window()->isVisible());
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
