// CPlayInfoBar: the player's Info strip ("Info") directly under the video: the wall-clock time of
// the playback position with the speed, "  2000-01-01 10:00:05 (x1)", in cyan on black, centred;
// "  10:00:05 (x1)" when the strip is too narrow for the date. Nothing is shown while no clip is
// open.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/dib.h"

class CPlayInfoBar : public QWidget {
  Q_OBJECT

 public:
  explicit CPlayInfoBar(QWidget* parent = nullptr);
  ~CPlayInfoBar() override;

  // Loads bg/Ileft, bg/IMid and bg/IRight; the strip becomes as high as IMid. 1 done, 0 when a
  // file cannot be read.
  int LoadSkin(const std::filesystem::path& skin_folder);
  // Shows `time` (the stored time when none is given) at once.
  void ShowTime(std::optional<std::time_t> time = std::nullopt);
  void SetClipOpen(bool open);
  // The speed suffix, " (x1)" at first; the caller repaints after it.
  void SetSpeedText(std::string_view suffix);
  int GetHeight() const { return height_; }

  // The text the strip shows now; empty while no clip is open.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum Background { kLeft, kMid, kRight, kBackgrounds };

  std::string speed_ = " (x1)";
  bool clip_open_ = false;
  std::time_t time_ = 0;
  int height_ = 0;
  std::array<QImage, kBackgrounds> bg_images_;
};
