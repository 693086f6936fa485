// CRemoteView: the viewer's main pane. It draws the skin (a frame of eight pictures) around the
// live picture, carries the eight skin buttons and the info strip, shows the newest decoded
// picture scaled with its aspect kept into the inner rectangle, and lets the user drag the whole
// window by the skin while the menu bar is hidden.
//
// Pictures come through Present, from any thread: the view keeps only the newest and converts it
// from I420 to RGB once, when it paints (common/color_converter's planar 4:2:0 converter); later
// repaints draw the converted picture again.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/color_converter.h"
#include "common/dib.h"
#include "ui_common/skin_button.h"
#include "ui_common/skin_frame.h"
#include "ui_common/skin_window_drag.h"
#include "viewer/core/latest_picture.h"
#include "viewer/core/remote_view_layout.h"
#include "viewer/ui/remote_info_bar.h"

class CRemoteView : public QWidget {
  Q_OBJECT

 public:
  // The inner rectangle's colour while not connected.
  static constexpr QRgb kInnerFill = qRgb(21, 1, 133);
  // Around a picture whose aspect differs from the inner rectangle's.
  static constexpr QRgb kLetterbox = qRgb(0, 0, 0);

  // Where a button's command goes: a main-window command (ID_CONNECT, ID_RECORD with lparam
  // kFromSkinButton, ...), WM_CLOSE for Close or SC_MINIMIZE for Minimize. Posted: it runs from
  // the event loop after the click.
  using CommandHandler = std::function<void(int command, int lparam)>;
  // The hint text of a key and string id; none for the built-in text.
  using TextLookup = std::function<std::optional<std::string>(std::string_view key, int id)>;

  explicit CRemoteView(QWidget* parent = nullptr);
  ~CRemoteView() override;

  // Loads the eight frame pictures, their eight masks (folder/Mask), the no-signal picture and
  // the info strip's icons (folder/Icon), and keeps the folder for the button strips
  // (folder/Btn). False at the first file missing or unreadable: the window cannot be made.
  bool LoadSkin(const std::filesystem::path& folder);
  const std::filesystem::path& SkinFolder() const { return skin_folder_; }

  // Creates the eight buttons for a view of cx x cy (once; later calls only lay them out).
  void CreateButtons(int cx, int cy);
  // Places the buttons and the info strip for cx x cy; nothing before the buttons exist.
  void LayoutButtons(int cx, int cy);
  bool ButtonsCreated() const { return buttons_[0] != nullptr; }
  // The button with control id 80..87, null before CreateButtons or for other ids.
  CSkinButton* SkinButton(int control_id) const;
  bool IsOwnButton(const QObject* object) const;
  CRemoteInfoBar* InfoBar() const { return info_bar_; }

  void SetCommandHandler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void SetTextLookup(TextLookup lookup) { text_lookup_ = std::move(lookup); }
  // Hover texts of the buttons, for the frame's status bar.
  void SetStatusTextTarget(halv::SkinStatusTextFn target);
  // The action of a button's click, by its control id.
  void OnCommand(int control_id);

  // Dragging by the skin: only while the drag lock is 0 (menu bar hidden). The mover receives
  // the window's new top-left corner; unless set the window moves.
  void SetDragLock(int lock) { drag_.SetLock(lock); }
  int DragLock() const { return drag_.Lock(); }
  bool Dragging() const { return drag_.Dragging(); }
  void SetFrameMover(std::function<void(QPoint)> mover) { drag_.SetMover(std::move(mover)); }

  // The borders the skin gives, the inner rectangle, and the smallest view (220 x 150 picture).
  const halv::viewer::SkinBorders& Borders() const { return borders_; }
  QRect InnerRect() const;
  QSize MinimumViewSize() const;
  // The largest picture size (computed by the main frame; 640 x 480 until then).
  QSize MaxVideoSize() const { return max_video_size_; }
  void SetMaxVideoSize(QSize size) { max_video_size_ = size; }

  // The mask pictures in frame order, for the window shape of skin mode.
  std::array<const CDib*, halv::kSkinPieceCount> MaskPieces() const;

  // Not connected: the inner rectangle shows the inner fill. Connected: the picture, or the
  // no-signal picture until the first one. Disconnecting drops the picture.
  void SetConnected(bool connected);
  bool Connected() const { return connected_; }

  // A decoded picture (I420, stride = width), from any thread; the view owner stops the caller
  // before destroying the view. Its server time goes to the info strip's clock. False when the
  // picture is refused (odd or absurd sides, fewer bytes than its sides need).
  bool Present(const halv::viewer::StreamPicture& picture);
  // The server time of the last picture, for the clock (any thread).
  void SetClock(std::time_t time);
  void ClearPicture();
  // The picture shown (converted), null before the first.
  const QImage& Picture() const { return image_; }
  // Where the picture goes: aspect kept in the inner rectangle (the inner rectangle without one).
  QRect PictureRect() const;
  // How many pictures were converted for drawing.
  uint64_t PicturesConverted() const { return pictures_converted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Post(int command, int lparam);
  void TakeNewestPicture();
  std::string HintText(int button) const;

  std::filesystem::path skin_folder_;
  std::array<CDib, halv::kSkinPieceCount> frames_;
  std::array<QImage, halv::kSkinPieceCount> frame_images_;
  std::array<CDib, halv::kSkinPieceCount> masks_;
  halv::SkinPieceSizes sizes_{};
  halv::viewer::SkinBorders borders_;
  CDib no_signal_;
  QImage no_signal_image_;
  std::array<CSkinButton*, halv::viewer::kRemoteButtonCount> buttons_{};
  CRemoteInfoBar* info_bar_ = nullptr;
  bool connected_ = false;
  halv::viewer::CLatestPicture latest_;
  halv::viewer::HeldPicture held_;
  QImage image_;
  CColorConverter converter_;
  uint64_t pictures_converted_ = 0;
  halv::SkinWindowDrag drag_;
  QSize max_video_size_{640, 480};
  CommandHandler command_handler_;
  TextLookup text_lookup_;
  halv::SkinStatusTextFn status_target_;
};
