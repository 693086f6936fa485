/*
 * Checks the skinned view at two levels. The layout functions are called with plain numbers and
 * compared with hand-computed rectangles, while the widget tests load the skin pictures from the
 * build folder and drive a live view. A widget test loads the skin, creates the buttons where it
 * needs them, and shows the view before resizing it or sending it input. Results are then read
 * from child geometry, from pixels of a grabbed image, or from callbacks that record what the view
 * reports. Full-screen, close and button commands are posted, so the event loop must run before
 * they can be seen.
 */
#include "station/ui/skin_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "station/core/station_ids.h"
#include "station/ui/skin_layout.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/dib_paint.h"
#include "ui_common/info_bar.h"
#include "ui_common/skin_frame.h"

namespace {

namespace fs = std::filesystem;
namespace ids = halv::ostravane;

// Shared by all tests and therefore read only: a test that removes pictures works on its own copy.
const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_S";

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed load is
// therefore reported with the file name, and the pixel is still read afterwards.
QRgb DibPixel(const fs::path& file, int x, int y) {
  CDib dib;
  EXPECT_EQ(dib.Load(file), 1) << file;
  return DibToImage(dib).pixel(x, y);
}

// ---- pure layout ----------------------------------------------------------------------------

TEST(SkinLayout, ButtonsForViewSizes) {
  struct Case {
    int cx, cy;
    bool top_shown;
    int switch_x;
  };
  // 372 x 308 is a 352 x 288 video inside 10-pixel borders.
  const Case cases[] = {
      {372, 308, true, 272}, {310, 300, true, 210}, {309, 300, false, 272}, {244, 245, false, 207}};
  // Width alone decides whether the top buttons show: 310 and 309 share the height 300 and fall on
  // either side of the limit. Switch sits at cx - 100 while they show (372 - 100 = 272) and at cx
  // - 37 when they are hidden (309 - 37 = 272).
  for (const Case& c : cases) {
    const halv::SkinButtonLayout l = halv::SkinButtonsForSize(c.cx, c.cy);
    SCOPED_TRACE(c.cx);
    EXPECT_EQ(l.top_buttons_shown, c.top_shown);
    EXPECT_EQ(l.buttons[halv::kBtnSwitch], QRect(c.switch_x, 11, 20, 20));
    // The bottom row steps left by 43 pixels: 40 for the button and 3 for the gap. It ends 4
    // pixels above the lower edge.
    EXPECT_EQ(l.buttons[halv::kBtnSearch], QRect(c.cx - 57, c.cy - 44, 40, 40));
    EXPECT_EQ(l.buttons[halv::kBtnSnap], QRect(c.cx - 100, c.cy - 44, 40, 40));
    EXPECT_EQ(l.buttons[halv::kBtnRecord], QRect(c.cx - 143, c.cy - 44, 40, 40));
    EXPECT_EQ(l.buttons[halv::kBtnMotion], QRect(c.cx - 186, c.cy - 44, 40, 40));
    // Close, Restore and Minimize have rectangles even when they are hidden. In a narrow view
    // Switch takes the very place of Close, so only one of the two may be visible.
    EXPECT_EQ(l.buttons[halv::kBtnClose], QRect(c.cx - 37, 11, 20, 20));
    EXPECT_EQ(l.buttons[halv::kBtnRestore], QRect(c.cx - 58, 11, 20, 20));
    EXPECT_EQ(l.buttons[halv::kBtnMinimize], QRect(c.cx - 79, 11, 20, 20));
    // The bar ends at cy - 54, which leaves 10 pixels above the bottom buttons at cy - 44.
    EXPECT_EQ(l.info_bar, QRect(12, c.cy - 74, c.cx - 26, 20));
  }
  // At creation Switch keeps its wide-view place whatever the width.
  EXPECT_EQ(halv::SkinButtonsAtCreate(300, 300).buttons[halv::kBtnSwitch].x(), 200);
}

TEST(SkinLayout, FrameTilesOfANinePatch) {
  // Piece sizes differ between the left and right sides and between top and bottom, so a layout
  // that mixes up two pieces gives wrong positions.
  halv::SkinPieceSizes s;
  s[halv::kPieceTopLeft] = {5, 4};
  s[halv::kPieceTop] = {3, 4};
  s[halv::kPieceTopRight] = {6, 4};
  s[halv::kPieceLeft] = {5, 2};
  s[halv::kPieceRight] = {4, 2};
  s[halv::kPieceBottomLeft] = {5, 3};
  s[halv::kPieceBottom] = {3, 3};
  s[halv::kPieceBottomRight] = {6, 3};
  const QRect rect(10, 20, 20, 12);

  // Positions are grouped by piece, while the separate list keeps the drawing order that the
  // grouping loses.
  std::map<int, std::vector<QPoint>> at;
  std::vector<int> order;
  for (const auto& t : halv::SkinFrameTiles(rect, s)) {
    at[t.piece].push_back(t.at);
    order.push_back(t.piece);
  }
  // (20 - 5 - 6 + 3 - 1) / 3 = 3 copies from x = 15: the last runs one pixel under the corner.
  EXPECT_EQ(at[halv::kPieceTop], (std::vector<QPoint>{{15, 20}, {18, 20}, {21, 20}}));
  // The bottom row starts at 20 + 12 - 3 = 29, the rectangle's lower end less the piece height.
  EXPECT_EQ(at[halv::kPieceBottom], (std::vector<QPoint>{{15, 29}, {18, 29}, {21, 29}}));
  // (12 - 4 - 3 + 2 - 1) / 2 = 3 copies downwards.
  EXPECT_EQ(at[halv::kPieceLeft], (std::vector<QPoint>{{10, 24}, {10, 26}, {10, 28}}));
  // Right pieces align with the outer edge, 10 + 20 - 4 = 26, not with the wider corner, which
  // starts at 24. The last copy covers rows 28 and 29, and row 29 also belongs to the bottom
  // corner.
  EXPECT_EQ(at[halv::kPieceRight], (std::vector<QPoint>{{26, 24}, {26, 26}, {26, 28}}));
  EXPECT_EQ(at[halv::kPieceTopLeft], (std::vector<QPoint>{{10, 20}}));
  EXPECT_EQ(at[halv::kPieceTopRight], (std::vector<QPoint>{{24, 20}}));
  EXPECT_EQ(at[halv::kPieceBottomLeft], (std::vector<QPoint>{{10, 29}}));
  EXPECT_EQ(at[halv::kPieceBottomRight], (std::vector<QPoint>{{24, 29}}));
  // The corners come last, so an overhanging edge copy stays under them.
  ASSERT_GE(order.size(), 4u);
  // The size check above keeps size() - 4 from wrapping round, since the type is unsigned. The
  // corners may come in any order among themselves.
  for (size_t i = order.size() - 4; i < order.size(); ++i)
    EXPECT_TRUE(order[i] == halv::kPieceTopLeft || order[i] == halv::kPieceTopRight ||
                order[i] == halv::kPieceBottomLeft || order[i] == halv::kPieceBottomRight);

  // The inside is what the edge pieces leave, not the corners: 20 - 5 - 4 = 11 wide and 12 - 4 - 3
  // = 5 high.
  EXPECT_EQ(halv::SkinInnerRect(rect, s), QRect(15, 24, 11, 5));
}

TEST(InfoBarLayout, SlotsRunLeftwardsFromTheRightEdge) {
  std::array<halv::StripIconSize, halv::kInfoIconCount> sizes;
  sizes[halv::kIconVideo] = {22, 20};
  sizes[halv::kIconAudio] = {18, 16};
  sizes[halv::kIconRecord] = {10, 20};
  sizes[halv::kIconMotion] = {30, 20};
  sizes[halv::kIconMotion1] = {30, 20};
  // Each slot starts where the previous one ends, less its own icon width: 200 - 22 = 178, 178 -
  // 18 = 160, 160 - 10 = 150, 150 - 30 = 120.
  const auto r = halv::StripSlotRects(halv::StationInfoStrip(), 200, sizes);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], (halv::StripBox{178, 0, 22, 20}));
  EXPECT_EQ(r[1], (halv::StripBox{160, 0, 18, 20}));  // as high as the video icon
  EXPECT_EQ(r[2], (halv::StripBox{150, 0, 10, 20}));
  EXPECT_EQ(r[3], (halv::StripBox{120, 0, 30, 20}));
  // Slot 3 in state 2 picks the second motion icon. Both motion icons have the same size here, so
  // the state does not affect the slot's rectangle.
  EXPECT_EQ(halv::StripSlotIcon(halv::StationInfoStrip(), 3, 2), halv::kIconMotion1);
}

TEST(InfoBarLayout, ClockDropsTheDateWhenTooWide) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  // A stand-alone measure of ten pixels per character keeps the expected widths independent of the
  // fonts installed.
  const auto ten_per_char = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  struct Case {
    int width;
    const char* text;
  };
  // The full text is 21 characters, 210 pixels.
  const Case cases[] = {{200, "  07:08:09"}, {419, "  07:08:09"}, {420, "  2024-03-05 07:08:09"}};
  // The date needs a bar at least twice as wide as the full text: 2 * 210 = 420 shows it and 419
  // does not, although 210 pixels would fit in both.
  for (const Case& c : cases)
    EXPECT_EQ(halv::StripClockText(t, c.width, ten_per_char), c.text) << c.width;
}

// ---- the view with the skin the build draws --------------------------------------------------

class SkinViewTest : public ::testing::Test {
 protected:
  // A copy of the program's skin that a test may break.
  fs::path CopySkin() {
    // Call this once per test: the recursive copy does not overwrite, so a second call would throw
    // on the files already there.
    const fs::path copy = dir_ / "UI_S";
    fs::copy(kSkin, copy, fs::copy_options::recursive);
    return copy;
  }

  // gtest builds a new fixture for each test, so a skin broken in one test is not seen by the
  // next.
  halv::testing::TempDir dir_;
};

TEST_F(SkinViewTest, ProgramSkinLoadsWithEveryButtonPicture) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  CDib left, top, right, bottom;
  ASSERT_EQ(left.Load(kSkin / "Left.bmp"), 1);
  ASSERT_EQ(top.Load(kSkin / "Top.bmp"), 1);
  ASSERT_EQ(right.Load(kSkin / "Right.bmp"), 1);
  ASSERT_EQ(bottom.Load(kSkin / "Bottom.bmp"), 1);
  EXPECT_EQ(view.LeftBorder(), left.Width());
  EXPECT_EQ(view.TopBorder(), top.Height());
  EXPECT_EQ(view.HorzBorderSum(), left.Width() + right.Width());
  EXPECT_EQ(view.VertBorderSum(), top.Height() + bottom.Height());
  // The info bar (6 below the video, 20 high) and the bottom buttons fit in the bottom border.
  EXPECT_GE(view.BottomBorder(), 78);

  view.resize(400, 380);
  view.CreateButtons(400, 380);
  // Relies on the button ids being consecutive from Motion to Switch. An id without a button would
  // give null and stop the test before b is used.
  for (int id = ids::IDC_SKIN_MOTION; id <= ids::IDC_SKIN_SWITCH; ++id) {
    CSkinButton* b = view.SkinButton(id);
    ASSERT_NE(b, nullptr);
    SCOPED_TRACE(b->text().toStdString());
    EXPECT_TRUE(b->HasStrip());
    // Each picture is exactly the size of the button's place.
    EXPECT_EQ(QSize(b->PictureWidth(), b->PictureHeight()), b->size());
    EXPECT_EQ(view.IsSkinButton(b), 1);
  }
  EXPECT_EQ(view.IsSkinButton(view.InfoBar()), 0);
  for (const CDib* mask : view.MaskPieces()) EXPECT_TRUE(mask->IsValid());
}

TEST_F(SkinViewTest, AMissingSkinPictureFailsTheLoad) {
  // Each pass starts from a full copy, so exactly one picture is missing and the failure can only
  // come from that file.
  for (const char* file : {"Left_Top.bmp", "Right.bmp", "Mask/Bottom.bmp", "Mask/Right_Top.bmp",
                           "Icon/Icon_Video.bmp", "Icon/Icon_Motion1.bmp"}) {
    halv::testing::TempDir dir;
    const fs::path skin = dir / "UI_S";
    fs::copy(kSkin, skin, fs::copy_options::recursive);
    fs::remove(skin / file);
    CSkinView view;
    EXPECT_EQ(view.LoadSkin(skin), 0) << file;
  }
  CSkinView view;
  EXPECT_EQ(view.LoadSkin(dir_ / "nowhere"), 0);
}

TEST_F(SkinViewTest, MissingButtonStrips) {
  const fs::path skin = CopySkin();
  fs::remove(skin / "Btn" / "Btn_Snap.bmp");
  {
    CSkinView view;
    ASSERT_EQ(view.LoadSkin(skin), 1) << "a missing strip is no load failure";
    view.CreateButtons(400, 380);
    // Qt holds back resize events for a hidden widget, so the view is shown first and the
    // following resize lays out the children at once.
    view.show();
    EXPECT_FALSE(view.SkinButton(ids::IDC_SKIN_SNAP)->HasStrip());
    view.resize(300, 300);
    // Even without its picture the button follows the new size: 300 - 100 = 200 and 300 - 44 =
    // 256.
    EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SNAP)->geometry(), QRect(200, 256, 40, 40));
  }
  // Snap's strip is still missing from this copy as well; the difference from the first half is
  // the Motion strip.
  fs::remove(skin / "Btn" / "Btn_Motion.bmp");
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(skin), 1);
  view.CreateButtons(400, 380);
  view.show();
  view.resize(300, 300);
  // Without the Motion strip the buttons stay where they were created.
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SEARCH)->geometry(), QRect(343, 336, 40, 40));
  // The info bar does follow the resize, unlike the buttons: 300 - 74 = 226 and 300 - 26 = 274.
  // Search above keeps 400 - 57 = 343 and 380 - 44 = 336 from its creation.
  EXPECT_EQ(view.InfoBar()->geometry(), QRect(12, 226, 274, 20));
}

TEST_F(SkinViewTest, NarrowViewHidesTheTopButtons) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  view.resize(372, 308);
  view.CreateButtons(372, 308);
  view.show();
  EXPECT_TRUE(view.SkinButton(ids::IDC_SKIN_CLOSE)->isVisible());
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SWITCH)->x(), 272);
  view.resize(300, 308);
  EXPECT_FALSE(view.TopButtonsShown());
  for (int id : {ids::IDC_SKIN_CLOSE, ids::IDC_SKIN_RESTORE, ids::IDC_SKIN_MINIMIZE})
    EXPECT_FALSE(view.SkinButton(id)->isVisible()) << id;
  // With the top buttons gone Switch moves to the right end, 300 - 37 = 263.
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SWITCH)->x(), 263);
  // Growing past the limit must bring the hidden buttons back, so hiding is not final.
  view.resize(320, 308);
  EXPECT_TRUE(view.SkinButton(ids::IDC_SKIN_RESTORE)->isVisible());
}

TEST_F(SkinViewTest, RenderingShowsFrameButtonsVideoAndClock) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  const int cx = 420, cy = 400;
  view.resize(cx, cy);
  view.CreateButtons(cx, cy);
  view.InfoBar()->SetIconState(ids::kSlotVideo, 1);
  view.show();
  QApplication::processEvents();
  const QImage shot = view.grab().toImage();

  // Frame pieces at their places, 1:1.
  EXPECT_EQ(shot.pixel(4, view.TopBorder() + 3), DibPixel(kSkin / "Left.bmp", 4, 3));
  EXPECT_EQ(shot.pixel(cx - view.RightBorder() + 2, view.TopBorder() + 1),
            DibPixel(kSkin / "Right.bmp", 2, 1));
  CDib top;
  ASSERT_EQ(top.Load(kSkin / "Top.bmp"), 1);
  CDib top_left;
  ASSERT_EQ(top_left.Load(kSkin / "Left_Top.bmp"), 1);
  // The first copy of the top piece starts right after the corner, so one pixel past the corner is
  // column 1 of the picture.
  EXPECT_EQ(shot.pixel(top_left.Width() + 1, 20), DibToImage(top).pixel(1, 20));
  EXPECT_EQ(shot.pixel(0, 0), DibPixel(kSkin / "Left_Top.bmp", 0, 0));
  CDib bottom_right;
  ASSERT_EQ(bottom_right.Load(kSkin / "Right_Bottom.bmp"), 1);
  // Measured from the far ends on both sides, so the check holds whatever the size of the corner
  // picture.
  EXPECT_EQ(shot.pixel(cx - 5, cy - 9),
            DibToImage(bottom_right).pixel(bottom_right.Width() - 5, bottom_right.Height() - 9));

  // Inside: the dark fill while no video is shown.
  const QRect inner = view.InnerRect();
  EXPECT_EQ(shot.pixel(inner.center()), qRgb(21, 1, 133));

  // The Record button shows its "up" picture.
  CSkinButton* record = view.SkinButton(ids::IDC_SKIN_RECORD);
  const QPoint at = record->geometry().topLeft() + QPoint(20, 20);
  // The strip stacks its 40-pixel pictures downwards. Row 4 * 40 + 20 = 180 is the middle of the
  // picture with index 4, matching the middle of the button.
  EXPECT_EQ(shot.pixel(at), DibPixel(kSkin / "Btn" / "Btn_Record.bmp", 20, 4 * 40 + 20));

  // The info bar: the video icon at its right end, cyan clock digits at its left.
  CInfoBar* bar = view.InfoBar();
  const QPoint bar_at = bar->geometry().topLeft();
  CDib video_icon;
  ASSERT_EQ(video_icon.Load(kSkin / "Icon" / "Icon_Video.bmp"), 1);
  // The matches are collected in one flag, so a wrong icon gives one failure instead of one per
  // pixel.
  bool icon_matches = true;
  for (int y = 0; y < video_icon.Height(); ++y)
    for (int x = 0; x < video_icon.Width(); ++x)
      icon_matches &= shot.pixel(bar_at + QPoint(bar->width() - video_icon.Width() + x, y)) ==
                      DibToImage(video_icon).pixel(x, y);
  EXPECT_TRUE(icon_matches);
  int cyan = 0;
  // ClockRect is in the bar's own coordinates and has to be shifted to the view's before it is
  // used on the grabbed image.
  const QRect clock = bar->ClockRect().translated(bar_at);
  for (int y = clock.top(); y <= clock.bottom(); ++y)
    for (int x = clock.left(); x <= clock.right(); ++x) {
      const QColor c(shot.pixel(x, y));
      // Limits instead of an exact colour let smoothed glyph edges count too, while the black
      // background does not.
      cyan += c.red() < 40 && c.green() > 150 && c.blue() > 150;
    }
  EXPECT_GT(cyan, 20) << "the clock text in RGB(0,196,196)";
  EXPECT_TRUE(bar->ClockRunning());

  // A video frame replaces the fill, scaled to the inside.
  QImage frame(64, 48, QImage::Format_RGB32);
  // A single colour survives any scaling, so the centre pixel can be compared exactly.
  frame.fill(qRgb(0, 220, 0));
  view.SetVideoFrame(frame);
  EXPECT_EQ(view.grab().toImage().pixel(inner.center()), qRgb(0, 220, 0));

  // A frame of the area's own size is drawn pixel for pixel.
  QImage exact(inner.size(), QImage::Format_RGB32);
  for (int y = 0; y < exact.height(); ++y)
    for (int x = 0; x < exact.width(); ++x) exact.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 7));
  // Each pixel carries its own coordinates, so a shift or a rescale by even one pixel shows up at
  // the corners and their neighbours. The masks keep the values within a colour byte.
  view.SetVideoFrame(exact);
  const QImage drawn = view.grab().toImage();
  for (const QPoint p :
       {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(inner.width() - 1, inner.height() - 1)})
    EXPECT_EQ(drawn.pixel(inner.topLeft() + p), exact.pixel(p)) << p.x() << "," << p.y();
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // Returning false lets the event go on to the widget, so counting does not change the painting.
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(SkinViewTest, InfoBarRepaintsOnlyOnAChangedSlot) {
  CInfoBar bar;
  ASSERT_EQ(bar.LoadIcons(kSkin), 1);
  bar.resize(300, 20);
  bar.show();
  // The first paint is handled before the counter is installed, so it is not counted.
  QApplication::processEvents();
  PaintCounter counter;
  bar.installEventFilter(&counter);

  bar.SetIconState(ids::kSlotMotion, 2);
  // No event loop runs between the call and this check, so the bar must have repainted before
  // SetIconState returned.
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(bar.IconState(ids::kSlotMotion), 2);
  bar.SetIconState(ids::kSlotMotion, 2);
  bar.SetIconState(7, 1);  // no such slot
  // Neither the repeated state nor the slot number out of range may add a paint.
  EXPECT_EQ(counter.paints, 1);

  // The paused-motion icon is shown in the motion slot.
  const QRect motion_rect = bar.SlotRect(ids::kSlotMotion);
  const QRect audio_rect = bar.SlotRect(ids::kSlotAudio);
  const QImage shot = bar.grab().toImage();
  CDib motion1;
  ASSERT_EQ(motion1.Load(kSkin / "Icon" / "Icon_Motion1.bmp"), 1);
  const QImage m1 = DibToImage(motion1);
  int same = 0;
  for (int y = 0; y < m1.height(); ++y)
    for (int x = 0; x < m1.width(); ++x)
      same += shot.pixel(motion_rect.topLeft() + QPoint(x, y)) == m1.pixel(x, y);
  EXPECT_EQ(same, m1.width() * m1.height());
  // An off slot is black.
  EXPECT_EQ(shot.pixel(audio_rect.center()), qRgb(0, 0, 0));
}

TEST_F(SkinViewTest, ButtonsPostTheirCommands) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  view.resize(400, 380);
  view.CreateButtons(400, 380);
  std::vector<int> commands;
  int closes = 0, minimizes = 0;
  view.SetCommandTarget([&](int id) { commands.push_back(id); });
  view.SetCloseTarget([&] { ++closes; });
  view.SetMinimizeTarget([&] { ++minimizes; });

  struct Case {
    int button;
    int command;  // 0: none
  };
  const Case cases[] = {
      {ids::IDC_SKIN_MOTION, ids::ID_COMMAND_DETECTION},
      {ids::IDC_SKIN_RECORD, ids::ID_COMMAND_RECORD},
      {ids::IDC_SKIN_SNAP, ids::ID_COMMAND_SNAPSHOT},
      {ids::IDC_SKIN_SEARCH, ids::ID_COMMAND_SEARCH_RECORDS},
      {ids::IDC_SKIN_RESTORE, ids::ID_VIEW_RESTORE_SIZE},
      {ids::IDC_SKIN_SWITCH, ids::ID_VIEW_MENU_BAR},
  };
  for (const Case& c : cases) {
    // Emptied for each button, so the comparison below also proves that a click posts its command
    // exactly once.
    commands.clear();
    view.SkinButton(c.button)->click();
    EXPECT_TRUE(commands.empty()) << "posted, not run inside the click";
    QApplication::processEvents();
    EXPECT_EQ(commands, std::vector<int>{c.command}) << c.button;
  }
  commands.clear();
  // Minimize runs its target inside the click, while Close waits for the event loop. Neither goes
  // through the command target.
  view.SkinButton(ids::IDC_SKIN_MINIMIZE)->click();
  EXPECT_EQ(minimizes, 1) << "minimised directly";
  view.SkinButton(ids::IDC_SKIN_CLOSE)->click();
  EXPECT_EQ(closes, 0);
  QApplication::processEvents();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(commands.empty());

  // Tooltips and kinds as the table of buttons gives them.
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_RECORD)->Kind(), halv::kSkinToggle);
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_RECORD)->ToolTip(1), "Stop video recording.");
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_MOTION)->ToolTip(0), "Enable motion detection.");
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SNAP)->Kind(), halv::kSkinPush);
  EXPECT_EQ(view.SkinButton(ids::IDC_SKIN_SWITCH)->ToolTip(1),
            "Show/hide menu bar and status bar.");
}

// Sends the event synchronously, so its direct effects can be checked on return. `held` is the
// state after the event: it includes the button on a press and no longer does on a release.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(SkinViewTest, DoubleClickOnTheVideoAsksForFullScreen) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  view.resize(400, 380);
  view.show();
  std::vector<int> commands;
  view.SetCommandTarget([&](int id) { commands.push_back(id); });
  QWidget* video = view.VideoWindow();
  // The second round proves that a double click asks again each time and does not depend on an
  // earlier one.
  for (int i = 0; i < 2; ++i) {
    SendMouse(video, QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
  }
  // The right button must add nothing to the two commands already recorded.
  SendMouse(video, QEvent::MouseButtonDblClick, {10, 10}, Qt::RightButton, Qt::RightButton);
  QApplication::processEvents();
  EXPECT_EQ(commands, (std::vector<int>{ids::ID_VIEW_FULL_SCREEN, ids::ID_VIEW_FULL_SCREEN}));
}

TEST_F(SkinViewTest, DraggingFollowsTheDragLock) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  view.resize(400, 380);
  view.move(100, 100);
  view.show();
  std::vector<QPoint> moves;
  // The view only reports where the frame should go; this target records the position and moves
  // nothing.
  view.SetFrameMover([&](QPoint p) { moves.push_back(p); });

  ASSERT_EQ(view.DragLock(), 1) << "the menu bar is shown at first";
  SendMouse(&view, QEvent::MouseButtonPress, {5, 100}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(&view, QEvent::MouseMove, {25, 130}, Qt::NoButton, Qt::LeftButton);
  SendMouse(&view, QEvent::MouseButtonRelease, {25, 130}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(view.Dragging());

  view.SetDragLock(0);
  // Read back instead of assuming (100, 100), since the window system may place the window
  // elsewhere.
  const QPoint origin = view.window()->pos();
  SendMouse(&view, QEvent::MouseButtonPress, {5, 100}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(view.Dragging());
  SendMouse(&view, QEvent::MouseMove, {25, 130}, Qt::NoButton, Qt::LeftButton);
  SendMouse(&view, QEvent::MouseButtonRelease, {25, 130}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view.Dragging());
  ASSERT_EQ(moves.size(), 1u);
  // The pointer went from (5, 100) to (25, 130), so the frame is asked to move by (20, 30) from
  // where it stood at the press.
  EXPECT_EQ(moves[0], origin + QPoint(20, 30));
  // A move without the button held after the release does nothing.
  SendMouse(&view, QEvent::MouseMove, {60, 160}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moves.size(), 1u);
}

TEST_F(SkinViewTest, HoverTextsReachTheStatusTarget) {
  CSkinView view;
  ASSERT_EQ(view.LoadSkin(kSkin), 1);
  view.resize(400, 380);
  view.CreateButtons(400, 380);
  view.show();
  std::vector<halv::SkinStatusText> reports;
  view.SetStatusTextTarget([&](const halv::SkinStatusText& r) { reports.push_back(r); });
  CSkinButton* snap = view.SkinButton(ids::IDC_SKIN_SNAP);
  // No button is held: plain hovering is enough, and the report arrives without running the event
  // loop.
  SendMouse(snap, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Take a video frame snapshot.");
}

}  // namespace

// Widgets cannot be created without a QApplication, so the tests start through this helper with
// that application type.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
