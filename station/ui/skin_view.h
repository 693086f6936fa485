// CSkinView: the client window of the station's main frame. It draws the skin (a frame of eight
// pictures around the live video), hosts the eight skin buttons and the info bar, shows the live
// video in its inner rectangle and lets the user drag the whole window by the skin in skin mode.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>

#include "common/dib.h"
#include "station/ui/skin_layout.h"
#include "ui_common/info_bar.h"
#include "ui_common/skin_button.h"
#include "ui_common/skin_frame.h"
#include "ui_common/skin_window_drag.h"
#include "ui_common/video_area.h"

class CVideoDrainWnd;

class CSkinView : public QWidget {
  Q_OBJECT

 public:
  explicit CSkinView(QWidget* parent = nullptr);
  ~CSkinView() override;

  // Loads the eight frame pictures, the eight masks (folder/Mask) and the info-bar icons
  // (folder/Icon) and keeps the folder for the button strips (folder/Btn). 1 when all loaded, 0 at
  // the first missing or unreadable one; start-up then ends with the not-well-installed message.
  int LoadSkin(const std::filesystem::path& folder);
  const std::filesystem::path& SkinFolder() const { return skin_folder_; }

  // Creates the eight buttons for a view of cx x cy (once; later calls only lay them out). A
  // missing strip leaves that button without pictures.
  void CreateButtons(int cx, int cy);
  // Places the buttons and the info bar for a view of cx x cy. Without the Motion strip the
  // buttons stay where they are (the info bar still follows).
  void LayoutButtons(int cx, int cy);
  bool ButtonsCreated() const { return buttons_[0] != nullptr; }
  bool TopButtonsShown() const { return top_buttons_shown_; }

  // The button with control id 80..87 (IDC_SKIN_*), null before CreateButtons or for other ids.
  CSkinButton* SkinButton(int control_id) const;
  // 1 when `object` is one of the eight buttons, else 0.
  int IsSkinButton(const QObject* object) const;
  CInfoBar* InfoBar() const { return info_bar_; }

  // Commands of the buttons (and ID_VIEW_FULL_SCREEN on a double click on the video) are posted
  // to this target: it runs from the event loop, after the click has been handled.
  void SetCommandTarget(std::function<void(int command_id)> target);
  // The Close button asks the main frame to close (posted); the window closes unless set.
  void SetCloseTarget(std::function<void()> target) { close_target_ = std::move(target); }
  // The Minimize button minimises the frame directly; the window minimises unless set.
  void SetMinimizeTarget(std::function<void()> target) { minimize_target_ = std::move(target); }
  // Hover texts of the buttons, for the frame's status bar.
  void SetStatusTextTarget(halv::SkinStatusTextFn target);

  // Dragging by the skin: allowed only while the drag lock is 0 (skin mode). The mover receives
  // the frame's new top-left corner and keeps it on the screen; unless set the window moves.
  void SetDragLock(int lock) { drag_.SetLock(lock); }
  int DragLock() const { return drag_.Lock(); }
  bool Dragging() const { return drag_.Dragging(); }
  void SetFrameMover(std::function<void(QPoint top_left)> mover) {
    drag_.SetMover(std::move(mover));
  }

  // Border sizes the skin gives.
  int LeftBorder() const { return sizes_[halv::kPieceLeft].width(); }
  int RightBorder() const { return sizes_[halv::kPieceRight].width(); }
  int TopBorder() const { return sizes_[halv::kPieceTop].height(); }
  int BottomBorder() const { return sizes_[halv::kPieceBottom].height(); }
  int HorzBorderSum() const { return LeftBorder() + RightBorder(); }
  int VertBorderSum() const { return TopBorder() + BottomBorder(); }
  // The video's place in the view: the client area inside the borders.
  QRect InnerRect() const;

  // The largest video size the frame allows (computed by the main frame).
  QSize MaxVideoSize() const { return max_video_size_; }
  void SetMaxVideoSize(QSize size) { max_video_size_ = size; }

  // The live video: the newest frame, shown scaled in the inner rectangle.
  void SetVideoFrame(const QImage& frame);
  halv::SkinVideoArea* VideoWindow() const { return video_; }
  // Puts the video area back in its place after full screen took it out (nothing when it is in).
  void DockVideoWindow();

  const CDib& FrameBitmap(int piece) const { return frames_[static_cast<size_t>(piece)]; }
  // The mask pictures in frame order, for the window shape of skin mode.
  std::array<const CDib*, 8> MaskPieces() const;

  // The command of a button id, posted as the table of buttons says.
  void OnCommand(int control_id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Post(std::function<void()> action);
  void PostCommand(int command_id);
  void DrawFrame(QPainter& painter, const QRect& rect) const;

  std::filesystem::path skin_folder_;
  std::array<CDib, halv::kSkinPieceCount> frames_;
  std::array<QImage, halv::kSkinPieceCount> frame_images_;
  std::array<CDib, halv::kSkinPieceCount> masks_;
  halv::SkinPieceSizes sizes_{};
  std::array<CSkinButton*, halv::kSkinButtonCount> buttons_{};
  CInfoBar* info_bar_ = nullptr;
  halv::SkinVideoArea* video_ = nullptr;
  CVideoDrainWnd* drain_ = nullptr;
  bool top_buttons_shown_ = true;
  halv::SkinWindowDrag drag_;
  QSize max_video_size_{640, 480};
  std::function<void(int)> command_target_;
  std::function<void()> close_target_;
  std::function<void()> minimize_target_;
  halv::SkinStatusTextFn status_target_;
};
