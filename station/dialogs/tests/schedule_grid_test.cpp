/*
 * Checks the schedule's grid arithmetic on plain numbers, with no window: the cell under a point,
 * the rectangle a cell fills, what the mouse buttons mean and which hours a stroke changes. A
 * fixed layout takes the place of a dialog's, and X() and Y() give points inside its cells. A week
 * is one mask a day in which bit h is hour h, so 768 means 08 and 09.
 */
#include "station/dialogs/schedule_grid.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using halv::CellAt;
using halv::PaintStroke;
using halv::PixelRect;
using halv::ScheduleCell;
using halv::ScheduleLayout;
using halv::SchedulePaint;
using halv::ScheduleWeek;

// Rows 18 pixels high from y = 30, columns 22 wide from x = 40, 2-pixel gaps between them:
// day d spans y 30+20d .. 48+20d, hour h spans x 40+24h .. 62+24h (ends excluded).
ScheduleLayout Layout() {
  // For Monday 08, day 1 gives y 50 to 68 and hour 8 gives x 232 to 254.
  ScheduleLayout layout;
  for (int d = 0; d < halv::kScheduleDays; ++d)
    layout.rows[static_cast<std::size_t>(d)] = {30 + 20 * d, 48 + 20 * d};
  for (int h = 0; h < halv::kScheduleHours; ++h)
    layout.columns[static_cast<std::size_t>(h)] = {40 + 24 * h, 62 + 24 * h};
  return layout;
}

// The middle of a cell.
int X(int hour) { return 51 + 24 * hour; }
// For Monday this is 59, halfway between 50 and 68; X(8) is 243, halfway between 232 and 254.
int Y(int day) { return 39 + 20 * day; }

// A begin belongs to its cell and an end does not: x = 61 is still hour 00, 62 and 63 are the gap,
// and hour 01 begins at 64. A point needs both a row and a column to be in a cell.
TEST(ScheduleGridTest, CellUnderAPoint) {
  struct Case {
    const char* name;
    int x, y;
    std::optional<ScheduleCell> cell;
  };
  const Case cases[] = {
      {"first pixel of Sunday 00", 40, 30, ScheduleCell{0, 0}},
      {"last pixel of Sunday 00", 61, 47, ScheduleCell{0, 0}},
      {"Monday 08", X(8), Y(1), ScheduleCell{1, 8}},
      {"last pixel of Saturday 23", 40 + 24 * 23 + 21, 30 + 20 * 6 + 17, ScheduleCell{6, 23}},
      {"gap between hours 00 and 01", 62, Y(0), std::nullopt},
      {"other gap pixel between hours", 63, Y(3), std::nullopt},
      {"gap between Sunday and Monday", X(5), 48, std::nullopt},
      {"crossing of two gaps", 62, 48, std::nullopt},
      {"left of the grid", 39, Y(2), std::nullopt},
      {"above the grid", X(2), 29, std::nullopt},
      {"right of the grid (end excluded)", 40 + 24 * 23 + 22, Y(2), std::nullopt},
      {"below the grid (end excluded)", X(2), 30 + 20 * 6 + 18, std::nullopt},
      {"far outside", -100000, 100000, std::nullopt},
  };
  const ScheduleLayout layout = Layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellAt(layout, c.x, c.y), c.cell);
  }
}

// The fill loses a pixel on each side, so a cell of 22 x 18 pixels is painted as 20 x 16.
TEST(ScheduleGridTest, ACellIsFilledOnePixelInside) {
  const ScheduleLayout layout = Layout();
  EXPECT_EQ(halv::CellRect(layout, {1, 8}), (PixelRect{232, 50, 254, 68}));
  EXPECT_EQ(halv::FilledRect(layout, {1, 8}), (PixelRect{233, 51, 253, 67}));
}

// The right button wins over the left, and Shift turns the left button into clearing. Shift with
// no button does nothing.
TEST(ScheduleGridTest, TheButtonsDecideBetweenSettingAndClearing) {
  struct Case {
    bool left, right, shift;
    SchedulePaint paint;
  };
  const Case cases[] = {
      {true, false, false, SchedulePaint::kSet},   {true, false, true, SchedulePaint::kClear},
      {false, true, false, SchedulePaint::kClear}, {false, true, true, SchedulePaint::kClear},
      {true, true, false, SchedulePaint::kClear},  {false, false, false, SchedulePaint::kNone},
      {false, false, true, SchedulePaint::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << c.right << c.shift);
    EXPECT_EQ(halv::PaintFor(c.left, c.right, c.shift), c.paint);
  }
}

// A case gives just the two ends of one move. The cells between them count too, because a quick
// pointer is not reported at each cell: X(0) to X(23) must set all 24 bits. The ends may lie far
// outside the grid.
TEST(ScheduleGridTest, AStrokeSetsOrClearsEveryCellItPasses) {
  constexpr int kAll = halv::kScheduleAllHours;
  struct Case {
    const char* name;
    ScheduleWeek before;
    int x0, y0, x1, y1;
    SchedulePaint paint;
    ScheduleWeek after;
  };
  const Case cases[] = {
      {"Monday 08 to 09", {}, X(8), Y(1), X(9), Y(1), SchedulePaint::kSet, {0, 768}},
      {"one quick move across a whole row leaves no hour out",
       {},
       X(0),
       Y(2),
       X(23),
       Y(2),
       SchedulePaint::kSet,
       {0, 0, kAll}},
      {"a move down a column",
       {},
       X(4),
       Y(0),
       X(4),
       Y(6),
       SchedulePaint::kSet,
       {16, 16, 16, 16, 16, 16, 16}},
      {"clearing Monday 08 to 09 of a full day",
       {0, kAll},
       X(8),
       Y(1),
       X(9),
       Y(1),
       SchedulePaint::kClear,
       {0, kAll & ~768}},
      {"a move that stays in a gap", {}, 62, Y(0), 63, Y(6), SchedulePaint::kSet, {}},
      {"no button held", {}, X(0), Y(2), X(23), Y(2), SchedulePaint::kNone, {}},
      {"a move from far outside into Sunday 00",
       {},
       -1000000,
       -1000000,
       X(0),
       Y(0),
       SchedulePaint::kSet,
       {1}},
      {"a move out of Saturday 23 to far away",
       {0, 0, 0, 0, 0, 0, 1 << 23},
       X(23),
       Y(6),
       1000000,
       1000000,
       SchedulePaint::kClear,
       {}},
  };
  const ScheduleLayout layout = Layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleWeek week = c.before;
    PaintStroke(week, layout, c.x0, c.y0, c.x1, c.y1, c.paint);
    EXPECT_EQ(week, c.after);
  }
}

// 09 is set beforehand, so a stroke from 08 to 10 changes 08 and 10 alone. The list is compared in
// order, as the stroke passes them.
TEST(ScheduleGridTest, AStrokeReportsOnlyTheCellsItChanged) {
  ScheduleWeek week{};
  week[1] = 1 << 9;
  const std::vector<ScheduleCell> changed =
      PaintStroke(week, Layout(), X(8), Y(1), X(10), Y(1), SchedulePaint::kSet);
  EXPECT_EQ(changed, (std::vector<ScheduleCell>{{1, 8}, {1, 10}}));
}

TEST(ScheduleGridTest, SelectAllAndClearAllCoverTheTwentyFourHoursOfEveryDay) {
  // The entries not given are 0, so the week starts with partly set and empty days.
  ScheduleWeek week{5, 0, 7};
  halv::SelectAllHours(week);
  // 0xFFFFFF is bits 0 to 23, so a bit beyond hour 23 would fail here too.
  for (const int mask : week) EXPECT_EQ(mask, 0xFFFFFF);
  halv::ClearAllHours(week);
  EXPECT_EQ(week, ScheduleWeek{});
}

}  // namespace
