// The playback window on the real skin: its layout around the video, the strips stacked from the
// bottom, timers and posts as the controller's logic expects them, the video surface fed from
// other threads, and the grey bands of the pane around it.
#include "player/ui/player_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "player/core/player_ids.h"
#include "player/ui/navigator_bar.h"
#include "player/ui/pelmoray_view.h"
#include "player/ui/play_control_bar.h"
#include "player/ui/play_info_bar.h"
#include "player/ui/video_surface.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"

namespace {

// The skin directory is found from the HALV_BIN_DIR macro set at build time, not from the
// directory the test is started in.
const std::filesystem::path kSkin = std::filesystem::path(HALV_BIN_DIR) / "UI_P";
const std::vector<std::string> kHover(8, "tip");

// Waits by running Qt events until `done` holds or `ms` run out, so queued posts and timers can be
// delivered meanwhile. Callers assert the result, since a wait that timed out leaves nothing worth
// checking.
bool Pump(const std::function<bool()>& done, int ms = 3000) {
  return halv::testing::PumpUntil(done, std::chrono::milliseconds(ms));
}

// A picture of one colour, as the engine hands them over.
std::shared_ptr<const halv::PlaybackPicture> Picture(int w, int h, uint8_t blue) {
  auto picture = std::make_shared<halv::PlaybackPicture>();
  picture->width = w;
  picture->height = h;
  picture->stride = w * 4;
  picture->pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  // Each pixel takes four bytes with blue first, so a step of 4 sets blue alone and leaves the
  // rest 0. A 64 x 48 picture has 64 * 4 * 48 = 12288 bytes and no padding between rows.
  for (size_t i = 0; i < picture->pixels.size(); i += 4) picture->pixels[i] = blue;
  return picture;
}

// Gives each test a freshly created, visible window and records what it reports through its three
// handlers: fit requests are counted, messages and timer ticks are kept in order of arrival.
class PlayerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here is fatal and keeps the test body from running on a window without
    // its skin. The handlers are set after Create, so fits_ counts nothing that creation itself
    // may request.
    ASSERT_EQ(window_.Create(kSkin, kHover), 1);
    window_.SetFitHandler([this] { ++fits_; });
    window_.SetMessageHandler(
        [this](uint32_t msg, halv::WParam w, halv::LParam, const std::string& text) {
          messages_.push_back({msg, w, text});
        });
    window_.SetTimerHandler([this](int id) { ticks_.push_back(id); });
    window_.show();
  }

  // A message as the handler got it, less its LParam, which no test looks at.
  struct Message {
    uint32_t msg;
    halv::WParam w;
    std::string text;
  };
  CPlayerWindow window_{nullptr};
  int fits_ = 0;
  std::vector<Message> messages_;
  std::vector<int> ticks_;
};

TEST_F(PlayerWindowTest, StripsAreStackedFromTheBottomUnderTheVideo) {
  // The sizes go up and then down, so the layout has to shrink as well as grow.
  for (const QSize video : {QSize(330, 240), QSize(704, 576), QSize(176, 144)}) {
    window_.SetVideoSize(video.width(), video.height());
    const QRect v = window_.VideoRect();
    EXPECT_EQ(v.size(), video);
    EXPECT_EQ(window_.Video()->geometry(), v);
    const QRect info = window_.Info()->geometry();
    const QRect seek = window_.Navigator()->geometry();
    const QRect controls = window_.Controls()->geometry();
    // QRect::bottom() is top + height - 1, the last row inside the rectangle. A strip at top 100
    // with height 20 ends at 119 and its neighbour starts at 120, hence the - 1 here and the + 1
    // below.
    EXPECT_EQ(controls.bottom(), window_.height() - 1);
    EXPECT_EQ(seek.bottom() + 1, controls.top());
    EXPECT_EQ(info.bottom() + 1, seek.top());
    EXPECT_EQ(info.top(), v.bottom() + 1) << "the Info strip lies right under the video";
    for (const QRect& strip : {info, seek, controls}) EXPECT_EQ(strip.width(), window_.width());
    EXPECT_GT(window_.width(), video.width());
  }
  EXPECT_EQ(fits_, 3) << "every new size asks the main window to fit itself";
}

TEST_F(PlayerWindowTest, ScreenFitCountsTheSkinAndTheStrips) {
  const halv::PlayerScreenFit fit = window_.ScreenFit();
  // No video size is set first, so this checks the layout Create leaves. Both values are
  // differences, what the window adds to the video in each direction, and so need no pixel counts
  // of the skin.
  EXPECT_EQ(fit.skin_width, window_.width() - window_.VideoRect().width());
  EXPECT_EQ(fit.chrome_height, window_.height() - window_.VideoRect().height());
  EXPECT_GT(fit.screen_width, 0);
}

TEST_F(PlayerWindowTest, TimersTickUntilKilledAndNoTickComesAfter) {
  window_.SetTimer(halv::pelmoray::ID_TIMER_CLOCK, 20);
  // Two ticks show that the timer repeats; a single one could come from a timer that fires once.
  ASSERT_TRUE(Pump([this] { return ticks_.size() >= 2; }));
  EXPECT_TRUE(window_.TimerRunning(halv::pelmoray::ID_TIMER_CLOCK));
  window_.KillTimer(halv::pelmoray::ID_TIMER_CLOCK);
  // The count is taken after the kill with no events run in between, so a tick already queued
  // would show up as one too many. The 100 ms loop that follows spans five periods of 20 ms.
  const size_t seen = ticks_.size();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks_.size(), seen);
  EXPECT_FALSE(window_.TimerRunning(halv::pelmoray::ID_TIMER_CLOCK));
}

TEST_F(PlayerWindowTest, PostsFromAnyThreadArriveInOrderOnTheWindowsThread) {
  // The poster is joined before any event is pumped, so all 50 posts are made while this thread is
  // not handling events. WParam carries the loop index, which lets the check below compare it with
  // the arrival position.
  std::thread poster([this] {
    for (int i = 0; i < 50; ++i) window_.PostToSelf(1130, static_cast<halv::WParam>(i), 0, "x");
  });
  poster.join();
  ASSERT_TRUE(Pump([this] { return messages_.size() == 50; }));
  for (size_t i = 0; i < messages_.size(); ++i) EXPECT_EQ(messages_[i].w, i);
}

TEST_F(PlayerWindowTest, TheSeekBarAndTheControlBarReportThroughTheWindow) {
  window_.SetSeekRange(10);
  // Starting at 5 in a range of 10 leaves room for NextFrame to move one step, to the 6 expected
  // below.
  window_.SetSeekPosition(5);
  window_.Navigator()->NextFrame();
  window_.Controls()->Button(8)->click();  // Speed
  // Waiting for both messages before looking at either also fixes their order: the seek bar's
  // first, then the button's.
  ASSERT_TRUE(Pump([this] { return messages_.size() == 2; }));
  EXPECT_EQ(messages_[0].msg, halv::pelmoray::WM_NAVIGATORMOVED);
  EXPECT_EQ(window_.GetSeekPosition(), 6u);
  EXPECT_EQ(messages_[1].msg, halv::pelmoray::WM_PLAYER_SPEED);
}

TEST(VideoSurfaceTest, ShowsTheNewestPictureAndNothingAfterClear) {
  CVideoSurface surface(nullptr);
  surface.resize(64, 48);
  surface.show();
  EXPECT_FALSE(surface.HasPicture());
  // This thread is blocked in join while the pictures arrive, so only the first Present queues a
  // call and the other 19 just replace the pending picture. When events run, that one call takes
  // the last picture, whose blue is 20.
  std::thread engine([&surface] {
    for (int i = 1; i <= 20; ++i) surface.Present(Picture(64, 48, static_cast<uint8_t>(i)));
  });
  engine.join();
  ASSERT_TRUE(Pump([&surface] {
    return surface.HasPicture() && qBlue(surface.ShownImage().pixel(0, 0)) == 20;
  }));
  // A picture still on its way when the clip closes is not drawn afterwards.
  surface.Present(Picture(64, 48, 99));
  // Clear raises the generation, so the call queued by the Present above finds its number outdated
  // and returns without taking anything. The events are run afterwards to give that call its
  // chance to draw.
  surface.Clear();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(surface.HasPicture());
  // Pictures of inconsistent sizes are dropped.
  auto bad = std::make_shared<halv::PlaybackPicture>(*Picture(64, 48, 1));
  // The sizes still promise 12288 bytes but only 10 are there, so no image is made over them and
  // the surface stays black instead of reading past the buffer.
  bad->pixels.resize(10);
  surface.Present(bad);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(surface.HasPicture());
}

TEST(PelmorayViewTest, TheBandsAroundThePlaybackWindowAreGrey) {
  CPelmorayView view(nullptr);
  ASSERT_EQ(view.Player()->Create(kSkin, kHover), 1);
  // 20 pixels more each way leave a band of 10 on every side once the window is centred, which is
  // the (10, 10) checked below.
  view.resize(view.Player()->width() + 20, view.Player()->height() + 20);
  view.show();
  const QImage shot = view.grab().toImage();
  const QRect inner = view.Player()->geometry();
  EXPECT_EQ(inner.topLeft(), QPoint(10, 10));
  // One point in the top left corner, then one each in the top, right and bottom bands, all within
  // 3 pixels of the edge and so well inside the 10-pixel bands.
  const QPoint outside[] = {{2, 2},
                            {inner.center().x(), 3},
                            {shot.width() - 3, inner.center().y()},
                            {inner.center().x(), shot.height() - 3}};
  for (const QPoint& p : outside) EXPECT_EQ(QColor(shot.pixel(p)), QColor(128, 128, 128)) << p.x();
  // Without this check a view painted grey all over would pass as well.
  EXPECT_NE(QColor(shot.pixel(inner.center())), QColor(128, 128, 128));
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
