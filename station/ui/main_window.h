// CMainFrameWnd: the station's top-level Qt window. It hosts the skinned view, the menu bar, the
// accelerators and the status bar, carries out what the main-frame core asks of its window
// (timers, posted messages, boxes, sizing, skin mode) and forwards the user's commands to the core
// after checking them against the enabling table.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "station/core/station_ports.h"

class CLanguage;
class CMainFrame;
class CSkinView;
class QTimer;

namespace halv {
class CMainMenu;
class ClockChangeNotifier;
class ClockChangeSource;
}  // namespace halv

class CMainFrameWnd : public QMainWindow, public halv::IStationWindow {
  Q_OBJECT

 public:
  CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder);
  ~CMainFrameWnd() override;

  // Loads the skin (program folder + "/UI_S") into the view. False when a skin picture is
  // missing: the station is not well installed.
  bool LoadSkin();
  // The core the window forwards to; null detaches (messages and ticks are then dropped).
  void Attach(CMainFrame* core) { core_ = core; }

  CSkinView* View() const { return view_; }
  halv::CMainMenu* Menu() const { return menu_; }
  bool IsWindowDestroyed() const { return destroyed_.load(); }
  bool InSkinMode() const { return !menu_bar_shown_; }
  bool TimerActive(int id) const;
  // The period of a running timer in ms; -1 when it does not run.
  int64_t TimerPeriod(int id) const;

  // A command from a menu item or an accelerator: runs only when the table allows it now.
  void RunMenuCommand(int id);

  // Every step of the real-time clock reaches the core as WM_TIMECHANGE. The window watches the
  // kernel's clock from its construction; tests hand it a source of their own.
  void WatchClockChanges(std::unique_ptr<halv::ClockChangeSource> source);
  bool WatchingClockChanges() const;

  // ---- halv::IStationWindow ----
  void SetTimer(int id, int64_t period_ms) override;
  void KillTimer(int id) override;
  void PostToSelf(uint32_t msg, halv::WParam wParam = 0, halv::LParam lParam = 0,
                  std::string text = {}) override;
  void BringToFront() override;
  void DestroyWindow() override;
  int MessageBox(std::string_view key, int id, unsigned type) override;
  void MessageBoxId(int id, unsigned type) override;
  void MessageBoxNonBlocking(std::string_view key, int id, unsigned type) override;
  int RunLogin(const std::string& password) override;
  bool IsStatusBarVisible() const override;
  void SetStatusText(std::string_view text) override;
  void ShowStatusBar(bool shown) override;
  void SetMenuBarShown(bool shown) override;
  void SetAlwaysOnTop(bool on) override;
  void SetWaitCursor(bool on) override;
  void SetSkinButtonState(int control_id, int state) override;
  int SkinButtonState(int control_id) const override;
  void SetInfoBarSlot(int slot, int state) override;
  void SizeToVideo(halv::FrameSize video, bool centre) override;
  void ShowAbout() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The window manager sizes and moves the window freely; once the user lets go, the window is
  // brought back to the video's aspect within its limits and kept at least partly on screen.
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // Cuts the window to the skin's shape for a view of `view` in skin mode, or removes the shape
  // with the menu bar.
  void SetSkinRegion(QSize view);
  // Takes the skin's shape off the window, the window system's copy included.
  void ClearShape();
  // Moves the window's frame so that at least 100 pixels stay on the work area.
  void MoveClamped(QPoint top_left);
  QSize ClientSizeForView(QSize view) const;
  QString LookupText(int id) const;
  // The user's last resize, corrected to the video's aspect (the edge that moved decides which
  // side follows), then clamped to the work area.
  void SettleUserSizing();
  bool Settleable() const;

  const CLanguage& language_;
  std::filesystem::path program_folder_;
  CMainFrame* core_ = nullptr;
  CSkinView* view_ = nullptr;
  halv::CMainMenu* menu_ = nullptr;
  std::map<int, QTimer*> timers_;
  std::atomic<bool> destroyed_{false};
  bool menu_bar_shown_ = true;
  bool status_bar_shown_ = true;
  bool wait_cursor_ = false;
  // Sizing rules of the current video, set by SizeToVideo.
  halv::FrameSize aspect_{};
  halv::FrameSize max_video_{};
  QSize settled_frame_;    // the frame size after the last sizing of ours
  bool settling_ = false;  // our own resize or move is under way
  QTimer* size_settle_ = nullptr;
  QTimer* move_settle_ = nullptr;
  std::unique_ptr<halv::ClockChangeNotifier> clock_changes_;
};
