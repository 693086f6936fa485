// CRemoteInfoBar: the viewer's info strip inside the live view: five state icons at its right end
// (connection activity at the edge, then video, audio, recording and motion leftwards) and, at
// its left, a clock showing the server time of the last picture, redrawn once a second.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/dib.h"
#include "viewer/core/remote_info_layout.h"
#include "viewer/core/remote_view_ids.h"

class CRemoteInfoBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ID_TIMER_CLOCK = 1;
  static constexpr int kClockPeriodMs = 1000;

  explicit CRemoteInfoBar(QWidget* parent = nullptr);
  ~CRemoteInfoBar() override;

  // Loads the seven icons from folder/Icon in their load order; true when all loaded, false at
  // the first one missing or unreadable.
  bool LoadIcons(const std::filesystem::path& folder);

  // Slot 0..4, state 0 (black), 1 or 2. A change redraws that slot at once; the same state again
  // draws nothing. Other slots are ignored.
  void SetIconState(int slot, int state);
  int GetIconState(int slot) const;
  // The activity slot at a frame tick: 0 or 2 become 1, 1 becomes 2.
  void ToggleActivity();
  void SetActivityOff();

  // The time the clock shows from its next tick (the construction time until the first picture).
  // May be called from any thread.
  void SetClockTime(std::time_t time);
  std::time_t ClockTime() const { return clock_.load(std::memory_order_relaxed); }
  bool ClockRunning() const { return clock_timer_.isActive(); }
  // The clock's text now, and where it is drawn.
  std::string ClockText() const;
  QRect ClockRect() const;
  QRect SlotRect(int slot) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawSlot(QPainter& painter, int slot) const;
  void DrawClock(QPainter& painter) const;
  halv::viewer::RemoteInfoIconSizes IconSizes() const;

  std::array<CDib, halv::viewer::kRemoteInfoIconCount> icons_;
  std::array<QImage, halv::viewer::kRemoteInfoIconCount> icon_images_;
  std::array<int, halv::viewer::kRemoteInfoSlots> states_{};
  std::atomic<std::time_t> clock_;
  QTimer clock_timer_;
};
