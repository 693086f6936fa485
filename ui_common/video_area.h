// The live picture of a skinned window: the newest frame scaled to the area, or the skin's inner
// fill while there is none. A press on it does not start a window drag.
#pragma once

#include <QImage>
#include <QWidget>

namespace halv {

// The inside of the skin while no video is shown.
inline constexpr QRgb kSkinVideoFill = qRgb(21, 1, 133);

class SkinVideoArea : public QWidget {
  Q_OBJECT

 public:
  explicit SkinVideoArea(QWidget* parent);
  void SetFrame(const QImage& frame);
  void ClearFrame();
  bool HasFrame() const { return !frame_.isNull(); }
  const QImage& Frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage frame_;
};

}  // namespace halv
