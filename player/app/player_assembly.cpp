/*
 * Builds the player's windows, playback engine and logic, and joins them with callbacks. Pictures
 * reach the video surface through the callback given to AttachEngine, while timers and messages of
 * the playback window run back to player_, after which the main window's actions are refreshed.
 * The constructor also loads the settings, but the record index is opened and the window shown
 * only by Start(), which belongs after a check that Created() is 1. Teardown runs against the
 * order of construction.
 */
#include "player/app/player_assembly.h"

#include <QGuiApplication>
#include <QScreen>

#include "common/language.h"
#include "common/log_file.h"
#include "player/core/main_frame.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/ui/left_view.h"
#include "player/ui/main_frame_wnd.h"
#include "player/ui/play_control_bar.h"
#include "player/ui/player_window.h"
#include "player/ui/video_surface.h"
#include "ui_common/folder_chooser.h"

namespace ids = halv::pelmoray;

PlayerAssembly::PlayerAssembly(const CLanguage& language, const ids::PlayerFolders& folders,
                               halv::IPeers& peers, halv::GstPlaybackOptions engine_options)
    : language_(language) {
  window_ = std::make_unique<CMainFrameWnd>(language_, folders.program_folder, folders.skin_folder);
  const std::vector<std::string> hover = {
      language_.LangTextById(ids::IDS_TIP_PLAY),     language_.LangTextById(ids::IDS_TIP_PAUSE),
      language_.LangTextById(ids::IDS_TIP_STOP),     language_.LangTextById(ids::IDS_TIP_BACKWARD),
      language_.LangTextById(ids::IDS_TIP_FORWARD),  language_.LangTextById(ids::IDS_TIP_SNAPSHOT),
      language_.LangTextById(ids::IDS_TIP_ZOOM),     language_.LangTextById(ids::IDS_TIP_SPEED)};
  CPlayerWindow* playback = window_->PlayerWindow();
  // When the main window's Create() fails, && skips the playback window's. Construction still goes
  // on with created_ at 0, so the caller has to ask Created().
  created_ = window_->Create() == 1 && playback->Create(folders.skin_folder, hover) == 1 ? 1 : 0;
  playback->SetSettingsFile(folders.settings_path);

  engine_ = std::make_unique<halv::GstPlaybackEngine>(std::move(engine_options));
  player_ = std::make_unique<CPlayerWnd>(*engine_, *playback, language_);
  if (created_ == 1) {
    CVideoSurface* surface = playback->Video();
    // The callback holds a plain pointer to the surface, so the engine must be gone before the
    // windows are.
    player_->AttachEngine([surface](std::shared_ptr<const halv::PlaybackPicture> picture) {
      surface->Present(std::move(picture));
    });
  }
  playback->SetTimerHandler([this](int id) {
    // The destructor resets player_ before window_, so a timer firing during teardown finds null
    // here and is dropped.
    if (player_ != nullptr) player_->OnTimer(id);
  });
  playback->SetMessageHandler(
      [this](uint32_t msg, halv::WParam w, halv::LParam l, const std::string& text) {
        if (player_ == nullptr) return;
        if (msg == ids::WM_NAVIGATORMOVED) {
          player_->OnNavigatorMoved();
        } else {
          player_->WindowProc(msg, w, l, text);
        }
        window_->UpdateActions();
      });
  playback->SetFitHandler([this] { window_->FitToPlayer(); });
  playback->SetFrameExtra([this, playback] { return window_->size() - playback->size(); });
  playback->SetStatusHandler([this](std::string_view text) { window_->SetStatusText(text); },
                             [this] { return window_->IsStatusBarVisible(); });
  if (created_ == 1) {
    // The control bar's hover texts go to the status bar; going from one of its buttons straight
    // onto another keeps the text.
    playback->Controls()->SetStatusTextTarget(
        [this, playback](const halv::SkinStatusText& status) {
          // Three cases: a text is shown as it is; no text with the cursor on another control
          // button leaves the old text; no text elsewhere brings back the ready text.
          if (status.text) {
            window_->SetStatusText(*status.text);
          } else if (!playback->Controls()->IsOwnButton(status.under_cursor)) {
            window_->SetStatusText(language_.LangTextById(ids::IDS_READY));
          }
        });
  }

  ids::MainFramePorts ports;
  ports.window = window_.get();
  ports.peers = &peers;
  ports.tree = window_->Tree();
  ports.playback = window_.get();
  ports.browse_folder = [](std::string& out) {
    return BrowseForFolder(out, ids::IDS_SELECT_FOLDER);
  };
  frame_ = std::make_unique<ids::CMainFrame>(ports, folders);
  // The settings must be loaded first, since the next line hands their auto-play value to the
  // player.
  frame_->LoadSettings();
  player_->SetAutoPlay(frame_->Settings().AutoPlay());
}

PlayerAssembly::~PlayerAssembly() {
  // The logic goes before the windows it talks to, and the controller before the engine.
  window_->Detach();
  frame_.reset();
  player_.reset();
  engine_.reset();
  window_.reset();
}

void PlayerAssembly::Start() {
  frame_->OpenMainIndex();
  window_->Attach(frame_.get(), player_.get());
  window_->FitToPlayer();
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    const QRect area = screen->availableGeometry();
    // Centres a 560 by 500 box, whatever the window's real size: a free area of 1920 by 1080 at
    // 0,0 gives the corner 680,290.
    window_->move(area.left() + (area.width() - 560) / 2, area.top() + (area.height() - 500) / 2);
  }
  window_->show();
  window_->FitToPlayer();
}
