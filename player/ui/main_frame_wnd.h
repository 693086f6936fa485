// CMainFrameWnd: the player's main window ("TPelmoray"): the record tree on the left, the
// playback window on the right, the menu, toolbar and status bar. It carries the user's commands
// to the main frame's logic (record-index commands) and to the playback controller (playback
// commands), shows their enabled and checked states, keeps its size fitted around the playback
// window, and hands the playback window the keys the menu's shortcuts leave.
#pragma once

#include <QMainWindow>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "common/program_ports.h"
#include "player/core/playback_host_port.h"
#include "ui_common/qt_frame_port.h"

class CLanguage;
class CLeftView;
class CPelmorayView;
class CPlayerWindow;
class CPlayerWnd;
class QAction;
class QLabel;
class QSplitter;
class QToolBar;

namespace halv::pelmoray {
class CMainFrame;
}

class CMainFrameWnd : public QMainWindow,
                      public halv::QtFramePort<halv::IFrameWindow>,
                      public halv::pelmoray::IPlaybackHost {
  Q_OBJECT

 public:
  CMainFrameWnd(const CLanguage& language, std::filesystem::path program_folder,
                std::filesystem::path skin_folder);
  ~CMainFrameWnd() override;

  // Loads the toolbar picture and the tree's images. 1 done; 0 when the toolbar picture is
  // missing (the player does not start without it).
  int Create();
  // Joins the logic: the main frame's and the playback controller's (both outlive the window's use
  // of them; Detach before they go).
  void Attach(halv::pelmoray::CMainFrame* frame, CPlayerWnd* player);
  void Detach();

  CLeftView* Tree() const { return tree_; }
  CPlayerWindow* PlayerWindow() const;
  QAction* Action(int id) const;

  // Runs a menu command as the menu would (tests, the toolbar).
  void OnCommand(int id);
  // Enables and checks every command for the state now.
  void UpdateActions();
  // Sizes the window around the playback window and keeps it on the screen.
  void FitToPlayer();
  // The owner's answer to Update Record DB arrived (2038).
  void OnRecordDbUpdated();

  // IFrameWindow
  void SetTimer(int, int64_t) override {}
  void KillTimer(int) override {}
  void PostToSelf(uint32_t msg, halv::WParam wParam = 0, halv::LParam lParam = 0,
                  std::string text = {}) override;
  void BringToFront() override;
  void DestroyWindow() override { close(); }
  bool IsStatusBarVisible() const override;
  void SetStatusText(std::string_view text) override;
  void SetAlwaysOnTop(bool) override {}

  // IPlaybackHost
  void CloseClip() override;
  bool IsOpen() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MakeMenus();
  int MakeToolBar();
  void OnSelectionChanged();
  void OnHelp();
  void OnAbout();
  void ShowStatusPrompt(int id);
  std::string Text(int id) const;

  const CLanguage& language_;
  std::filesystem::path program_folder_;
  std::filesystem::path skin_folder_;
  halv::pelmoray::CMainFrame* frame_ = nullptr;
  CPlayerWnd* player_ = nullptr;
  QSplitter* splitter_ = nullptr;
  CLeftView* tree_ = nullptr;
  CPelmorayView* view_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<int, QAction*> actions_;
  bool closing_ = false;
};
