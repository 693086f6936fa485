// Two small windows of the station: the splash picture shown while the main frame is being built
// (it closes itself once the main window exists), and the video drain that turns a double click
// on the live video into the full-screen command.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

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

// The splash in a process of its own, so that it paints and keeps its timer while the station's
// GUI thread is busy building the main frame (widgets live on that thread only). The helper shows
// a CSplashWnd whose main-window check asks its standard input: the station writes one byte there
// once its main window exists, and closes the pipe when it no longer needs the splash.
class SplashProcess {
 public:
  // The helper beside the station's program.
  static std::filesystem::path DefaultHelper();

  SplashProcess();
  // Lets the splash close (closing the pipe) and waits briefly for the helper to end.
  ~SplashProcess();
  SplashProcess(const SplashProcess&) = delete;
  SplashProcess& operator=(const SplashProcess&) = delete;

  // Starts `helper` with the picture, the elapse and the flags; false when it did not start.
  bool Start(const std::filesystem::path& helper, const std::filesystem::path& picture,
             int elapse_ms, int flags);
  // The main window exists: the splash closes at its next check.
  void MainWindowExists();
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
  bool told_ = false;
};

// Starts the splash at once: in its helper process when the helper is there, else as a window on
// the GUI thread. Destroying the CSplash closes a splash still open.
class CSplash {
 public:
  // The station starts it with "splash.bmp", 500 ms and flags 0; the helper is looked for beside
  // the program.
  CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
          CSplashWnd::MainWindowProbe main_window);
  // With the helper given: empty (or one that does not start) shows the splash in-process.
  CSplash(const std::filesystem::path& path, int elapse_ms, int flags,
          CSplashWnd::MainWindowProbe main_window, const std::filesystem::path& helper);
  ~CSplash();
  CSplash(const CSplash&) = delete;
  CSplash& operator=(const CSplash&) = delete;

  // The in-process splash window; null once it has closed, when it could not be shown, or when
  // the helper shows the splash.
  CSplashWnd* Window() const { return window_.data(); }
  bool IsOpen() const { return !window_.isNull() || (helper_ != nullptr && helper_->Running()); }
  // The helper's process while it runs the splash, else null.
  SplashProcess* Helper() const { return helper_.get(); }

 private:
  // The helper's splash: told as soon as the main window shows (the show itself is watched, so
  // the message goes out even while the GUI thread is still busy), with a 100 ms check as well.
  void WatchMainWindow();
  void CheckMainWindow();

  CSplashWnd::MainWindowProbe main_window_;
  QPointer<CSplashWnd> window_;
  std::unique_ptr<SplashProcess> helper_;
  std::unique_ptr<QObject> show_watch_;
  bool watching_ = false;
  QTimer check_;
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
