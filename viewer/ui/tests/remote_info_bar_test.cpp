/*
 * Checks the info strip at two levels: the pure slot arithmetic, fed with invented icon sizes, and
 * the widget itself, drawn with the real skin icons. The widget tests drive a bar through its
 * setters, then read its state back or compare a grab of it with the same bitmaps loaded
 * separately. The fixture loads the icons and sets a size of 500 x 20 first, and a skin that does
 * not load stops the test there. State carries over inside a test, so the order of the setter
 * calls matters.
 */
#include "viewer/ui/remote_info_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>

#include <filesystem>

#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/dib_paint.h"
#include "viewer/core/remote_info_layout.h"
#include "viewer/core/remote_view_ids.h"

namespace {

namespace fs = std::filesystem;
namespace v = halv::viewer;

const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_R";

QImage IconImage(int icon) {
  CDib dib;
  EXPECT_TRUE(dib.Load(kSkin / "Icon" /
                       std::string(v::RemoteInfoStrip().icon_files[static_cast<size_t>(icon)])));
  return DibToImage(dib);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False lets the event go on to the widget, so counting does not suppress the paint.
    return false;
  }
};

class RemoteInfoBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bar_.LoadIcons(kSkin));
    bar_.resize(500, 20);
  }
  CRemoteInfoBar bar_;
};

TEST(RemoteInfoLayout, SlotsRunRightToLeftAndIconsFollowTheState) {
  std::array<halv::StripIconSize, v::kRemoteInfoIconCount> sizes;
  // One width per icon, not per slot: the two motion icons share 13 and the two activity icons
  // share 14. From a strip width of 200 the slots are taken off the right: 200 - 14 = 186, then
  // 176, 165, 153 and 140.
  const int widths[] = {10, 11, 12, 13, 13, 14, 14};
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = {widths[i], 18};
  const auto r = halv::StripSlotRects(v::RemoteInfoStrip(), 200, sizes);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[v::kSlotActivity], (halv::StripBox{186, 0, 14, 18}));
  EXPECT_EQ(r[v::kSlotVideo], (halv::StripBox{176, 0, 10, 18}));
  EXPECT_EQ(r[v::kSlotAudio], (halv::StripBox{165, 0, 11, 18}));
  EXPECT_EQ(r[v::kSlotRecord], (halv::StripBox{153, 0, 12, 18}));
  EXPECT_EQ(r[v::kSlotMotion], (halv::StripBox{140, 0, 13, 18}));

  struct Case {
    int slot, state, icon;
  };
  // An icon of -1 means that nothing is drawn, for state 0 as well as for slot 5, one past the
  // last. Motion and activity pick a different icon for states 1 and 2.
  const Case cases[] = {{v::kSlotVideo, 0, -1},
                        {v::kSlotVideo, 2, v::kIconVideo},
                        {v::kSlotRecord, 1, v::kIconRecord},
                        {v::kSlotMotion, 1, v::kIconMotion},
                        {v::kSlotMotion, 2, v::kIconMotion1},
                        {v::kSlotActivity, 1, v::kIconCon1},
                        {v::kSlotActivity, 2, v::kIconCon2},
                        {5, 1, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(halv::StripSlotIcon(v::RemoteInfoStrip(), c.slot, c.state), c.icon)
        << c.slot << "/" << c.state;
}

TEST_F(RemoteInfoBarTest, IconsDrawnByState) {
  const int record = v::kSlotRecord, motion = v::kSlotMotion, activity = v::kSlotActivity;
  // Each icon has a pixel of its own colour at its middle (the icons are drawn round the
  // middle on black).
  const auto expect_slot = [&](int slot, int icon) {
    const QImage shot = bar_.grab().toImage();
    const QRect r = bar_.SlotRect(slot);
    const QImage want = icon < 0 ? QImage() : IconImage(icon);
    bool same = true;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        // An off slot must be pure black, which also proves that the previous icon was erased.
        const QRgb expected = icon < 0 ? qRgb(0, 0, 0) : want.pixel(x, y);
        // Folding the comparison into one flag gives a single failure for a slot instead of one
        // for each pixel.
        same = same && shot.pixel(r.x() + x, r.y() + y) == expected;
      }
    EXPECT_TRUE(same) << "slot " << slot << " icon " << icon;
  };
  expect_slot(record, -1);
  bar_.SetIconState(record, 1);
  expect_slot(record, v::kIconRecord);
  bar_.SetIconState(motion, 1);
  expect_slot(motion, v::kIconMotion);
  bar_.SetIconState(motion, 2);
  expect_slot(motion, v::kIconMotion1);
  bar_.ToggleActivity();
  expect_slot(activity, v::kIconCon1);
  bar_.ToggleActivity();
  expect_slot(activity, v::kIconCon2);
  bar_.SetActivityOff();
  expect_slot(activity, -1);
  // Connection at the right edge.
  EXPECT_EQ(bar_.SlotRect(activity).right(), bar_.width() - 1);
}

TEST_F(RemoteInfoBarTest, ActivityBlinksAndAnUnchangedStateDrawsNothing) {
  // From off, the toggle goes to 1 and then alternates between 1 and 2; it does not return to 0 by
  // itself.
  const int states[] = {1, 2, 1, 2};
  for (int want : states) {
    bar_.ToggleActivity();
    EXPECT_EQ(bar_.IconState(v::kSlotActivity), want);
  }
  bar_.SetActivityOff();
  EXPECT_EQ(bar_.IconState(v::kSlotActivity), 0);
  bar_.SetIconState(v::kSlotActivity, 2);
  bar_.ToggleActivity();
  EXPECT_EQ(bar_.IconState(v::kSlotActivity), 1);

  // The first paints after showing must be over before the counter is installed, or they would be
  // counted too.
  bar_.show();
  QCoreApplication::processEvents();
  PaintCounter counter;
  bar_.installEventFilter(&counter);
  bar_.SetIconState(v::kSlotRecord, 1);
  // No events are processed since the setter, so the paint has to happen inside the call; a merely
  // scheduled one would leave the count at 0.
  EXPECT_EQ(counter.paints, 1);
  bar_.SetIconState(v::kSlotRecord, 1);
  // Slot 9 does not exist, and setting it must be ignored without a paint.
  bar_.SetIconState(9, 1);
  EXPECT_EQ(counter.paints, 1);
  bar_.removeEventFilter(&counter);
}

TEST_F(RemoteInfoBarTest, ClockShowsThePictureTimeAndDropsTheDateWhenNarrow) {
  // Before any picture: the construction time, which does not advance by itself.
  const std::time_t made = bar_.ClockTime();
  EXPECT_LE(std::abs(made - std::time(nullptr)), 5);
  const std::time_t t = 1700000000;
  bar_.SetClockTime(t);
  std::tm local{};
  // The expected text is built in local time, so the test holds in whatever time zone it runs.
  localtime_r(&t, &local);
  char full[64], short_form[64];
  std::strftime(full, sizeof full, "  %Y-%m-%d %H:%M:%S", &local);
  std::strftime(short_form, sizeof short_form, "  %H:%M:%S", &local);
  EXPECT_EQ(bar_.ClockText(), full);

  // The date stays while the full text takes at most half the bar. With a text 150 wide, a bar of
  // 300 shows it and one of 298 drops the date. Measuring with the bar's own font keeps this
  // independent of the installed fonts.
  const int full_width = QFontMetrics(bar_.font()).horizontalAdvance(QString::fromLatin1(full));
  bar_.resize(2 * full_width, 20);
  EXPECT_EQ(bar_.ClockText(), full);
  bar_.resize(2 * full_width - 2, 20);
  EXPECT_EQ(bar_.ClockText(), short_form);

  // The text is drawn in cyan at the top-left corner.
  bar_.resize(500, 20);
  const QImage shot = bar_.grab().toImage();
  bool cyan = false;
  const QRect r = bar_.ClockRect();
  EXPECT_EQ(r.topLeft(), QPoint(0, 0));
  // One pixel of the exact colour is enough, since smoothed glyph edges may blend with the
  // background.
  for (int y = 0; y < r.height() && !cyan; ++y)
    for (int x = 0; x < r.width() && !cyan; ++x) cyan = shot.pixel(x, y) == qRgb(0, 196, 196);
  EXPECT_TRUE(cyan);
  EXPECT_TRUE(bar_.ClockRunning());
}

TEST(RemoteInfoBarIcons, AMissingIconFailsTheLoad) {
  halv::testing::TempDir dir;
  const fs::path copy = dir.path() / "UI_R";
  // The icon is removed from a copy, because the other tests load the same skin folder.
  fs::copy(kSkin, copy, fs::copy_options::recursive);
  fs::remove(copy / "Icon" / "Icon_Con_1.bmp");
  CRemoteInfoBar bar;
  EXPECT_FALSE(bar.LoadIcons(copy));
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
