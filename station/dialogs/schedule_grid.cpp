/*
 * Translates screen points into day and hour cells and changes the matching bits of the week's
 * masks. CellAt finds the cell from the layout's spans, PaintAt changes that cell's bit, and
 * PaintStroke calls PaintAt for each sample along a line. No state is kept here: the caller passes
 * the week and the layout every time, and gets back the cells that changed so that it can redraw
 * just those.
 */
#include "station/dialogs/schedule_grid.h"

#include <algorithm>
#include <cstdlib>

namespace halv {

namespace {

// Returns the first span that holds v, or nothing when v lies in a gap between spans.
template <std::size_t N>
std::optional<int> IndexHolding(const std::array<PixelSpan, N>& spans, int v) {
  for (std::size_t i = 0; i < N; ++i)
    if (spans[i].Holds(v)) return static_cast<int>(i);
  return std::nullopt;
}

// Hour 0 is the lowest bit and hour 23 gives 0x800000, so a whole day fits in a positive int.
int Bit(int hour) { return 1 << hour; }

}  // namespace

// The two outer checks turn away points beyond the grid; points in a gap pass them and fail in
// IndexHolding. With rows 20 to 38 and 40 to 58, y = 38 gives no cell and y = 40 gives day 1.
std::optional<ScheduleCell> CellAt(const ScheduleLayout& layout, int x, int y) {
  if (y < layout.rows.front().begin || y >= layout.rows.back().end) return std::nullopt;
  if (x < layout.columns.front().begin || x >= layout.columns.back().end) return std::nullopt;
  const std::optional<int> day = IndexHolding(layout.rows, y);
  const std::optional<int> hour = IndexHolding(layout.columns, x);
  if (!day || !hour) return std::nullopt;
  return ScheduleCell{*day, *hour};
}

// A day or hour outside the layout makes at() throw std::out_of_range.
PixelRect CellRect(const ScheduleLayout& layout, ScheduleCell cell) {
  const PixelSpan& row = layout.rows.at(static_cast<std::size_t>(cell.day));
  const PixelSpan& column = layout.columns.at(static_cast<std::size_t>(cell.hour));
  return {column.begin, row.begin, column.end, row.end};
}

// A cell two pixels wide or high, or less, leaves nothing to fill, and IsEmpty() is then true of
// the result.
PixelRect FilledRect(const ScheduleLayout& layout, ScheduleCell cell) {
  const PixelRect r = CellRect(layout, cell);
  return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

bool IsHourSet(const ScheduleWeek& week, ScheduleCell cell) {
  return (week.at(static_cast<std::size_t>(cell.day)) & Bit(cell.hour)) != 0;
}

SchedulePaint PaintFor(bool left, bool right, bool shift) {
  if (right) return SchedulePaint::kClear;
  if (left) return shift ? SchedulePaint::kClear : SchedulePaint::kSet;
  return SchedulePaint::kNone;
}

std::optional<ScheduleCell> PaintAt(ScheduleWeek& week, const ScheduleLayout& layout, int x, int y,
                                    SchedulePaint paint) {
  if (paint == SchedulePaint::kNone) return std::nullopt;
  const std::optional<ScheduleCell> cell = CellAt(layout, x, y);
  if (!cell) return std::nullopt;
  int& mask = week.at(static_cast<std::size_t>(cell->day));
  const int before = mask;
  if (paint == SchedulePaint::kSet)
    mask |= Bit(cell->hour);
  else
    mask &= ~Bit(cell->hour);
  // A cell already in the wanted state counts as no change. PaintStroke relies on this: it samples
  // a cell many times, yet lists it once.
  if (mask == before) return std::nullopt;
  return cell;
}

std::vector<ScheduleCell> PaintStroke(ScheduleWeek& week, const ScheduleLayout& layout, int x0,
                                      int y0, int x1, int y1, SchedulePaint paint) {
  std::vector<ScheduleCell> changed;
  if (paint == SchedulePaint::kNone) return changed;
  // The ends are first held to just outside the grid (a pointer held far outside the window
  // gives large coordinates), so the walk stays short; then one sample a pixel along the longer
  // axis.
  const int left = layout.columns.front().begin - 1;
  const int right = layout.columns.back().end;
  const int top = layout.rows.front().begin - 1;
  const int bottom = layout.rows.back().end;
  x0 = std::clamp(x0, left, right);
  x1 = std::clamp(x1, left, right);
  y0 = std::clamp(y0, top, bottom);
  y1 = std::clamp(y1, top, bottom);
  const int dx = x1 - x0;
  const int dy = y1 - y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int i = 0; i <= steps; ++i) {
    // Adding half of steps, with the sign of the distance, rounds to the nearest pixel in both
    // directions, since integer division truncates toward zero. For dy = 4 over 10 steps, i = 3
    // gives (12 + 5) / 10 = 1; for dy = -4 it gives -17 / 10 = -1. Equal ends make steps 0, and
    // the test for that avoids dividing by zero while still painting the one point.
    const int x = steps == 0 ? x1 : x0 + (dx * i + (dx >= 0 ? steps : -steps) / 2) / steps;
    const int y = steps == 0 ? y1 : y0 + (dy * i + (dy >= 0 ? steps : -steps) / 2) / steps;
    if (const std::optional<ScheduleCell> cell = PaintAt(week, layout, x, y, paint))
      changed.push_back(*cell);
  }
  return changed;
}

void SelectAllHours(ScheduleWeek& week) { week.fill(kScheduleAllHours); }

void ClearAllHours(ScheduleWeek& week) { week.fill(0); }

}  // namespace halv
