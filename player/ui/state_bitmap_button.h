// CStateBitmapButton: one of the seek bar's three buttons (thumb, previous, next). It is not a
// window: the bar places it, hit-tests it and draws it in its present look, one of five equal
// frames side by side in its picture.
#pragma once

#include <QImage>

#include <filesystem>

#include "common/dib.h"

class QPainter;

class CStateBitmapButton {
 public:
  explicit CStateBitmapButton(int kind) : kind_(kind) {}

  // Loads the strip of five frames; false when the file cannot be read or holds no frame.
  bool Load(const std::filesystem::path& path);

  int Kind() const { return kind_; }
  void SetPos(int x, int y) {
    x_ = x;
    y_ = y;
  }
  int X() const { return x_; }
  int Y() const { return y_; }
  int FrameWidth() const { return frame_width_; }
  int Height() const { return height_; }

  // The kind when (x, y) lies on the button, its right and bottom edges included; else 0.
  int HitTest(int x, int y) const;

  int State() const { return state_; }
  // A look 0 to 4, or halv::kNavHoverOn / kNavHoverOff; true when the look changed.
  bool SetState(int request);

  // Draws the frame of the present look at the button's place.
  void Draw(QPainter& painter) const;

 private:
  int kind_;
  int x_ = 0;
  int y_ = 0;
  int frame_width_ = 0;
  int height_ = 0;
  CDib dib_;
  QImage image_;
  int state_ = 1;
};
