/*
 * Cuts one picture into equal frames side by side and draws the one the present state picks, at
 * the place the owner has set.
 */
#include "player/ui/state_bitmap_button.h"

#include <QPainter>

#include "player/core/navigator_layout.h"
#include "ui_common/dib_paint.h"

bool CStateBitmapButton::Load(const std::filesystem::path& path) {
  CDib dib;
  if (!dib.Load(path) || dib.Width() < halv::kNavStateFrames) return false;
  QImage image = DibToImage(dib);
  if (image.isNull()) return false;
  // The members change only after both checks, so a failed load keeps the former picture and
  // sizes.
  dib_ = std::move(dib);
  image_ = std::move(image);
  // Integer division: with five frames, a picture 53 wide gives frames of 10, and its last 3
  // columns are not drawn.
  frame_width_ = dib_.Width() / halv::kNavStateFrames;
  height_ = dib_.Height();
  return true;
}

int CStateBitmapButton::HitTest(int x, int y) const {
  return x >= x_ && x <= x_ + frame_width_ && y >= y_ && y <= y_ + height_ ? kind_ : halv::kNavNone;
}

bool CStateBitmapButton::SetState(int request) {
  const int state = halv::NextNavState(state_, request);
  if (state == state_) return false;
  state_ = state;
  return true;
}

void CStateBitmapButton::Draw(QPainter& painter) const {
  if (image_.isNull() || state_ < 0 || state_ >= halv::kNavStateFrames) return;
  painter.drawImage(QPoint(x_, y_), image_, QRect(state_ * frame_width_, 0, frame_width_, height_));
}
