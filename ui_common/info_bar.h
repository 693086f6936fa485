// CInfoBar: the strip under the live video with four state icons (video device, audio device,
// recording, motion) at its right end and a clock at its left, ticking once a second.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <ctime>
#include <filesystem>
#include <functional>

#include "common/dib.h"
#include "ui_common/info_bar_layout.h"

class CInfoBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ID_TIMER_INFOBAR_CLOCK = 1;
  static constexpr int kClockPeriodMs = 1000;

  explicit CInfoBar(QWidget* parent = nullptr);
  ~CInfoBar() override;

  // Loads Icon_Record, Icon_Motion, Icon_Motion1, Icon_Audio and Icon_Video from folder/Icon;
  // 1 done, 0 at the first one missing.
  int LoadIcons(const std::filesystem::path& folder);

  // Slot 0..3, state 0 off, 1 the slot's icon, 2 the paused-motion icon. A change repaints the
  // icons at once; the same state again does nothing. Out-of-range slots are ignored.
  void SetIconState(int slot, int state);
  int IconState(int slot) const;

  // The clock reads this; the system's local time unless set (tests set a fixed time).
  void SetClock(std::function<std::time_t()> now) { now_ = std::move(now); }
  bool ClockRunning() const { return clock_timer_.isActive(); }
  // Where the clock text goes, and the text it shows now.
  QRect ClockRect() const;
  std::string ClockText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawIcons(QPainter& painter) const;
  void DrawClock(QPainter& painter) const;
  void OnTimer();
  halv::InfoIconSizes IconSizes() const;
  QRect IconsRect() const;

  std::array<CDib, halv::kInfoIconCount> icons_;
  std::array<QImage, halv::kInfoIconCount> icon_images_;
  std::array<int, halv::kInfoSlots> slots_{};
  QTimer clock_timer_;
  std::function<std::time_t()> now_;
};
