// The weekly schedule grid without its widgets: the cells of 7 days by 24 hours laid out on
// screen (the gaps between them included), which cell a point falls in, and painting cells with
// the mouse. The masks are the settings' own: one int per day, Sunday first, bit h set = record
// during the hour that begins at h:00.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "station/core/settings.h"

namespace halv {

inline constexpr int kScheduleDays = CSettings::kWeekDays;
inline constexpr int kScheduleHours = 24;
inline constexpr int kScheduleAllHours = 0xFFFFFF;

using ScheduleWeek = std::array<int, kScheduleDays>;

// A run of pixels on one axis: `begin` included, `end` excluded.
struct PixelSpan {
  int begin = 0;
  int end = 0;
  bool Holds(int v) const { return v >= begin && v < end; }
  friend bool operator==(const PixelSpan&, const PixelSpan&) = default;
};

// A rectangle: left and top included, right and bottom excluded.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the cells are: one row per day (the day labels' tops and bottoms) and one column per hour
// (the hour labels' lefts and rights). Rows and columns are in order and may leave gaps between
// them; a gap belongs to no cell.
struct ScheduleLayout {
  std::array<PixelSpan, kScheduleDays> rows{};
  std::array<PixelSpan, kScheduleHours> columns{};
};

struct ScheduleCell {
  int day = 0;
  int hour = 0;
  friend bool operator==(const ScheduleCell&, const ScheduleCell&) = default;
};

// The cell under (x, y); none outside the grid or in a gap.
std::optional<ScheduleCell> CellAt(const ScheduleLayout& layout, int x, int y);

// The whole cell, and the part of it that is filled (one pixel inside on each side).
PixelRect CellRect(const ScheduleLayout& layout, ScheduleCell cell);
PixelRect FilledRect(const ScheduleLayout& layout, ScheduleCell cell);

bool IsHourSet(const ScheduleWeek& week, ScheduleCell cell);

// What a mouse gesture does to the cells it passes.
enum class SchedulePaint { kNone, kSet, kClear };

// The left button sets, unless Shift is held; the right button clears (it wins over the left).
SchedulePaint PaintFor(bool left, bool right, bool shift);

// Sets or clears the cell under (x, y). Returns the cell when it changed.
std::optional<ScheduleCell> PaintAt(ScheduleWeek& week, const ScheduleLayout& layout, int x, int y,
                                    SchedulePaint paint);

// Sets or clears every cell the straight line from (x0, y0) to (x1, y1) passes, so that a quick
// drag leaves no cell out. Returns the cells that changed.
std::vector<ScheduleCell> PaintStroke(ScheduleWeek& week, const ScheduleLayout& layout, int x0,
                                      int y0, int x1, int y1, SchedulePaint paint);

void SelectAllHours(ScheduleWeek& week);
void ClearAllHours(ScheduleWeek& week);

}  // namespace halv
