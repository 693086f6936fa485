// CMainFrameWnd: the remote viewer's main window ("TLindqvar"). It holds the skinned live view,
// the menu bar, the accelerators and the status bar, and is every port the main-frame logic
// (CMainFrame) reaches its window through: timers, posted messages, boxes, the live view, the
// dialogs and the alarm sound. It sizes itself around the picture in the picture's aspect, and in
// skin mode (menu bar hidden) it is frameless and shaped by the skin's masks.
//
// The application makes the window, calls Create (the skin), makes the frame with the window as
// its ports, calls Attach, then RestoreVideoSize(true) and shows the window. A close that goes
// ahead (Exit, Esc, the skin's Close, the window manager's close, when CMainFrame::OnClose agrees)
// closes the window for good: the application's event loop ends with its last window.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/program_ports.h"
#include "ui_common/qt_frame_port.h"
#include "ui_common/snap_settings.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/core/viewer_sizing.h"
#include "viewer/ui/viewer_alarm_sound.h"

class CLanguage;
class CLoginDlg;
class CRemoteView;
class QAction;
class QLabel;
class QTimer;

namespace halv::lindqvar {

class CMainFrame;

class CMainFrameWnd : public QMainWindow,
                      public halv::QtFramePort<halv::IFrameWindow>,
                      public IViewerView,
                      public IViewerDialogs,
                      public IAlarmSound {
  Q_OBJECT

 public:
  // settings_file: the viewer's halvorantis.Ini ([Snap] is loaded from and saved to it).
  CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder,
                std::filesystem::path settings_file);
  ~CMainFrameWnd() override;

  // Loads the skin (<program>/UI_R) into the view: 1 done, 0 when a skin file is missing (the
  // viewer does not start then).
  int Create();
  // Joins the frame logic (it outlives the window's use of it; Detach before it goes).
  void Attach(CMainFrame* frame);
  void Detach();
  // Sizes the window to the picture plus everything around it (320x240 until a format came);
  // centre: also makes the skin buttons (first time) and centres the window on the screen.
  void RestoreVideoSize(bool centre);
  CRemoteView* View() const;
  QAction* Action(int id) const;  // menu actions by command id
  // Runs a command as the menu would: the window's own (menu bar, status bar, About) here, the
  // rest through the frame, which checks the login itself.
  void OnCommand(int id, int64_t lParam = 0);
  void UpdateActions();  // enabled/checked/text from CMainFrame::MenuState
  bool MenuBarShown() const { return menu_bar_shown_; }
  // The server password box while it is up (AskServerPassword), else null (tests type into it).
  CLoginDlg* ServerPasswordDialog() const;

  // The picture size the window is sized to (0 x 0: none yet, 320 x 240 is taken).
  PixelSize PictureSize() const { return picture_size_; }
  bool TimerActive(int id) const;
  QString StatusText() const;
  bool IsWindowDestroyed() const { return destroyed_.load(); }

  // ---- IFrameWindow
  void SetTimer(int id, int64_t period_ms) override;
  void KillTimer(int id) override;
  void PostToSelf(uint32_t msg, halv::WParam wParam = 0, halv::LParam lParam = 0,
                  std::string text = {}) override;
  void BringToFront() override;
  void DestroyWindow() override;
  bool IsStatusBarVisible() const override;
  void SetStatusText(std::string_view text) override;
  void SetAlwaysOnTop(bool on) override;

  // ---- IViewerView
  void SetConnected(bool connected) override;
  void SetSlotState(int slot, int state) override;
  void SetRecordButton(bool on) override;
  void SetPictureSize(int width, int height) override;
  void RestoreVideoSize() override { RestoreVideoSize(false); }
  void ShowPicture(const viewer::StreamPicture& picture) override;
  void Repaint() override;

  // ---- IViewerDialogs
  std::optional<ConnectAnswer> RunConnect(const CRemoteSettings& settings) override;
  std::optional<RemotePreferencesValues> RunPreferences(
      const RemotePreferencesValues& values) override;
  bool RunLogin(std::string_view lock_password) override;
  void RunSnapshot() override;
  void AskServerPassword(uint64_t ticket) override;
  void CloseServerPassword(uint64_t ticket) override;

  // ---- IAlarmSound
  void StartAlarm(const std::filesystem::path& file) override;
  void StopAlarm() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The window manager sizes the window freely; once the user lets go, the size is brought back
  // to the picture's aspect within 220 x 150 and the screen.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void MakeMenus();
  void MakeStatusBar();
  // An accelerator: runs only what the menu would show enabled now.
  void RunAccelerator(int id);
  void OnSkinCommand(int command, int lparam);
  void ToggleMenuBar();
  void ToggleStatusBar();
  void ShowAbout();
  // Cuts the window to the skin's shape in skin mode; removes the shape with the menu bar.
  void SetSkinRegion();
  void ClearShape();
  // What lies around the picture: skin borders, menu and status bar, the window manager's frame.
  PixelSize AroundPicture() const;
  // The window's client size for a view of `view`.
  QSize ClientSizeForView(QSize view) const;
  // Resizes so that the view becomes exactly `view` (the bars take what their layout gives them).
  void ResizeForView(QSize view);
  void MoveOnScreen(QPoint frame_top_left);
  QRect WorkArea() const;
  void SettleUserSizing();
  bool Settleable() const;
  std::string Text(int id) const;

  const CLanguage& language_;
  std::filesystem::path program_folder_;
  std::filesystem::path settings_file_;
  CMainFrame* frame_ = nullptr;
  CRemoteView* view_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, QTimer*> timers_;
  SnapSettings snap_;
  CViewerAlarmSound alarm_;

  QPointer<CLoginDlg> password_box_;
  uint64_t password_ticket_ = 0;

  // Posts from any thread; none once the window is destroyed.
  std::mutex post_mutex_;
  bool posts_open_ = true;
  std::atomic<bool> destroyed_{false};
  bool in_close_event_ = false;

  bool menu_bar_shown_ = true;
  bool status_bar_shown_ = true;
  PixelSize picture_size_{};
  PixelSize largest_picture_{};
  std::atomic<int64_t> picture_time_{0};
  QSize settled_frame_;    // the frame size after our last sizing
  bool settling_ = false;  // our own resize or move is under way
  QTimer* size_settle_ = nullptr;
};

}  // namespace halv::lindqvar
