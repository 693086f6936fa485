/*
 * Tests the remote view from its layout arithmetic up to the painted widget. The layout tests call
 * pure functions with fixed borders, while the fixture tests load the real skin and derive their
 * expectations from the borders it gives. Pictures are built as solid I420 buffers, handed over
 * through Present, and checked by grabbing the view and reading pixels. Conversion belongs to
 * painting and not to Present, so a test must grab before it looks at converted pictures or their
 * count. Button commands are posted, so they arrive only once events are processed.
 */
#include "viewer/ui/remote_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/remote_view_layout.h"

namespace {

namespace fs = std::filesystem;
namespace v = halv::viewer;

const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_R";

// A picture of one colour, I420 with stride = width.
struct Yuv {
  uint8_t y, u, v;
};
// Limited-range BT.601 values: 81, 90, 240 decodes to nearly pure red (254, 0, 0), and the other
// two to nearly pure green and blue.
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kGreen{145, 54, 34};
constexpr Yuv kBlue{41, 240, 110};

// Lays out the Y plane, then U, then V, with each chroma plane a quarter of the luma size. For 320
// x 240 that is 115200 bytes, with U starting at 76800 and V at 96000. Both sides must be even for
// the planes to fit exactly.
std::vector<uint8_t> SolidI420(int w, int h, Yuv c) {
  std::vector<uint8_t> bytes(static_cast<size_t>(w * h * 3 / 2));
  std::fill_n(bytes.begin(), w * h, c.y);
  std::fill_n(bytes.begin() + w * h, w * h / 4, c.u);
  std::fill_n(bytes.begin() + w * h * 5 / 4, w * h / 4, c.v);
  return bytes;
}

// Does not compare the sides with the byte count, which lets the refusal test describe pictures
// that the buffer cannot hold.
v::StreamPicture Picture(int w, int h, const std::vector<uint8_t>& bytes, uint32_t time = 0) {
  v::StreamPicture p;
  p.width = w;
  p.height = h;
  p.i420 = bytes;
  p.server_time = time;
  return p;
}

// The tolerance applies to each channel and absorbs the rounding of the YUV conversion and
// scaling. The fill and letterbox colours are not converted, so those are compared exactly.
bool Near(QRgb got, QRgb want, int tolerance = 24) {
  return std::abs(qRed(got) - qRed(want)) <= tolerance &&
         std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
         std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

// The view on the real skin, sized for a 320 x 240 picture.
class RemoteViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin has to be loaded first, because the border sizes used for the resize come from it.
    // The buttons are then created for the final size.
    ASSERT_TRUE(view_.LoadSkin(kSkin));
    const auto& b = view_.Borders();
    view_.resize(320 + b.Horizontal(), 240 + b.Vertical());
    view_.CreateButtons(view_.width(), view_.height());
  }
  QImage Grab() { return view_.grab().toImage(); }

  CRemoteView view_;
};

// ---- pure layout ----------------------------------------------------------------------------

TEST(RemoteViewLayout, ButtonsAndStripForViewSizes) {
  struct Case {
    int cx, cy;
    bool title_shown;
    int switch_x;
  };
  // The title buttons need a width of 310. With them shown, the switch button stands left of the
  // other three at cx - 100 (344 gives 244). At 309 they are hidden and it moves to the close
  // button's place, cx - 37 = 272. The hidden buttons still get their usual rectangles.
  const Case cases[] = {{344, 356, true, 244}, {310, 300, true, 210}, {309, 300, false, 272}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    const v::RemoteButtonLayout l = v::RemoteButtonsForSize(c.cx, c.cy);
    EXPECT_EQ(l.title_buttons_shown, c.title_shown);
    EXPECT_EQ(l.buttons[v::kBtnSwitch], (v::ViewRect{c.switch_x, 11, 20, 20}));
    EXPECT_EQ(l.buttons[v::kBtnConnect], (v::ViewRect{c.cx - 186, c.cy - 44, 40, 40}));
    EXPECT_EQ(l.buttons[v::kBtnRecord], (v::ViewRect{c.cx - 143, c.cy - 44, 40, 40}));
    EXPECT_EQ(l.buttons[v::kBtnSnap], (v::ViewRect{c.cx - 100, c.cy - 44, 40, 40}));
    EXPECT_EQ(l.buttons[v::kBtnSearch], (v::ViewRect{c.cx - 57, c.cy - 44, 40, 40}));
    EXPECT_EQ(l.buttons[v::kBtnClose], (v::ViewRect{c.cx - 37, 11, 20, 20}));
    EXPECT_EQ(l.buttons[v::kBtnRestore], (v::ViewRect{c.cx - 58, 11, 20, 20}));
    EXPECT_EQ(l.buttons[v::kBtnMinimize], (v::ViewRect{c.cx - 79, 11, 20, 20}));
    EXPECT_EQ(l.info_strip, (v::ViewRect{12, c.cy - 74, c.cx - 26, 20}));
  }
  // A height of 300: bottom buttons at 256, the strip at 226.
  EXPECT_EQ(v::RemoteButtonsForSize(400, 300).buttons[v::kBtnSnap].y, 256);
  EXPECT_EQ(v::RemoteButtonsForSize(400, 300).info_strip.y, 226);
}

TEST(RemoteViewLayout, PictureKeepsItsAspectInTheInnerRectangle) {
  const v::ViewRect inner{12, 36, 320, 240};
  struct Case {
    int w, h;
    v::ViewRect want;
  };
  // The picture is scaled until one side fits, then centred. For 640 x 240 the width gives 320 x
  // 120, and the spare 120 rows put the top at 36 + 60 = 96. For 176 x 144 the height gives 240 *
  // 176 / 144 = 293 after rounding down, and half of the spare 27 columns, 13, puts the left at
  // 25.
  const Case cases[] = {
      {320, 240, {12, 36, 320, 240}},   // the same aspect fills it
      {640, 480, {12, 36, 320, 240}},   // larger, same aspect
      {640, 240, {12, 96, 320, 120}},   // wide: bars above and below
      {240, 480, {112, 36, 120, 240}},  // tall: bars left and right
      {176, 144, {25, 36, 293, 240}},   // QCIF's 11:9 is a little narrower than 4:3
      {0, 0, inner},                    // no picture: the whole inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(v::AspectFitRect(inner, c.w, c.h), c.want);
  }
  // Sides whose products pass 2^31 stay right.
  EXPECT_EQ(v::AspectFitRect({0, 0, 16384, 16384}, 4096, 2048),
            (v::ViewRect{0, 4096, 16384, 8192}));
}

TEST(RemoteViewLayout, InnerRectangleAndSmallestView) {
  // The borders take 24 from the width and 116 from the height, so 344 x 356 leaves 320 x 240.
  const v::SkinBorders b{12, 36, 12, 80};
  EXPECT_EQ(v::RemoteInnerRect(344, 356, b), (v::ViewRect{12, 36, 320, 240}));
  // Here the borders exceed the view on both axes (20 - 24 and 100 - 116), and the result must
  // count as empty.
  EXPECT_TRUE(v::RemoteInnerRect(20, 100, b).IsEmpty());
  // The smallest inside is 220 x 150, which the borders bring to 244 x 266.
  EXPECT_EQ(v::RemoteMinimumViewSize(b), (v::ViewSize{244, 266}));
}

// ---- the view on the real skin ----------------------------------------------------------------

TEST_F(RemoteViewTest, SkinGivesBordersInnerRectangleAndMinimum) {
  // The skin decides the real border sizes, so the checks are relative to them and not to fixed
  // numbers.
  const auto& b = view_.Borders();
  EXPECT_GT(b.left, 0);
  EXPECT_GT(b.top, 0);
  EXPECT_GT(b.right, 0);
  // The info strip lies 74 above the bottom: inside the bottom border, below the picture.
  EXPECT_GE(b.bottom, 74);
  EXPECT_EQ(view_.InnerRect(), QRect(b.left, b.top, 320, 240));
  EXPECT_EQ(view_.minimumSize(), QSize(220 + b.Horizontal(), 150 + b.Vertical()));
  EXPECT_EQ(view_.InfoBar()->geometry(), QRect(12, view_.height() - 74, view_.width() - 26, 20));
  EXPECT_EQ(view_.InfoBar()->objectName(), QStringLiteral("Infomation Window"));
}

TEST_F(RemoteViewTest, InnerFillWhileNotConnectedAndNoSignalWhileWaiting) {
  const QRect inner = view_.InnerRect();
  QImage shot = Grab();
  for (QPoint p : {inner.topLeft(), inner.center(), inner.bottomRight()})
    EXPECT_EQ(shot.pixel(p), CRemoteView::kInnerFill) << p.x() << "," << p.y();

  // Connected without a picture: the no-signal picture, not the fill.
  view_.SetConnected(true);
  shot = Grab();
  // Every fourth pixel in both directions gives 80 x 60 samples. A single one in the fill colour
  // would mean that the no-signal picture leaves a gap.
  int fill = 0;
  for (int y = inner.top(); y <= inner.bottom(); y += 4)
    for (int x = inner.left(); x <= inner.right(); x += 4)
      fill += shot.pixel(x, y) == CRemoteView::kInnerFill ? 1 : 0;
  EXPECT_EQ(fill, 0);

  // A picture, then a disconnect: back to the fill, the picture dropped.
  const auto bytes = SolidI420(320, 240, kRed);
  ASSERT_TRUE(view_.Present(Picture(320, 240, bytes)));
  // The grab makes the view convert and draw the picture, so the disconnect that follows has
  // something to drop.
  EXPECT_TRUE(Near(Grab().pixel(inner.center()), qRgb(255, 0, 0)));
  view_.SetConnected(false);
  EXPECT_EQ(Grab().pixel(inner.center()), CRemoteView::kInnerFill);
  EXPECT_TRUE(view_.Picture().isNull());
}

TEST_F(RemoteViewTest, PresentedPictureIsDrawnScaledWithItsAspect) {
  view_.SetConnected(true);
  const QRect inner = view_.InnerRect();
  struct Case {
    int w, h;
    QPoint bar;  // a point of the inner rectangle the picture leaves black
  };
  // Each bar point lies outside the fitted picture: the first is 20 rows down, inside the 60-row
  // bar above it, and the second 20 columns in, inside the 80-column bar to its left.
  const Case cases[] = {{640, 240, inner.topLeft() + QPoint(160, 20)},
                        {160, 240, inner.topLeft() + QPoint(20, 120)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const auto bytes = SolidI420(c.w, c.h, kBlue);
    ASSERT_TRUE(view_.Present(Picture(c.w, c.h, bytes)));
    const QImage shot = Grab();
    const QRect target = view_.PictureRect();
    EXPECT_EQ(target, QRect(c.w > c.h ? QRect(inner.left(), inner.top() + 60, 320, 120)
                                      : QRect(inner.left() + 80, inner.top(), 160, 240)));
    EXPECT_TRUE(Near(shot.pixel(target.center()), qRgb(0, 0, 255)))
        << Qt::hex << shot.pixel(target.center());
    EXPECT_TRUE(Near(shot.pixel(target.topLeft()), qRgb(0, 0, 255)));
    EXPECT_EQ(shot.pixel(c.bar), CRemoteView::kLetterbox);
  }
}

TEST_F(RemoteViewTest, PictureKeepsItsRowOrderAndColours) {
  // Top half green, bottom half red: the picture must not come out upside down.
  const int w = 64, h = 48;
  // Starts all red and overwrites the top half of each plane with green. At 64 x 48 that is 1536
  // luma bytes and 384 bytes in each chroma plane, so the colour changes at the same height in all
  // three.
  std::vector<uint8_t> bytes = SolidI420(w, h, kRed);
  const auto green = SolidI420(w, h, kGreen);
  std::copy_n(green.begin(), w * h / 2, bytes.begin());
  std::copy_n(green.begin() + w * h, w * h / 8, bytes.begin() + w * h);
  std::copy_n(green.begin() + w * h * 5 / 4, w * h / 8, bytes.begin() + w * h * 5 / 4);
  // The view was never set connected here, so an accepted picture is enough by itself to replace
  // the fill.
  ASSERT_TRUE(view_.Present(Picture(w, h, bytes)));
  const QImage shot = Grab();
  const QRect r = view_.PictureRect();
  // The picture fills the 320 x 240 inside at five times its size, so the colours meet near row
  // 120. Sampling 10 rows from the top and bottom stays well clear of the blended rows.
  EXPECT_TRUE(Near(shot.pixel(r.center().x(), r.top() + 10), qRgb(0, 255, 0)));
  EXPECT_TRUE(Near(shot.pixel(r.center().x(), r.bottom() - 10), qRgb(255, 0, 0)));
}

TEST_F(RemoteViewTest, OnlyTheNewestPictureIsConvertedAndDrawn) {
  view_.SetConnected(true);
  const Yuv colours[] = {kRed, kGreen, kBlue};
  std::vector<std::vector<uint8_t>> pictures;
  for (const Yuv& c : colours) pictures.push_back(SolidI420(320, 240, c));
  // Many pictures from another thread before the view paints.
  std::thread producer([&] {
    for (int i = 0; i < 30; ++i)
      view_.Present(Picture(320, 240, pictures[static_cast<size_t>(i % 3)], 1000 + i));
  });
  // Joining before the grab makes the result certain: all 30 pictures are in, and no paint has
  // come between them.
  producer.join();
  const QImage shot = Grab();
  // Each new picture replaces the waiting one, so 30 calls cost a single conversion.
  EXPECT_EQ(view_.PicturesConverted(), 1u);
  EXPECT_TRUE(Near(shot.pixel(view_.InnerRect().center()), qRgb(0, 0, 255)));  // i = 29: blue
  // The clock must follow the same picture that is drawn, 1000 + 29, and not an earlier one.
  EXPECT_EQ(view_.InfoBar()->ClockTime(), 1029);
  // Repaints draw the converted picture again without converting.
  Grab();
  Grab();
  EXPECT_EQ(view_.PicturesConverted(), 1u);
}

TEST_F(RemoteViewTest, PicturesWithImpossibleSidesOrTooFewBytesAreRefused) {
  const auto bytes = SolidI420(320, 240, kRed);
  EXPECT_FALSE(view_.Present(Picture(321, 240, bytes)));  // odd width
  EXPECT_FALSE(view_.Present(Picture(320, 0, bytes)));
  EXPECT_FALSE(view_.Present(Picture(640, 480, bytes)));  // fewer bytes than the sides need
  // This needs just 8192 * 2 * 3 / 2 = 24576 bytes and the buffer has 115200, so it is the width
  // that gets it refused.
  EXPECT_FALSE(view_.Present(Picture(8192, 2, bytes)));
  // A paint is forced so that a wrongly kept picture would be converted and show up in the count.
  Grab();
  EXPECT_EQ(view_.PicturesConverted(), 0u);
  EXPECT_TRUE(view_.Picture().isNull());
}

TEST_F(RemoteViewTest, ButtonsReportTheirCommands) {
  std::vector<std::pair<int, int>> got;
  view_.SetCommandHandler([&](int command, int lparam) { got.emplace_back(command, lparam); });
  view_.show();
  // Pairs each button id with the command and parameter expected from it. Of these, Record is the
  // one that adds kFromSkinButton.
  const std::pair<int, std::pair<int, int>> cases[] = {
      {v::IDC_SKIN_CONNECT, {v::ID_CONNECT, 0}},
      {v::IDC_SKIN_RECORD, {v::ID_RECORD, v::kFromSkinButton}},
      {v::IDC_SKIN_SNAP, {v::ID_SNAPSHOT, 0}},
      {v::IDC_SKIN_SEARCH, {v::ID_SEARCH_RECORDS, 0}},
      {v::IDC_SKIN_CLOSE, {v::WM_CLOSE, 0}},
      {v::IDC_SKIN_RESTORE, {v::ID_RESTORE_VIDEO_SIZE, 0}},
      {v::IDC_SKIN_MINIMIZE, {v::SC_MINIMIZE, 0}},
      {v::IDC_SKIN_SWITCH, {v::ID_VIEW_MENUBAR, 0}},
  };
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    CSkinButton* button = view_.SkinButton(id);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->HasStrip());
    EXPECT_TRUE(view_.IsOwnButton(button));
    // Emptied for each button, so the single entry expected below can come only from this click.
    got.clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(got.empty());  // posted, not run inside the click
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], want);
  }
  // The Record button toggles; the others stay up.
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_RECORD)->GetState(), halv::kSkinStateDown);
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_SNAP)->GetState(), halv::kSkinStateUp);
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_CONNECT)->ToolTip(0),
            "Connect/disconnect to remote camera.");
  // The info bar is also part of the view, but it must not pass for one of its buttons.
  EXPECT_FALSE(view_.IsOwnButton(view_.InfoBar()));
}

TEST_F(RemoteViewTest, NarrowViewHidesTheTitleButtons) {
  // isVisible is false for a child while its parent is hidden, so the view must be shown for the
  // check at 310 to mean anything.
  view_.show();
  view_.resize(309, 300);
  // No events are processed after the resize, so the buttons must be rearranged during the resize
  // itself.
  EXPECT_FALSE(view_.SkinButton(v::IDC_SKIN_CLOSE)->isVisible());
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_SWITCH)->x(), 272);
  view_.resize(310, 300);
  EXPECT_TRUE(view_.SkinButton(v::IDC_SKIN_CLOSE)->isVisible());
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_SWITCH)->x(), 210);
  EXPECT_EQ(view_.SkinButton(v::IDC_SKIN_SNAP)->y(), 256);
}

TEST_F(RemoteViewTest, DragsTheWindowOnlyWithoutTheMenuBar) {
  std::vector<QPoint> moves;
  view_.SetFrameMover([&](QPoint p) { moves.push_back(p); });
  const QPoint start(100, 20);
  // Drag lock on (menu bar shown): nothing moves.
  QTest::mousePress(&view_, Qt::LeftButton, {}, start);
  // Built by hand so that the left button counts as held during the move. The global position
  // stays at (0, 0), so the drag distance has to come from the local positions: (130, 30) less
  // (100, 20) is (30, 10).
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 10)), QPointF(), Qt::NoButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(&view_, &move);
  QTest::mouseRelease(&view_, Qt::LeftButton, {}, start + QPoint(30, 10));
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(view_.Dragging());

  // A lock of 0 allows dragging; until this call the view refuses it, as the first half shows.
  view_.SetDragLock(0);
  QTest::mousePress(&view_, Qt::LeftButton, {}, start);
  EXPECT_TRUE(view_.Dragging());
  QCoreApplication::sendEvent(&view_, &move);
  ASSERT_EQ(moves.size(), 1u);
  // The mover receives the new window position, not the distance. It only records it here, so the
  // window has not moved and pos() is still the starting point.
  EXPECT_EQ(moves[0], view_.window()->pos() + QPoint(30, 10));
  QTest::mouseRelease(&view_, Qt::LeftButton, {}, start + QPoint(30, 10));
  EXPECT_FALSE(view_.Dragging());
}

TEST(RemoteViewSkin, AnyMissingFileFailsTheSkin) {
  // One file of each kind: a border bitmap, a mask, the no-signal picture and an icon of the info
  // bar. The last shows that a failure in the bar's icons also fails the whole skin.
  const char* files[] = {"Top.bmp", "Mask/Right_Bottom.bmp", "NoSignal.bmp", "Icon/Icon_Con_2.bmp"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    halv::testing::TempDir dir;
    const fs::path copy = dir.path() / "UI_R";
    // A fresh copy for each pass keeps exactly one file missing at a time.
    fs::copy(kSkin, copy, fs::copy_options::recursive);
    fs::remove(copy / file);
    CRemoteView view;
    EXPECT_FALSE(view.LoadSkin(copy));
  }
  // The complete skin must load, which ties the failures above to the removed file.
  CRemoteView view;
  EXPECT_TRUE(view.LoadSkin(kSkin));
}

// Pictures of the view for a person to look at, when HALV_VIEWER_SHOTS names a folder.
TEST_F(RemoteViewTest, ShotsForTheEye) {
  // Without the variable the test is skipped, so ordinary runs write no images. QImage::save does
  // not create folders, so the one named must already exist.
  const char* folder = std::getenv("HALV_VIEWER_SHOTS");
  if (folder == nullptr) GTEST_SKIP() << "HALV_VIEWER_SHOTS not set";
  view_.InfoBar()->SetIconState(v::kSlotVideo, 1);
  view_.InfoBar()->SetIconState(v::kSlotRecord, 1);
  view_.InfoBar()->SetIconState(v::kSlotMotion, 1);
  view_.InfoBar()->SetIconState(v::kSlotActivity, 1);
  // A fixed time keeps the clock text the same from run to run in one time zone.
  view_.SetClock(1700000000);
  Grab().save(QString::fromUtf8(folder) + "/view_disconnected.png");
  view_.SetConnected(true);
  Grab().save(QString::fromUtf8(folder) + "/view_no_signal.png");
  // A gradient picture with a wider aspect than the view.
  const int w = 352, h = 240;
  std::vector<uint8_t> bytes(static_cast<size_t>(w * h * 3 / 2));
  // Luma rises from left to right, from 16 to 234, and stays within the limited range.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bytes[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(16 + x * 219 / w);
  // The chroma planes are 176 x 120, so i % 176 is the column and i / 176 the row. U runs from 64
  // to 191 across the picture and V from 64 to 190 down it.
  for (int i = 0; i < w * h / 4; ++i) {
    bytes[static_cast<size_t>(w * h + i)] =
        static_cast<uint8_t>(64 + (i % (w / 2)) * 128 / (w / 2));
    bytes[static_cast<size_t>(w * h * 5 / 4 + i)] =
        static_cast<uint8_t>(64 + (i / (w / 2)) * 128 / (h / 2));
  }
  ASSERT_TRUE(view_.Present(Picture(w, h, bytes, 1700000000)));
  Grab().save(QString::fromUtf8(folder) + "/view_picture.png");
  view_.InfoBar()->grab().toImage().save(QString::fromUtf8(folder) + "/info_strip.png");
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
