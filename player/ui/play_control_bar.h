// CPlayControlBar: the player's control bar at the bottom of the playback window, with the eight
// skin buttons Play, Pause, Stop, Backward, Forward, Snapshot, Zoom and Speed centred between its
// end pictures. A click on button k (ids 1 to 8) posts message 1114 + k - 1 to the playback
// window through the command handler.
#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/dib.h"
#include "ui_common/skin_button.h"

class CPlayControlBar : public QWidget {
  Q_OBJECT

 public:
  explicit CPlayControlBar(QWidget* parent = nullptr);
  ~CPlayControlBar() override;

  // Loads bg/Cleft, bg/CMid and bg/CRight; the bar becomes as high as CMid. 1 done, 0 when a
  // file cannot be read.
  int LoadSkin(const std::filesystem::path& skin_folder);
  // Makes the eight push buttons from btn/play.bmp ... btn/speed.bmp of the skin folder, with the
  // hover texts in button order (a missing text leaves the button's built-in caption). 1 done,
  // 0 when the skin is not loaded or a strip cannot be read (no button is kept then).
  int CreateButtons(std::span<const std::string> hover_texts);

  // Where the buttons' messages go (1114 ... 1121).
  void SetCommandHandler(std::function<void(uint32_t message)> handler) {
    handler_ = std::move(handler);
  }
  // Where the buttons' hover reports go; handed to every button, now and later.
  void SetStatusTextTarget(halv::SkinStatusTextFn target);

  bool IsOwnButton(const QWidget* w) const;
  int GetHeight() const { return height_; }
  // The button with id 1..8, none before CreateButtons.
  CSkinButton* Button(int id) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum Background { kLeft, kMid, kRight, kBackgrounds };

  void LayoutButtons();
  void OnCommand(int id);

  std::filesystem::path skin_folder_;
  int height_ = 0;
  std::vector<std::unique_ptr<CSkinButton>> buttons_;
  std::array<QImage, kBackgrounds> bg_images_;
  bool buttons_made_ = false;
  std::function<void(uint32_t)> handler_;
  halv::SkinStatusTextFn status_target_;
};
