// The live picture's way from the streaming thread to the skinned view: the copy of one picture,
// only the newest waiting picture drawn with one queued hand-over, a view that goes away first,
// and full screen in and out (offscreen).
#include "station/ui/video_window_port.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "station/core/station_ids.h"
#include "station/ui/skin_view.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

namespace ids = ostravane;
const std::filesystem::path kSkin = std::filesystem::path(HALV_BIN_DIR) / "UI_S";

// A BGRx picture of one colour with `stride` bytes per row; the padding byte left at 0.
std::vector<uint8_t> Picture(int width, int height, int stride, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * static_cast<size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride) +
                   static_cast<size_t>(x) * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 0;
    }
  }
  return bytes;
}

TEST(CopyBgrxPicture, TakesOnlyDataThatFitsItsSizes) {
  struct Case {
    const char* what;
    int width, height, stride;
    size_t bytes;
    bool taken;
  } cases[] = {
      {"tight rows", 4, 3, 16, 48, true},
      {"padded rows, last row without padding", 4, 3, 20, 20 * 2 + 16, true},
      {"one byte short", 4, 3, 16, 47, false},
      {"stride shorter than a row", 4, 3, 12, 48, false},
      {"negative stride", 4, 3, -16, 48, false},
      {"no width", 0, 3, 16, 48, false},
      {"negative height", 4, -1, 16, 48, false},
      {"absurd size", kMaxVideoSide + 1, 1, (kMaxVideoSide + 1) * 4, (kMaxVideoSide + 1) * 4,
       false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.bytes, 0);
    const QImage image = CopyBgrxPicture(c.width, c.height, c.stride, data);
    EXPECT_EQ(!image.isNull(), c.taken) << c.what;
  }
}

TEST(CopyBgrxPicture, RowsKeepTheirOrderAndPixelsTurnOpaque) {
  // Two rows of different colours with padding between them.
  std::vector<uint8_t> data = Picture(2, 2, 12, 0, 0, 0);
  const uint8_t row0[] = {10, 20, 30, 0, 11, 21, 31, 0};
  const uint8_t row1[] = {40, 50, 60, 0, 41, 51, 61, 0};
  std::copy(std::begin(row0), std::end(row0), data.begin());
  std::copy(std::begin(row1), std::end(row1), data.begin() + 12);
  const QImage image = CopyBgrxPicture(2, 2, 12, data);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(0, 0), qRgb(30, 20, 10));
  EXPECT_EQ(image.pixel(1, 0), qRgb(31, 21, 11));
  EXPECT_EQ(image.pixel(0, 1), qRgb(60, 50, 40));
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
}

class VideoWindowPortTest : public ::testing::Test {
 protected:
  VideoWindowPortTest() {
    view_ = std::make_unique<CSkinView>();
    EXPECT_EQ(view_->LoadSkin(kSkin), 1);
    view_->resize(420, 400);
    view_->CreateButtons(420, 400);
    view_->show();
    port_ = std::make_unique<VideoWindowPort>(*view_, [this](int id) { commands_.push_back(id); });
    QApplication::processEvents();
  }
  ~VideoWindowPortTest() override {
    port_.reset();
    view_.reset();
  }

  SkinVideoArea* Area() const { return view_->VideoWindow(); }

  std::unique_ptr<CSkinView> view_;
  std::unique_ptr<VideoWindowPort> port_;
  std::vector<int> commands_;
};

TEST_F(VideoWindowPortTest, OnlyTheNewestPictureIsHandedOverOnce) {
  // A streaming thread far faster than the GUI: many pictures, one queued hand-over.
  std::thread streaming([this] {
    for (int i = 0; i < 50; ++i) {
      const uint8_t level = static_cast<uint8_t>(i);
      const auto picture = Picture(64, 48, 64 * 4, level, level, level);
      port_->ShowFrame(64, 48, 64 * 4, picture);
    }
    const auto last = Picture(64, 48, 64 * 4, 0, 200, 0);
    port_->ShowFrame(64, 48, 64 * 4, last);
  });
  streaming.join();
  EXPECT_EQ(port_->QueuedHandOvers(), 1);
  EXPECT_FALSE(Area()->HasFrame()) << "nothing is drawn before the GUI thread runs";

  QApplication::processEvents();
  EXPECT_EQ(port_->QueuedHandOvers(), 0);
  ASSERT_TRUE(Area()->HasFrame());
  EXPECT_EQ(Area()->Frame().pixel(10, 10), qRgb(0, 200, 0)) << "the newest picture";
  EXPECT_EQ(view_->grab().toImage().pixel(view_->InnerRect().center()), qRgb(0, 200, 0));

  // A picture that does not describe its data is dropped and queues nothing.
  const auto short_data = Picture(64, 10, 64 * 4, 1, 2, 3);
  port_->ShowFrame(64, 48, 64 * 4, short_data);
  EXPECT_EQ(port_->QueuedHandOvers(), 0);
}

TEST_F(VideoWindowPortTest, ClearFrameDropsTheWaitingPictureAndShowsTheFill) {
  const auto picture = Picture(32, 24, 32 * 4, 0, 0, 255);
  port_->ShowFrame(32, 24, 32 * 4, picture);
  QApplication::processEvents();
  ASSERT_TRUE(Area()->HasFrame());

  port_->ShowFrame(32, 24, 32 * 4, picture);  // queued, not yet drawn
  port_->ClearFrame();
  QApplication::processEvents();
  EXPECT_FALSE(Area()->HasFrame()) << "a picture queued before the clear must not come back";
  EXPECT_EQ(view_->grab().toImage().pixel(view_->InnerRect().center()), kSkinVideoFill);
}

TEST_F(VideoWindowPortTest, APictureForAViewThatWentAwayIsDropped) {
  const auto picture = Picture(32, 24, 32 * 4, 0, 0, 255);
  port_->ShowFrame(32, 24, 32 * 4, picture);
  view_.reset();
  QApplication::processEvents();  // the queued hand-over finds no area
  port_->ShowFrame(32, 24, 32 * 4, picture);
  port_->ClearFrame();
  port_->SetFullScreen(true);
  EXPECT_FALSE(port_->IsFullScreen());
  QApplication::processEvents();
}

TEST_F(VideoWindowPortTest, OffX11ThereIsNoNativeAreaAndTheWidgetKeepsDrawing) {
  // The offscreen platform stands for any display without X11 (Wayland too): no native window is
  // made, the reason names the platform, and pictures still reach the widget.
  const NativeVideoTarget target = port_->NativeHandle();
  EXPECT_EQ(target.handle, 0u);
  EXPECT_EQ(target.unavailable, "the display is not X11 (platform offscreen)");
  EXPECT_EQ(port_->NativeSurface(), nullptr);
  port_->SetNativeWindowHandler(
      [](uintptr_t, int, int) { ADD_FAILURE() << "no native window to draw in"; });
  port_->SetRenderMode(VideoRenderMode::kWidget);
  EXPECT_EQ(port_->RenderMode(), VideoRenderMode::kWidget);
  const auto picture = Picture(32, 24, 32 * 4, 0, 0, 255);
  port_->ShowFrame(32, 24, 32 * 4, picture);
  QApplication::processEvents();
  EXPECT_TRUE(Area()->HasFrame());
}

TEST_F(VideoWindowPortTest, FullScreenTakesTheAreaOutAndGivesItBack) {
  const auto picture = Picture(32, 24, 32 * 4, 0, 0, 255);
  port_->ShowFrame(32, 24, 32 * 4, picture);
  QApplication::processEvents();
  const QRect docked = Area()->geometry();

  port_->SetFullScreen(true);
  QApplication::processEvents();
  ASSERT_TRUE(port_->IsFullScreen());
  QWidget* full = port_->FullScreenWindow();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(Area()->window(), full);
  EXPECT_TRUE(full->isWindow());
  const Qt::WindowFlags flags = full->windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(full->windowState() & Qt::WindowFullScreen);
  ASSERT_NE(full->screen(), nullptr);
  EXPECT_EQ(full->geometry(), full->screen()->geometry());
  EXPECT_EQ(Area()->geometry(), full->rect()) << "the picture covers the screen";
  EXPECT_TRUE(Area()->HasFrame()) << "the picture shown goes along";

  // The view's own resizing leaves the area alone while it is out.
  view_->resize(500, 460);
  QApplication::processEvents();
  EXPECT_EQ(Area()->geometry(), full->rect());

  // Escape and a double click beside the picture ask the frame to leave; nothing leaves by itself.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(full, &escape);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), full->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(full, &twice);
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(full, &other);
  EXPECT_EQ(commands_, (std::vector<int>{ids::ID_VIEW_FULL_SCREEN, ids::ID_VIEW_FULL_SCREEN}));
  EXPECT_TRUE(port_->IsFullScreen());

  // A double click on the picture itself goes through the view's drain, as in the view.
  std::vector<int> drained;
  view_->SetCommandTarget([&](int id) { drained.push_back(id); });
  QMouseEvent on_picture(QEvent::MouseButtonDblClick, QPointF(5, 5),
                         Area()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
  QApplication::sendEvent(Area(), &on_picture);
  QApplication::processEvents();
  EXPECT_EQ(drained, std::vector<int>{ids::ID_VIEW_FULL_SCREEN});

  port_->SetFullScreen(false);
  QApplication::processEvents();
  EXPECT_FALSE(port_->IsFullScreen());
  EXPECT_EQ(port_->FullScreenWindow(), nullptr);
  EXPECT_EQ(Area()->parentWidget(), view_.get());
  EXPECT_EQ(Area()->geometry(), view_->InnerRect()) << "back in its place for the new size";
  EXPECT_NE(docked, view_->InnerRect());
  EXPECT_TRUE(Area()->isVisible());
  // The buttons stay above the picture.
  CSkinButton* record = view_->SkinButton(ids::IDC_SKIN_RECORD);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(view_->childAt(record->geometry().center()), record);
}

TEST_F(VideoWindowPortTest, APortDestroyedInFullScreenReturnsTheArea) {
  port_->SetFullScreen(true);
  ASSERT_TRUE(port_->IsFullScreen());
  port_.reset();
  EXPECT_EQ(Area()->parentWidget(), view_.get());
  EXPECT_EQ(Area()->geometry(), view_->InnerRect());
}

// While full screen is on, a change of renderer swaps the two full-screen set-ups: the widget's
// picture in the full-screen window, or the sink's native window over it with the area (and its
// native child) docked in the view. Neither leaves a black native window over the widget's
// picture, and no native child is ever carried out of the view. Both orders: the mode changes
// inside full screen, and full screen comes with the sink already drawing.
TEST_F(VideoWindowPortTest, FullScreenSwapsItsSetUpWhenTheRendererChanges) {
  std::vector<uintptr_t> told;
  port_->SetNativeWindowHandler([&told](uintptr_t handle, int, int) { told.push_back(handle); });
  for (const bool native_first : {false, true}) {
    SCOPED_TRACE(native_first ? "full screen while the sink draws" : "mode changed in full screen");
    told.clear();
    port_->SetRenderMode(native_first ? VideoRenderMode::kNativeSink : VideoRenderMode::kWidget);
    port_->SetFullScreen(true);
    QApplication::processEvents();
    QWidget* full = port_->FullScreenWindow();
    ASSERT_NE(full, nullptr);
    if (!native_first) {
      EXPECT_EQ(Area()->window(), full);
      port_->SetRenderMode(VideoRenderMode::kNativeSink);
      QApplication::processEvents();
    }
    // The sink's set-up: the area home, the full-screen window's own native window shown.
    EXPECT_EQ(Area()->window(), view_->window());
    QWidget* full_surface = port_->FullScreenSurface();
    ASSERT_NE(full_surface, nullptr);
    EXPECT_EQ(full_surface->parentWidget(), full);
    EXPECT_FALSE(full_surface->isHidden());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), static_cast<uintptr_t>(full_surface->winId()));

    // Back to the widget: its picture fills the full-screen window, nothing native covers it.
    port_->SetRenderMode(VideoRenderMode::kWidget);
    QApplication::processEvents();
    EXPECT_EQ(Area()->window(), full);
    EXPECT_EQ(Area()->geometry(), full->rect());
    EXPECT_TRUE(full_surface->isHidden());
    ASSERT_NE(port_->NativeSurface(), nullptr);
    EXPECT_TRUE(port_->NativeSurface()->isHidden());

    // And to the sink again, then out of full screen: the sink is moved to the view's native
    // window before the full-screen one goes.
    port_->SetRenderMode(VideoRenderMode::kNativeSink);
    QApplication::processEvents();
    EXPECT_EQ(Area()->window(), view_->window());
    port_->SetFullScreen(false);
    QApplication::processEvents();
    EXPECT_EQ(port_->FullScreenSurface(), nullptr);
    EXPECT_EQ(Area()->parentWidget(), view_.get());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), static_cast<uintptr_t>(port_->NativeSurface()->winId()));
    port_->SetRenderMode(VideoRenderMode::kWidget);
  }
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
