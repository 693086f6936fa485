/*
 * Drives a CNavigatorBar with made-up mouse events and checks four things: the position, how often
 * the moved handler ran, the looks of the buttons, and the painted pixels. The fixture loads the
 * real skin, sizes the bar from it, sets a range of 100 and counts the reports in moved_.
 * Positions run from 1 to the range, not from 0. The tests keep two sources of change apart:
 * SetPosition and SetRange are silent, while drags, step buttons and the menu steps report.
 */
#include "player/ui/navigator_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <filesystem>
#include <vector>

#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::EventMark;

// The tests run on the skin in the program folder, so places are taken from the loaded buttons and
// layout instead of being written as fixed pixels.
const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_P";
constexpr int kWidth = 300;
constexpr uint32_t kRange = 100;

// Follows Qt's rule for mouse events: `button` is the one that caused the event, `held` those down
// after it. A move therefore has no `button`, and a release of the left button has nothing held.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held,
           Qt::MouseButton button = Qt::NoButton) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

class NavigatorBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skin comes first because the height is taken from it; a bar without one has height 0. A
    // failed ASSERT here also keeps the test body from running.
    ASSERT_EQ(bar_.LoadSkin(kSkin), 1);
    bar_.resize(kWidth, bar_.GetHeight());
    bar_.SetRange(kRange);
    bar_.SetMovedHandler([this] { ++moved_; });
  }

  // The middle of a button where it stands now. The thumb travels with the position, so its centre
  // must be asked for again after each SetPosition.
  QPoint Centre(int kind) const {
    const CStateBitmapButton& b = bar_.Button(kind);
    return QPoint(b.X() + b.FrameWidth() / 2, b.Y() + b.Height() / 2);
  }
  void Press(QPoint at) {
    Mouse(&bar_, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  }
  void DragTo(QPoint at) { Mouse(&bar_, QEvent::MouseMove, at, Qt::LeftButton); }
  void HoverTo(QPoint at) { Mouse(&bar_, QEvent::MouseMove, at, Qt::NoButton); }
  void Release(QPoint at) {
    Mouse(&bar_, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
  }
  // RGB32 gives each pixel a full alpha byte, so it can be compared directly with a qRgb value.
  // The grab renders the bar even though it was never shown.
  QImage Picture() { return bar_.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  CNavigatorBar bar_;
  int moved_ = 0;
};

TEST_F(NavigatorBarTest, SkinGivesTheLayout) {
  EXPECT_EQ(bar_.objectName(), "Navigator");
  EXPECT_GT(bar_.GetHeight(), 0);
  const halv::NavigatorLayout& layout = bar_.Layout();
  // The track starts where the previous button ends, and thumb_max is the thumb's left edge when
  // its right edge touches the next button.
  EXPECT_EQ(layout.track_left,
            bar_.Button(halv::kNavPrevious).X() + bar_.Button(halv::kNavPrevious).FrameWidth());
  EXPECT_EQ(layout.thumb_max + bar_.Button(halv::kNavThumb).FrameWidth(),
            bar_.Button(halv::kNavNext).X());
  EXPECT_EQ(bar_.GetPosition(), 1u);
  EXPECT_EQ(bar_.Button(halv::kNavThumb).X(), layout.track_left);

  bar_.SetPosition(kRange + 5);  // clamped to N
  EXPECT_EQ(bar_.GetPosition(), kRange);
  EXPECT_EQ(bar_.Button(halv::kNavThumb).X(), layout.thumb_max);

  // The position was 100 and falls to 1 with the new range. The thumb could stand at either end
  // then, as 1 is both the first and the last position.
  bar_.SetRange(1);  // a range of 1 keeps the thumb at its rightmost place
  EXPECT_EQ(bar_.GetPosition(), 1u);
  EXPECT_EQ(bar_.Button(halv::kNavThumb).X(), bar_.Layout().thumb_max);
  EXPECT_EQ(moved_, 0);  // set by the program, not by the user
}

TEST_F(NavigatorBarTest, DraggingPastBothEndsGivesNAndOne) {
  const QPoint thumb = Centre(halv::kNavThumb);
  Press(thumb);
  EXPECT_EQ(moved_, 0);
  // Far outside the bar, at x = 3000; Qt keeps sending moves to the widget that holds the press,
  // so a drag must cope with such places.
  DragTo(QPoint(kWidth * 10, thumb.y()));
  EXPECT_EQ(bar_.GetPosition(), kRange);
  EXPECT_EQ(moved_, 1);
  DragTo(QPoint(kWidth / 2, thumb.y()));
  EXPECT_GT(bar_.GetPosition(), 1u);
  EXPECT_LT(bar_.GetPosition(), kRange);
  DragTo(QPoint(-kWidth * 10, thumb.y()));
  EXPECT_EQ(bar_.GetPosition(), 1u);
  // One report for each of the three drags; the press added none.
  EXPECT_EQ(moved_, 3);
  Release(QPoint(-kWidth * 10, thumb.y()));
  // The button was let go far from the thumb, so its look is normal and not hover.
  EXPECT_EQ(bar_.Button(halv::kNavThumb).State(), halv::kNavStateNormal);

  // The grab point is kept: pressing the thumb off its left edge and moving right by one step
  // moves the position by about one.
  bar_.SetPosition(50);
  const QPoint at = Centre(halv::kNavThumb);
  Press(at);
  DragTo(at + QPoint(0, 1));  // moved, but not sideways: the position stays
  EXPECT_EQ(bar_.GetPosition(), 50u);
  Release(at);
}

TEST_F(NavigatorBarTest, ClickOnTheThumbWithoutAMoveReportsNothing) {
  bar_.SetPosition(40);
  const QPoint thumb = Centre(halv::kNavThumb);
  Press(thumb);
  DragTo(thumb);  // a move event at the press point is no move
  Release(thumb);
  EXPECT_EQ(moved_, 0);
  EXPECT_EQ(bar_.GetPosition(), 40u);
}

// A step is taken on the press, not on the release, and is reported even when it is clamped: at
// position 1 the previous button leaves 1 but still counts one move.
TEST_F(NavigatorBarTest, StepButtonsClampAndStillReport) {
  struct Case {
    uint32_t start;
    int kind;
    uint32_t result;
  };
  const Case cases[] = {
      {1, halv::kNavPrevious, 1},       {2, halv::kNavPrevious, 1},
      {50, halv::kNavNext, 51},         {kRange - 1, halv::kNavNext, kRange},
      {kRange, halv::kNavNext, kRange},
  };
  for (const Case& c : cases) {
    bar_.SetPosition(c.start);
    // SetPosition does not report, so the count after the press belongs to that press alone.
    moved_ = 0;
    const QPoint at = Centre(c.kind);
    Press(at);
    EXPECT_EQ(bar_.Button(c.kind).State(), halv::kNavStatePressed);
    EXPECT_EQ(bar_.GetPosition(), c.result) << c.start << " kind " << c.kind;
    EXPECT_EQ(moved_, 1) << c.start << " kind " << c.kind;
    Release(at);
    EXPECT_EQ(bar_.Button(c.kind).State(), halv::kNavStateHover);  // still under the cursor
  }
}

TEST_F(NavigatorBarTest, MenuStepsClampAndStillReport) {
  // The steps go 99 to 100, 100 to 100, then from 1 to 1. Two of the three change nothing, yet
  // moved_ ends at 3.
  bar_.SetPosition(kRange - 1);
  bar_.NextFrame();
  EXPECT_EQ(bar_.GetPosition(), kRange);
  bar_.NextFrame();
  EXPECT_EQ(bar_.GetPosition(), kRange);
  bar_.SetPosition(1);
  bar_.PreviousFrame();
  EXPECT_EQ(bar_.GetPosition(), 1u);
  EXPECT_EQ(moved_, 3);
}

TEST_F(NavigatorBarTest, HoverAndReleaseAwayLooks) {
  const QPoint next = Centre(halv::kNavNext);
  HoverTo(next);
  EXPECT_EQ(bar_.Button(halv::kNavNext).State(), halv::kNavStateHover);
  HoverTo(Centre(halv::kNavPrevious));  // onto another button
  EXPECT_EQ(bar_.Button(halv::kNavNext).State(), halv::kNavStateNormal);
  EXPECT_EQ(bar_.Button(halv::kNavPrevious).State(), halv::kNavStateHover);
  // Sent by hand, since no real cursor leaves the bar here.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&bar_, &leave);
  EXPECT_EQ(bar_.Button(halv::kNavPrevious).State(), halv::kNavStateNormal);

  // Pressed, dragged off and back on, then released away: the normal look.
  Press(next);
  // The middle of the bar lies off the next button. While the mouse is held, the pressed look
  // follows whether the cursor is over the button.
  DragTo(QPoint(kWidth / 2, next.y()));
  EXPECT_EQ(bar_.Button(halv::kNavNext).State(), halv::kNavStateNormal);
  DragTo(next);
  EXPECT_EQ(bar_.Button(halv::kNavNext).State(), halv::kNavStatePressed);
  DragTo(QPoint(kWidth / 2, next.y()));
  Release(QPoint(kWidth / 2, next.y()));
  EXPECT_EQ(bar_.Button(halv::kNavNext).State(), halv::kNavStateNormal);
}

// Counts the pixels of `colour` in the top `rows` rows. The alpha byte is masked off on both
// sides, so only red, green and blue are compared.
int CountColour(const QImage& image, QRgb colour, int rows) {
  int n = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < image.width(); ++x)
      n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  }
  return n;
}

TEST_F(NavigatorBarTest, MarksAreDrawnOnlyWhileThereAreMarks) {
  const QRgb green = qRgb(0, 128, 0);
  const QRgb red = qRgb(255, 0, 0);
  // These zero counts also show that the skin itself has neither colour, so whatever is found
  // later comes from the marks.
  EXPECT_EQ(CountColour(Picture(), green, bar_.GetHeight()), 0);
  EXPECT_EQ(CountColour(Picture(), red, bar_.GetHeight()), 0);

  bar_.SetEventMarks({EventMark{9, 19}, EventMark{70, 70}});
  const QImage marked = Picture();
  const halv::NavigatorLayout& layout = bar_.Layout();
  // Marks are aligned with the thumb's middle, not its left edge, hence half a thumb is added to
  // each x.
  const int half = bar_.Button(halv::kNavThumb).FrameWidth() / 2;
  for (int y : {0, 1}) {
    EXPECT_EQ(marked.pixel(layout.track_left + half, y), green) << y;
    EXPECT_EQ(marked.pixel(layout.thumb_max + half, y), green) << y;
    // 15 lies inside the mark 9 to 19. The other mark, 70 to 70, covers a single position and must
    // still leave a red pixel.
    EXPECT_EQ(marked.pixel(layout.track_left + half + static_cast<int>(15 * layout.step), y), red);
    EXPECT_EQ(marked.pixel(layout.track_left + half + static_cast<int>(70 * layout.step), y), red);
  }
  // Only the two top rows carry marks; nothing beyond the line's ends.
  EXPECT_EQ(CountColour(marked, green, bar_.GetHeight()), CountColour(marked, green, 2));
  EXPECT_NE(marked.pixel(layout.track_left + half - 1, 0), green);
  EXPECT_NE(marked.pixel(layout.thumb_max + half + 1, 0), green);

  bar_.ClearEventMarks();
  EXPECT_EQ(CountColour(Picture(), green, bar_.GetHeight()), 0);
  EXPECT_EQ(CountColour(Picture(), red, bar_.GetHeight()), 0);
}

TEST(NavigatorBarSkin, AMissingFileFailsLoadSkin) {
  // One background picture and one button picture are tried. Each round removes the file from its
  // own copy of the skin, so the shared folder stays whole for the other tests.
  for (const char* missing : {"bg/SMid1.bmp", "btn/next.bmp"}) {
    halv::testing::TempDir dir;
    fs::copy(kSkin, dir.path(), fs::copy_options::recursive);
    fs::remove(dir / missing);
    CNavigatorBar bar;
    EXPECT_EQ(bar.LoadSkin(dir.path()), 0) << missing;
    // The height must stay 0, so a bar that failed to load takes no room from a partly read skin.
    EXPECT_EQ(bar.GetHeight(), 0) << missing;
  }
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
