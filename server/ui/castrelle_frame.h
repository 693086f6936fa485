// CCastrelleFrame: the streaming server's main window, a small tool window titled "Connection Log"
// with the list of connected viewers and a menu holding "&Close". The server runs without it
// being seen: it starts hidden unless asked, the station shows it on request, and closing it by
// its title bar or by "&Close" only hides it. The program ends when the station asks it to close
// (WM_CLOSE on the message bus), never from the window.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>

#include "common/task_loop.h"

class CConnectionLog;
class CConnectionLogCtrl;
class CLanguage;
class QAction;

class CCastrelleFrame : public QMainWindow {
 public:
  static constexpr int kTitleText = 128;
  static constexpr int kCloseCommand = 32773;
  static constexpr int kRateTimerId = 2;
  static constexpr int64_t kRatePeriodMs = 10000;

  // `loop` runs the rate timer (timer 2) on this thread; `on_end` carries out the program's end
  // (WM_CLOSE), once.
  CCastrelleFrame(const CLanguage& language, CConnectionLog& log, halv::ITaskLoop& loop,
                  std::function<void()> on_end);
  ~CCastrelleFrame() override;
  CCastrelleFrame(const CCastrelleFrame&) = delete;
  CCastrelleFrame& operator=(const CCastrelleFrame&) = delete;

  // A message from another program that the station link did not take: the station's "show"
  // request and WM_CLOSE. 1 when it was one of them.
  int OnBusMessage(uint32_t msg, uint64_t wParam, int64_t lParam);
  // Shows the window with its lines made afresh, raised when `raise`.
  void ShowFromStation(bool raise);
  // Hides the window; the program goes on (title bar's close, menu "&Close").
  void HideWindow();
  // The end the station asks for: timers stop and `on_end` runs (once).
  void EndProgram();

  CConnectionLogCtrl* LogCtrl() const { return ctrl_; }
  QAction* CloseAction() const { return close_action_; }
  // The log's lines changed: the list shows them. GUI thread.
  void ReloadLog();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  CConnectionLog& log_;
  halv::ITaskLoop& loop_;
  std::function<void()> on_end_;
  CConnectionLogCtrl* ctrl_ = nullptr;  // the central widget
  QAction* close_action_ = nullptr;
  bool ending_ = false;
};
