/*
 * Drives the schedule dialog with mouse events and button clicks, then checks its week, its
 * painted pixels and its size. Points are computed from the dialog's own layout, so the tests hold
 * whatever size the cells get. Edits show in Week() at once but reach the caller's week only when
 * the dialog is accepted. The last test goes through Preferences, which holds the schedule back
 * once more until its own OK.
 */
#include "station/dialogs/schedule_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "common/language.h"
#include "station/dialogs/preferences_dialog.h"
#include "station/dialogs/tests/preferences_harness.h"
#include "testing/qt_test_main.h"

namespace {

using halv::ScheduleCell;
using halv::ScheduleWeek;

constexpr int kAll = halv::kScheduleAllHours;

// A cell is given as day, then hour, with Sunday as day 0. Right and bottom are excluded ends, so
// the middle is inside the cell and clear of its border.
QPoint Middle(const CScheduleDlg& dialog, ScheduleCell cell) {
  const halv::PixelRect r = halv::CellRect(dialog.Layout(), cell);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Sends what the pointer does itself: QTest's moves carry no held buttons.
void Send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, modifiers);
  QApplication::sendEvent(&widget, &event);
}

// Presses `button` at `from`, moves to `to` in one step and releases it there.
void Drag(QWidget& widget, QPoint from, QPoint to, Qt::MouseButton button,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Qt names the button on a press and lists it as held too. A move names no button and carries it
  // only among the held ones; a release names it but no longer lists it.
  Send(widget, QEvent::MouseButtonPress, from, button, button, modifiers);
  Send(widget, QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
  Send(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
}

// Grabs the dialog anew at each call, so it sees the latest painting. The picture is in device
// pixels, hence the scaling: at a ratio of 2 the point (10, 5) is read at (20, 10).
QColor Pixel(CScheduleDlg& dialog, QPoint at) {
  return dialog.grab().toImage().pixelColor(at * dialog.devicePixelRatio());
}

// Hour h is bit h of a day's mask, so 08 and 09 are 256 + 512 = 768, in entry 1 for Monday. The
// last case shows that a stroke sets cells and does not toggle them.
TEST(ScheduleDialogTest, DraggingSetsOrClearsTheCellsPassed) {
  struct Case {
    const char* name;
    ScheduleWeek before;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    ScheduleWeek after;
  };
  // Every case drags on Monday from 08 to 09.
  const Case cases[] = {
      {"left drag sets", {}, Qt::LeftButton, Qt::NoModifier, {0, 768}},
      {"right drag clears", {kAll, kAll}, Qt::RightButton, Qt::NoModifier, {kAll, kAll & ~768}},
      {"Shift + left drag clears",
       {kAll, kAll},
       Qt::LeftButton,
       Qt::ShiftModifier,
       {kAll, kAll & ~768}},
      {"left drag on set cells keeps them", {0, 768}, Qt::LeftButton, Qt::NoModifier, {0, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleWeek week = c.before;
    CScheduleDlg dialog(week);
    dialog.show();
    Drag(dialog, Middle(dialog, {1, 8}), Middle(dialog, {1, 9}), c.button, c.modifiers);
    EXPECT_EQ(dialog.Week(), c.after);
    EXPECT_EQ(week, c.before);  // not before OK
    dialog.accept();
    EXPECT_EQ(week, c.after);
  }
}

TEST(ScheduleDialogTest, SetCellsAreRedAndClearOnesBlackOnePixelInside) {
  ScheduleWeek week{};
  CScheduleDlg dialog(week);
  dialog.show();
  // Press and release at the same point paint just this one cell.
  Drag(dialog, Middle(dialog, {1, 8}), Middle(dialog, {1, 8}), Qt::LeftButton);
  const halv::PixelRect set = halv::CellRect(dialog.Layout(), {1, 8});
  const halv::PixelRect clear = halv::CellRect(dialog.Layout(), {1, 10});
  EXPECT_EQ(Pixel(dialog, Middle(dialog, {1, 8})), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(dialog, QPoint(set.left + 1, set.top + 1)), QColor(255, 0, 0));
  // The cell's last pixel is at right - 1, because right is excluded. The fill stops one pixel
  // earlier, so right - 2 is the last red one.
  EXPECT_EQ(Pixel(dialog, QPoint(set.right - 2, set.bottom - 2)), QColor(255, 0, 0));
  EXPECT_NE(Pixel(dialog, QPoint(set.left, set.top)), QColor(255, 0, 0));
  EXPECT_NE(Pixel(dialog, QPoint(set.right - 1, set.bottom - 1)), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(dialog, Middle(dialog, {1, 10})), QColor(0, 0, 0));
  EXPECT_NE(Pixel(dialog, QPoint(clear.left, clear.top)), QColor(0, 0, 0));
}

TEST(ScheduleDialogTest, AClickInAGapChangesNothing) {
  ScheduleWeek week{0, 768};
  CScheduleDlg dialog(week);
  dialog.show();
  const halv::PixelRect r = halv::CellRect(dialog.Layout(), {1, 8});
  const QPoint between_hours(r.right, (r.top + r.bottom) / 2);  // first pixel after 08
  const QPoint between_days((r.left + r.right) / 2, r.bottom);  // first pixel below Monday
  // If a point did hit a cell, the loop below would be testing an ordinary click, so the test
  // stops here.
  ASSERT_FALSE(halv::CellAt(dialog.Layout(), between_hours.x(), between_hours.y()));
  ASSERT_FALSE(halv::CellAt(dialog.Layout(), between_days.x(), between_days.y()));
  for (const QPoint at : {between_hours, between_days}) {
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      // 768 has both neighbours of the gap after 08 set, so a right click taken for either of them
      // would clear a bit.
      Drag(dialog, at, at, button);
      EXPECT_EQ(dialog.Week(), (ScheduleWeek{0, 768}));
    }
  }
}

TEST(ScheduleDialogTest, SelectAllAndClearAllThenOkOrCancel) {
  struct Case {
    const char* name;
    QPushButton* (CScheduleDlg::*button)() const;
    bool ok;
    ScheduleWeek after;
  };
  // Sunday 00, Monday 08 and 09, and Saturday 23: neither full nor empty, so both buttons really
  // change the week and Cancel has something to preserve.
  const ScheduleWeek before{1, 768, 0, 0, 0, 0, 1 << 23};
  const Case cases[] = {
      {"Select All, OK",
       &CScheduleDlg::SelectAllButton,
       true,
       {kAll, kAll, kAll, kAll, kAll, kAll, kAll}},
      {"Clear all, OK", &CScheduleDlg::ClearAllButton, true, {}},
      {"Select All, Cancel", &CScheduleDlg::SelectAllButton, false, before},
      {"Clear all, Cancel", &CScheduleDlg::ClearAllButton, false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleWeek week = before;
    CScheduleDlg dialog(week);
    dialog.show();
    (dialog.*c.button)()->click();
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    box->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(week, c.after);
  }
}

TEST(ScheduleDialogTest, IsLaidOutWithinASmallScreen) {
  ScheduleWeek week{};
  CScheduleDlg dialog(week);
  dialog.show();
  // Lets pending layout events run before the sizes are read.
  QApplication::processEvents();
  EXPECT_LE(dialog.width(), 800);
  EXPECT_LE(dialog.height(), 600);
  // The grid runs in order, and every cell is inside the dialog with room for its fill.
  const halv::ScheduleLayout layout = dialog.Layout();
  // An end is excluded, so a row may begin exactly where the one before it ends. The same goes for
  // the columns.
  for (std::size_t i = 1; i < layout.rows.size(); ++i)
    EXPECT_GE(layout.rows[i].begin, layout.rows[i - 1].end);
  for (std::size_t i = 1; i < layout.columns.size(); ++i)
    EXPECT_GE(layout.columns[i].begin, layout.columns[i - 1].end);
  // Saturday 23 is in the last row and the last column. As both run in order, no other cell
  // reaches further right or down.
  const halv::PixelRect last = halv::CellRect(layout, {6, 23});
  EXPECT_TRUE(dialog.rect().contains(
      QRect(last.left, last.top, last.right - last.left, last.bottom - last.top)));
  // The fill leaves out one pixel on each side, so a cell 2 pixels wide or high would have nothing
  // left to paint.
  EXPECT_FALSE(halv::FilledRect(layout, {0, 0}).IsEmpty());
  if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); !folder.isEmpty()) {
    // 0xFF00 has bits 8 to 15 set: the picture shows the hours 08 to 15 from Monday to Friday.
    ScheduleWeek shown{0, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0};
    CScheduleDlg painted(shown);
    painted.show();
    QApplication::processEvents();
    EXPECT_TRUE(painted.grab().save(QString::fromLocal8Bit(folder) + "/schedule.png"));
  }
}

// The Preferences dialog opens the schedule on what it holds; the schedule reaches the caller's
// values only with OK of Preferences.
TEST(ScheduleDialogTest, PreferencesCarriesTheScheduleUntilItsOwnOk) {
  struct Case {
    const char* name;
    bool schedule_ok;
    bool preferences_ok;
    int monday_after;
  };
  const Case cases[] = {
      {"both OK", true, true, kAll},
      {"schedule OK, Preferences Cancel", true, false, 768},
      {"schedule Cancel, Preferences OK", false, true, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halv::PreferencesValues values = halv::testing::TypicalPreferences();
    values.schedule[1] = 768;
    ASSERT_TRUE(halv::testing::ThroughSubDialog<CScheduleDlg>(
        values, &CPreferencesDlg::ScheduleButton,
        [&](CScheduleDlg& schedule) {
          EXPECT_EQ(schedule.Week()[1], 768);
          // Changes Sunday as well as Monday, so the checks at the end can tell whether the whole
          // week was carried over or just one day.
          schedule.SelectAllButton()->click();
          if (c.schedule_ok)
            schedule.accept();
          else
            schedule.reject();
        },
        [&] { EXPECT_EQ(values.schedule[1], 768); },  // nothing before OK of Preferences
        c.preferences_ok));
    EXPECT_EQ(values.schedule[1], c.monday_after);
    EXPECT_EQ(values.schedule[0], c.monday_after == kAll ? kAll : 0);
  }
}

}  // namespace

// Widgets need a QApplication, which gtest's own main does not create.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
