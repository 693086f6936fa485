// CPlayerWindow: the player's playback window ("Player") on Qt. It draws the skin's frame around
// the video, shows the picture in its video surface, stacks the Info strip, the seek bar and the
// control bar under it, and is the window port (IPlayerView) of the playback controller's logic:
// timers, posts to itself, message boxes, the strips, the video size, the snapshot dialog and the
// speed menu. What the logic should hear (timer ticks, posted messages, seek-bar moves, control-bar
// buttons) goes to the handlers the program sets; the window itself decides nothing.
#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "common/dib.h"
#include "player/core/player_view_port.h"
#include "ui_common/qt_frame_port.h"
#include "ui_common/snap.h"

class CNavigatorBar;
class CPlayControlBar;
class CPlayInfoBar;
class CVideoSurface;
class QTimer;

class CPlayerWindow : public QWidget, public halv::QtFramePort<halv::IPlayerView> {
  Q_OBJECT

 public:
  // The frame pieces of the skin, in the order they are loaded.
  enum Piece { kUpLeft, kUpMid, kUpRight, kLeft, kRight, kPieceCount };
  static constexpr int kDefaultVideoWidth = 330;
  static constexpr int kDefaultVideoHeight = 240;

  using TimerHandler = std::function<void(int id)>;
  using MessageHandler = std::function<void(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                                            const std::string& text)>;

  explicit CPlayerWindow(QWidget* parent);
  ~CPlayerWindow() override;

  // Loads the frame pieces and the strips' pictures from `skin_folder` (the program folder's
  // UI_P) and makes the strips; `hover_texts` are the control bar's eight buttons' texts. 1 done;
  // 0 when a picture is missing (the window then cannot be used).
  int Create(const std::filesystem::path& skin_folder, std::span<const std::string> hover_texts);

  // The snapshot caption settings live in [Snap] of this file: read now, written at destruction.
  void SetSettingsFile(const std::filesystem::path& settings_file);

  void SetTimerHandler(TimerHandler handler) { timer_handler_ = std::move(handler); }
  // Posted messages, the control bar's buttons (1114..1121 with 0, 0) and the seek bar's moves
  // (WM_NAVIGATORMOVED) all arrive here, on the GUI thread.
  void SetMessageHandler(MessageHandler handler) { message_handler_ = std::move(handler); }
  // The main window fits itself around this window (WM_FITPLAYER), and tells what it adds around
  // it; the status bar's message pane.
  void SetFitHandler(std::function<void()> fit) { fit_handler_ = std::move(fit); }
  void SetFrameExtra(std::function<QSize()> extra) { frame_extra_ = std::move(extra); }
  void SetStatusHandler(std::function<void(std::string_view)> status,
                        std::function<bool()> status_visible) {
    status_handler_ = std::move(status);
    status_visible_ = std::move(status_visible);
  }

  CVideoSurface* Video() const { return video_; }
  CNavigatorBar* Navigator() const { return navigator_; }
  CPlayInfoBar* Info() const { return info_; }
  CPlayControlBar* Controls() const { return controls_; }
  QRect VideoRect() const;
  bool TimerRunning(int id) const;

  // IFrameWindow
  void SetTimer(int id, int64_t period_ms) override;
  void KillTimer(int id) override;
  void PostToSelf(uint32_t msg, halv::WParam wParam = 0, halv::LParam lParam = 0,
                  std::string text = {}) override;
  void BringToFront() override;
  void DestroyWindow() override {}
  bool IsStatusBarVisible() const override;
  void SetStatusText(std::string_view text) override;
  void SetAlwaysOnTop(bool) override {}

  // IPlayerView
  void SetSeekRange(uint32_t frames) override;
  void SetSeekPosition(uint32_t position) override;
  uint32_t GetSeekPosition() const override;
  void SetEventMarks(std::vector<halv::EventMark> marks) override;
  void ClearEventMarks() override;
  void SetClipOpen(bool open) override;
  void SetSpeedText(std::string_view suffix) override;
  void ShowTime(std::time_t time) override;
  void SetVideoSize(int width, int height) override;
  void ShowNoVideo() override;
  halv::PlayerScreenFit ScreenFit() const override;
  void ShowSnapshot(const CDib& picture, std::time_t time) override;
  std::optional<int> TrackSpeedMenu(int checked, int x, int y) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Places the video and stacks the strips from the bottom, for the current video size.
  void Layout();

  std::array<QImage, kPieceCount> skin_;
  CVideoSurface* video_ = nullptr;
  CPlayInfoBar* info_ = nullptr;
  CNavigatorBar* navigator_ = nullptr;
  CPlayControlBar* controls_ = nullptr;
  int video_width_ = kDefaultVideoWidth;
  int video_height_ = kDefaultVideoHeight;
  std::map<int, QTimer*> timers_;
  CSnap snap_;
  std::filesystem::path settings_file_;
  TimerHandler timer_handler_;
  MessageHandler message_handler_;
  std::function<void()> fit_handler_;
  std::function<QSize()> frame_extra_;
  std::function<void(std::string_view)> status_handler_;
  std::function<bool()> status_visible_;
};
