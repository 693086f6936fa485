// CMainFrame: the player's main-frame logic without a window. It shows one record index in the
// record tree (the main one of sStoragePath, or a folder the user opened), carries out the
// record-index commands, keeps the station or viewer that owns the shown records informed, tells
// the UI which commands are enabled and what a tree selection opens, and keeps the settings.
//
// Index messages go only to the program that owns the shown records (the station, or the viewer
// when the player was started for the viewer's records), and only while the shown folder is the
// one sStoragePath names now and that program runs; that program then saves the index. In every
// other case the player saves its index itself, and it never writes its copy over the owner's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/program_ports.h"
#include "common/record_storage.h"
#include "player/core/playback_host_port.h"
#include "player/core/player_folders.h"
#include "player/core/player_ids.h"
#include "player/core/player_settings.h"
#include "player/core/record_tree_port.h"

namespace halv::pelmoray {

// Message-box types and answers as the window port takes them.
inline constexpr unsigned kBoxOk = 0x0;
inline constexpr unsigned kBoxYesNo = 0x4;
inline constexpr unsigned kBoxQuestion = 0x20;
inline constexpr unsigned kBoxExclamation = 0x30;
inline constexpr unsigned kBoxDefaultNo = 0x100;  // the second button is the default
inline constexpr int kAnswerYes = 6;

struct MainFramePorts {
  IFrameWindow* window = nullptr;
  IPeers* peers = nullptr;
  IRecordTreeView* tree = nullptr;
  IPlaybackHost* playback = nullptr;  // none: the record-index commands do nothing
  // The folder box (title: string 59402): 1 with the folder, 0 cancelled.
  CRecordStorage::FolderBrowser browse_folder;
};

// What the UI shows for a command.
struct CommandState {
  bool enabled = true;
  bool checked = false;
  bool operator==(const CommandState&) const = default;
};

// The playback controller's state the enabling rules need.
struct PlaybackState {
  bool clip_open = false;
  int rate_command = ID_SPEED_1;  // the Speed item of the current rate
  bool muted = false;
  bool auto_play = true;
};

// What a change of the tree's selection asks the UI to do.
struct SelectionAction {
  enum Kind { kNothing, kOpen, kClose };
  Kind kind = kNothing;
  RecordDbEntry record;  // for kOpen
};

class CMainFrame {
 public:
  CMainFrame(MainFramePorts ports, PlayerFolders folders);
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Reads the settings (the folders' settings file, default storage folder).
  void LoadSettings();
  // The start-up password is asked (before the tree is filled) when fHasMask is set.
  bool NeedsPassword() const { return settings_.HasMask(); }
  bool CheckPassword(std::string_view typed) const { return typed == settings_.Password(); }

  // Shows sStoragePath's index in the tree: the folder is made when missing, its index loaded, or
  // rebuilt from the day folders. 1 shown; 0 the folder cannot be used (tree unchanged).
  int OpenMainIndex();

  // The record-index commands 32781-32788.
  void OnRecordDbCommand(int id);
  // The owner's answer to Update Record DB (2038): reload the index into the tree.
  void OnRecordDbUpdated();

  // The tree's selection changed (to none, a day or a record).
  SelectionAction OnSelChanged(const std::optional<TreeSelection>& selection);

  // Enabled and checked state of a menu or toolbar command.
  CommandState GetCommandState(int id, const PlaybackState& playback) const;

  // The result of Auto-play becomes the setting.
  void SetAutoPlay(bool on) { settings_.SetAutoPlay(on); }

  // Closing: the clip is closed, the settings saved, and the index saved only when the player
  // changed it without an owner to hand it to.
  void OnClose();

  const CRecordStorage& Storage() const { return storage_; }
  const CPlayerSettings& Settings() const { return settings_; }
  const PlayerFolders& Folders() const { return folders_; }
  // The record the tree last opened (0 for none).
  RecordTime ShownTime() const { return shown_; }

 private:
  void DeleteSelected();
  void DeleteAll();
  void UpdateRecordDb();
  void RebuildRecordDb();
  void SaveRecordTo();
  void BackupRecordDb();
  int ShowFolder(const std::string& folder);
  void ReloadTree();
  void Refilled();

  // The owner's window class when index messages are to go to it now; none otherwise.
  std::optional<std::string> OwnerTarget() const;
  // Posts to the owner; when there is none or the post fails, saves the index here.
  void PostOrSave(uint32_t message, RecordTime t);
  void SaveHere();
  // Saves first when the index shown holds changes of the player's own that nobody saved.
  void FlushIfUnsaved();

  class RefillGuard;

  MainFramePorts ports_;
  PlayerFolders folders_;
  CPlayerSettings settings_;
  CRecordStorage storage_;
  RecordTime shown_ = 0;
  bool unsaved_ = false;
  bool refilling_ = false;
};

// Whether two folders are the same once made absolute and canonical (as far as they exist).
bool SameFolder(std::string_view a, std::string_view b);

}  // namespace halv::pelmoray
