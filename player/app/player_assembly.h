// PlayerAssembly: the player's parts joined together: the main window with the record tree and the
// playback window, the GStreamer engine, the playback controller's logic and the main frame's
// logic, wired the way the program runs them. The application makes one after its start-up
// checks; tests make one to drive the real player in process.
#pragma once

#include <memory>

#include "playback/gst/gst_playback_engine.h"
#include "player/core/player_folders.h"

class CLanguage;
class CMainFrameWnd;
class CPlayerWnd;

namespace halv {
class IPeers;
namespace pelmoray {
class CMainFrame;
}
}  // namespace halv

class PlayerAssembly {
 public:
  // Builds the windows and the logic (the windows stay hidden). The language and the peers
  // outlive the assembly.
  PlayerAssembly(const CLanguage& language, const halv::pelmoray::PlayerFolders& folders,
                 halv::IPeers& peers, halv::GstPlaybackOptions engine_options = {});
  ~PlayerAssembly();
  PlayerAssembly(const PlayerAssembly&) = delete;
  PlayerAssembly& operator=(const PlayerAssembly&) = delete;

  // 1 when the skin and the toolbar picture were found; without them the player cannot run.
  int Created() const { return created_; }

  // After the start-up password: shows the main index in the tree, fits and shows the window.
  void Start();

  CMainFrameWnd& Window() { return *window_; }
  CPlayerWnd& Player() { return *player_; }
  halv::pelmoray::CMainFrame& Frame() { return *frame_; }
  halv::GstPlaybackEngine& Engine() { return *engine_; }

 private:
  const CLanguage& language_;
  int created_ = 0;
  std::unique_ptr<CMainFrameWnd> window_;
  std::unique_ptr<halv::GstPlaybackEngine> engine_;
  std::unique_ptr<CPlayerWnd> player_;
  std::unique_ptr<halv::pelmoray::CMainFrame> frame_;
};
