// CSnapshotDlg: one video frame in a sunken frame, optionally with its time caption, saved as a
// JPEG or BMP file; in the station a live mode refreshes the picture from the newest frame. The
// dialog edits the caption settings of the CSnap that opened it in place. The caption burning and
// the font mapping are plain functions on the frame, tested without the dialog.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/bitmap_info.h"
#include "ui_common/snap_settings.h"

class CLanguage;
class QCheckBox;
class QPushButton;
class QTimer;

namespace halv {

// A bottom-up RGB24 frame and its capture second.
struct SnapshotFrame {
  BitmapInfoHeader header;
  std::vector<uint8_t> bits;
  std::time_t time = 0;
  uint32_t sequence = 0;
};

// The Qt font of the settings: |lfHeight| pixels (16 when 0), weight 0 normal, else lfWeight on
// Qt's scale; italic, underline and strike-out as set.
QFont FontFromLogFont(const SnapLogFont& font);
// The font dialog's choice back into the settings' fields; the fields Qt has no use for stay.
void TakeFontChoice(const QFont& font, SnapLogFont& into);
// COLORREF (0x00BBGGRR) to and from Qt.
QColor ColorFromColorRef(uint32_t color);
uint32_t ColorRefFromColor(const QColor& color);

// Draws `text` with `font` and `color` on a transparent background into the RGB24 bottom-up
// picture, its top-left corner at `origin` (from the picture's top-left corner). False, with the
// pixels untouched, when the header is not a bottom-up uncompressed RGB24 picture or `bits` is
// shorter than its rows.
bool BurnCaption(const BitmapInfoHeader& header, std::span<uint8_t> bits, std::string_view text,
                 const QFont& font, const QColor& color, QPoint origin);

// Writes the frame (with the caption burnt into a copy when `caption`) as JPEG or BMP, chosen by
// the name (SnapshotKindFor). 1 written, 0 failed (the writers log why).
int SaveSnapshotFile(const SnapshotFrame& frame, const std::filesystem::path& file, bool caption,
                     const SnapSettings& settings, QPoint caption_origin);

class CSnapshotDlg : public QDialog {
 public:
  enum class Program { kStation, kViewer, kPlayer };
  // Copies the newest frame into `frame` when it is newer than the one given; false otherwise.
  using FrameSource = std::function<bool(SnapshotFrame& frame)>;

  // `settings` must outlive the dialog; it is changed only by the font box's OK. `refresh` (the
  // station only) enables the live mode; `language` gives the live button's texts.
  CSnapshotDlg(Program program, SnapshotFrame frame, SnapSettings& settings,
               FrameSource refresh = {}, const CLanguage* language = nullptr,
               QWidget* parent = nullptr);
  ~CSnapshotDlg() override;

  static constexpr int kLiveTimerId = 6;  // ID_TIMER_SNAPSHOT_LIVE
  static constexpr int kLiveIntervalMs = 200;

  // The handlers, public so tests can drive them without a file box.
  void OnLive();
  void OnTimer();
  void OnCaption();
  void OnFont();
  void OnSave();
  int SaveTo(const std::filesystem::path& file);

  bool Live() const { return live_; }
  bool CaptionOn() const { return caption_; }
  const SnapshotFrame& Frame() const { return frame_; }
  QRect PictureArea() const;
  // What the picture area shows now (frame, border and caption), for tests and screenshots.
  QImage RenderPicture() const;

 private:
  class Picture;
  QString LiveText(bool live) const;

  Program program_;
  SnapshotFrame frame_;
  SnapSettings& settings_;
  FrameSource refresh_;
  const CLanguage* language_;
  bool caption_ = true;
  bool live_ = false;
  QFont font_;
  Picture* picture_ = nullptr;
  QCheckBox* caption_box_ = nullptr;
  QPushButton* live_button_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace halv
