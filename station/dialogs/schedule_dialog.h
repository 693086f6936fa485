// The weekly recording schedule dialog: a grid of 7 days by 24 hours in which the user paints the
// hours to record with the mouse (left drag sets, right or Shift + left drag clears). It works on
// a copy of the day masks and writes them back only on OK. The grid's rules live in
// schedule_grid.h; this is the widget around them.
#pragma once

#include <QDialog>
#include <QPoint>

#include <array>

#include "station/dialogs/schedule_grid.h"

class QLabel;
class QPushButton;

class CScheduleDlg : public QDialog {
 public:
  // `week` must outlive the dialog; it changes only when the dialog is accepted.
  explicit CScheduleDlg(halv::ScheduleWeek& week, QWidget* parent = nullptr);

  void accept() override;

  // The masks as edited so far.
  const halv::ScheduleWeek& Week() const { return edited_; }
  // Where the cells are now, in the dialog's coordinates.
  halv::ScheduleLayout Layout() const;

  // For tests that play the user.
  QPushButton* SelectAllButton() const { return select_all_; }
  QPushButton* ClearAllButton() const { return clear_all_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void RedrawCell(const halv::ScheduleLayout& layout, halv::ScheduleCell cell);

  halv::ScheduleWeek& week_;
  halv::ScheduleWeek edited_;
  std::array<QLabel*, halv::kScheduleDays> day_labels_{};
  std::array<QLabel*, halv::kScheduleHours> hour_labels_{};
  QPushButton* select_all_ = nullptr;
  QPushButton* clear_all_ = nullptr;
  QPoint last_;  // where the pointer was at the last press or move
};
