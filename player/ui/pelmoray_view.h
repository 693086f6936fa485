// CPelmorayView: the right pane of the player's main window. It holds the playback window at
// (10, 10) and fills the bands around it grey.
#pragma once

#include <QWidget>

class CPlayerWindow;

class CPelmorayView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 10;

  explicit CPelmorayView(QWidget* parent);
  ~CPelmorayView() override;

  CPlayerWindow* Player() const { return player_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CPlayerWindow* player_ = nullptr;
};
