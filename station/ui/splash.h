// Two small windows of the station: the splash picture shown while the main frame is being built
// (it closes itself once the main window exists), and the video drain that turns a double click
// on the live video into the full-screen command.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "common/dib.h"

// The splash window. It lives on the GUI thread (widgets may live nowhere else); its timer first
// looks for the main window after the elapse, then every 100 ms, and closes the splash once the
// main window exists. It deletes itself when closed.
class CSplashWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ID_TIMER_SPLASH = 1;
  static constexpr int kRecheckMs = 100;
  // Flag bit 0: a key press or a mouse button closes the splash.
  static constexpr int kCloseOnInput = 1;
  // Flag bit 2: the timer is not re-armed before the main-window check.
  static constexpr int kNoRearm = 4;

  // Answers the main window when it exists (and is a window), else null.
  using MainWindowProbe = std::function<QWidget*()>;

  explicit CSplashWnd(MainWindowProbe main_window);
  ~CSplashWnd() override;

  // Loads the picture (a missing one gives an empty splash that closes as usual), shows the
  // window centred on the screen with the picture's size, and starts the timer unless `elapse_ms`
  // is -1. 1 when the window was shown, 0 otherwise.
  int Create(const std::filesystem::path& path, int elapse_ms, int flags);

  bool TimerRunning() const { return timer_.isActive(); }
  const CDib& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnTimer();
  void PostClose();

  MainWindowProbe main_window_;
  CDib picture_;
  QImage image_;
  int flags_ = 0;
  QTimer timer_;
};

// Starts the splash at once and keeps a guarded pointer to it that turns null when the splash has
// closed. Destroying the CSplash closes a splash still open.
class CSplash {
 public:
  // The station starts it with "splash.bmp", 500 ms and flags 0.
  CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
          CSplashWnd::MainWindowProbe main_window);
  ~CSplash();
  CSplash(const CSplash&) = delete;
  CSplash& operator=(const CSplash&) = delete;

  // Null once the splash has closed (or when it could not be shown).
  CSplashWnd* Window() const { return window_.data(); }
  bool IsOpen() const { return !window_.isNull(); }

 private:
  QPointer<CSplashWnd> window_;
};

// The video drain: watches the live video widget and posts ID_VIEW_FULL_SCREEN (32800) to the
// main frame on every double click with the left button; the event then goes on unchanged. (The
// video is a widget of our own, so the drain needs no window: it is an event filter.)
class CVideoDrainWnd : public QObject {
  Q_OBJECT

 public:
  explicit CVideoDrainWnd(QObject* parent = nullptr);

  // Where the command goes; it is posted (runs from the event loop).
  void SetCommandTarget(std::function<void(int command_id)> target) { target_ = std::move(target); }
  // Starts watching `video` (one widget at a time).
  void Attach(QWidget* video);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> video_;
  std::function<void(int)> target_;
};
