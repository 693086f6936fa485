// CInfoStrip: the black strip under a live picture with state icons at its right end and a
// clock at its left, redrawn once a second. What the icons are and where the slots go comes from
// an InfoStripDef (common/info_strip_layout.h); what time the clock shows is the subclass's
// (the station's wall clock, the viewer's last picture time).
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dib.h"
#include "common/info_strip_layout.h"

class CInfoStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClockPeriodMs = 1000;

  // `def` outlives the strip.
  explicit CInfoStrip(const halv::InfoStripDef& def, QWidget* parent = nullptr);
  ~CInfoStrip() override;

  // Loads the icons from folder/Icon in their load order; false at the first one missing or
  // unreadable.
  bool LoadIcons(const std::filesystem::path& folder);

  // A slot to state 0, 1 or 2. A change repaints that slot at once; the same state again draws
  // nothing; unknown slots are ignored.
  void SetIconState(int slot, int state);
  int IconState(int slot) const;
  QRect SlotRect(int slot) const;

  bool ClockRunning() const { return clock_timer_.isActive(); }
  // The clock's text now, and where it is drawn (the text's size at the top-left corner).
  std::string ClockText() const;
  QRect ClockRect() const;

 protected:
  // The time the clock shows.
  virtual std::time_t ClockTime() const = 0;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<halv::StripIconSize> IconSizes() const;
  // The strip left of the icons, where the clock's text goes.
  QRect ClockArea() const;

  const halv::InfoStripDef& def_;
  std::vector<CDib> icons_;
  std::vector<QImage> icon_images_;
  std::vector<int> states_;
  QTimer clock_timer_;
};
