// The motion mask editor: the live picture with the mask painted over it in red, a grid of
// square cells, and the mouse to paint (left drag: ignore, right or Shift + left drag: watch).
// The painting itself is mask_painting.h; this is the window around it.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "station/capture/frame_holder.h"
#include "station/capture/motion_dialogs.h"
#include "station/dialogs/field_exchange.h"
#include "station/dialogs/mask_painting.h"
#include "station/dialogs/motion_options_dialog.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace halv {

class CMotionMaskDlg;

// The picture area: shows the frame and the mask, and turns mouse drags into painted cells.
class MaskPictureView : public QWidget {
 public:
  MaskPictureView(CMotionMaskDlg& owner, PictureSize size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Stroke(QMouseEvent* event, bool pressed);

  CMotionMaskDlg& owner_;
  std::optional<PicturePoint> last_;  // the video pixel the running drag reached
};

// The grid size entry: takes any text while it is typed; the arrows step within 4..40 and apply
// the new size at once.
class GridSizeEdit : public UpDownEdit {
 public:
  GridSizeEdit(std::function<void()> stepped, QWidget* parent);

 protected:
  void stepBy(int steps) override;

 private:
  std::function<void()> stepped_;
};

class CMotionMaskDlg : public QDialog {
 public:
  // The placeholder picture area the layout starts from.
  static constexpr PictureSize kPlaceholderArea{320, 240};

  CMotionMaskDlg(const MotionVideoFormat& format, const MaskEditorSettings& settings,
                 std::optional<MotionMask> mask, QWidget* parent = nullptr);

  // A raw frame of the live video in the format given; shown at once.
  void OnFrame(std::span<const uint8_t> frame);

  const std::optional<MotionMask>& Mask() const { return mask_; }
  const MaskEditorSettings& Settings() const { return settings_; }
  PictureSize VideoSize() const { return video_; }
  MaskPictureView* Picture() const { return view_; }

  // Paints the cells a stroke between two video pixels covers.
  void PaintStroke(PicturePoint from, PicturePoint to, uint8_t value);
  void ShowCoordinates(PicturePoint p);
  // The frame with the mask over it, at the video's size (the mask over black before the first
  // frame).
  QImage Composed();

  // How a refused grid size is shown (a warning box unless replaced) and its text (the
  // application's language, else the built-in one).
  void SetRefusalMessage(ShowFieldMessage show, std::string text);
  UpDownEdit* GridEdit() const { return grid_edit_; }
  // Checks the grid size entry as it stands: a number in 4..40 becomes the grid size; anything
  // else shows the refusal, puts the current size back and the focus into the entry. True when
  // the entry was taken.
  bool CommitGridEntry();

  // OK: a grid size still being typed is checked first; a refused one keeps the dialog open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetGridSize(int size);

  MotionVideoFormat format_;
  MaskEditorSettings settings_;
  std::optional<MotionMask> mask_;
  PictureSize video_;
  CFrameHolder holder_;
  std::vector<uint8_t> work_;  // the mask overlay's buffer
  MaskPictureView* view_ = nullptr;
  QLabel* coordinates_ = nullptr;
  QSlider* slider_ = nullptr;
  GridSizeEdit* grid_edit_ = nullptr;
  ShowFieldMessage show_refusal_;
  std::string refusal_text_;
};

}  // namespace halv
