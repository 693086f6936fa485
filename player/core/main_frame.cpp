#include "player/core/main_frame.h"

#include <filesystem>
#include <utility>

#include "common/log_file.h"
#include "common/record_db_tree.h"

namespace halv::pelmoray {

namespace {

// The wait cursor for one scope.
class WaitCursor {
 public:
  explicit WaitCursor(IFrameWindow* window) : window_(window) {
    if (window_) window_->SetWaitCursor(true);
  }
  ~WaitCursor() {
    if (window_) window_->SetWaitCursor(false);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  IFrameWindow* window_;
};

}  // namespace

bool SameFolder(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::path(std::string(a)), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::path(std::string(b)), eb);
  if (ea || eb) return a == b;
  // "/x/records/" and "/x/records" name one folder.
  return ca.lexically_normal() / "" == cb.lexically_normal() / "";
}

// While the tree is being refilled the selection changes it reports are the refill's own
// (clearing the tree drops the selection); they must not close the clip that is playing.
class CMainFrame::RefillGuard {
 public:
  explicit RefillGuard(CMainFrame& frame) : frame_(frame) { frame_.refilling_ = true; }
  ~RefillGuard() { frame_.refilling_ = false; }
  RefillGuard(const RefillGuard&) = delete;
  RefillGuard& operator=(const RefillGuard&) = delete;

 private:
  CMainFrame& frame_;
};

CMainFrame::CMainFrame(MainFramePorts ports, PlayerFolders folders)
    : ports_(std::move(ports)), folders_(std::move(folders)) {
  // The player's copy may be older than the owner's file: it is saved only by the rules below.
  storage_.SetSaveOnDestroy(false);
  storage_.SetFolderBrowser(ports_.browse_folder);
  // The player never records and never recycles; its storage object only maintains the index.
  storage_.SetRecycleLogging(false);
}

void CMainFrame::LoadSettings() {
  settings_.Load(folders_.settings_path, folders_.default_storage.string());
}

int CMainFrame::OpenMainIndex() { return ShowFolder(settings_.ReadStoragePath()); }

int CMainFrame::ShowFolder(const std::string& folder) {
  FlushIfUnsaved();
  RefillGuard guard(*this);
  const int shown = storage_.SetFolder(folder, [this](const CRecordDB& index) {
    if (ports_.tree) FillTree(index, *ports_.tree);
  });
  if (shown == 1) Refilled();
  return shown;
}

void CMainFrame::Refilled() { shown_ = 0; }

void CMainFrame::OnRecordDbCommand(int id) {
  if (!ports_.playback) return;
  switch (id) {
    case ID_FILE_OPEN_RECORD_DB: {
      std::string picked;
      if (ports_.browse_folder && ports_.browse_folder(picked) == 1 && !picked.empty())
        ShowFolder(picked);
      break;
    }
    case ID_FILE_RETURN_MAIN_DB:
      ShowFolder(settings_.ReadStoragePath());
      break;
    case ID_EDIT_DELETE_RECORD:
      DeleteSelected();
      break;
    case ID_EDIT_DELETE_ALL:
      DeleteAll();
      break;
    case ID_FILE_SAVE_RECORD_TO:
      SaveRecordTo();
      break;
    case ID_FILE_BACKUP_DB:
      BackupRecordDb();
      break;
    case ID_FILE_UPDATE_DB:
      UpdateRecordDb();
      break;
    case ID_EDIT_REBUILD_DB:
      RebuildRecordDb();
      break;
    default:
      break;
  }
}

std::optional<std::string> CMainFrame::OwnerTarget() const {
  if (!ports_.peers || folders_.owner_class.empty()) return std::nullopt;
  if (!SameFolder(storage_.GetFolder(), settings_.ReadStoragePath())) return std::nullopt;
  if (!ports_.peers->FindWindow(folders_.owner_class)) return std::nullopt;
  return folders_.owner_class;
}

void CMainFrame::SaveHere() {
  unsaved_ = storage_.SaveIndex() != 1;
  if (unsaved_) CLogFile::Write("The record index could not be saved: " + storage_.GetFolder());
}

void CMainFrame::PostOrSave(uint32_t message, RecordTime t) {
  if (const auto owner = OwnerTarget()) {
    // The owner removes the same entries from its own index and saves it.
    if (ports_.peers->PostMessage(*owner, message, t, 0)) {
      unsaved_ = false;
      return;
    }
  }
  SaveHere();
}

void CMainFrame::FlushIfUnsaved() {
  if (unsaved_ && !OwnerTarget()) SaveHere();
  unsaved_ = false;
}

void CMainFrame::DeleteSelected() {
  const std::optional<TreeSelection> selected =
      ports_.tree ? ports_.tree->Selected() : std::nullopt;
  ports_.playback->CloseClip();
  if (!selected ||
      (selected->kind != TreeSelection::kRecord && selected->kind != TreeSelection::kDay))
    return;
  const bool day = selected->kind == TreeSelection::kDay;
  // Files first, then the entries, then the owner or the file: a crash in between leaves entries
  // without files (harmless), never files that no index lists.
  const int deleted = storage_.DeleteAt(selected->time, 1, day ? 1 : 0);
  {
    RefillGuard guard(*this);
    ports_.tree->RemoveSelected();
  }
  shown_ = 0;
  if (deleted == 1) PostOrSave(day ? WM_DELETERECORDDAY : WM_DELETERECORD, selected->time);
}

void CMainFrame::DeleteAll() {
  if (ports_.window &&
      // No is the default answer: Enter must not delete every recording.
      ports_.window->MessageBox("IDS_MSG_DELETE_ALL_RECORD", IDS_MSG_DELETE_ALL_RECORD,
                                kBoxYesNo | kBoxQuestion | kBoxDefaultNo) != kAnswerYes)
    return;
  ports_.playback->CloseClip();
  {
    RefillGuard guard(*this);
    storage_.ClearAll(1, [this](const CRecordDB& index) {
      if (ports_.tree) FillTree(index, *ports_.tree);
    });
  }
  Refilled();
  PostOrSave(WM_DELETEALLRECORDS, 0);
}

void CMainFrame::UpdateRecordDb() {
  if (const auto owner = OwnerTarget()) {
    // The owner saves its index and answers; the tree is reloaded then.
    if (ports_.peers->PostMessage(*owner, WM_UPDATERECORDDB, 0, 0)) return;
  }
  WaitCursor wait(ports_.window);
  ReloadTree();
}

void CMainFrame::OnRecordDbUpdated() {
  WaitCursor wait(ports_.window);
  ReloadTree();
}

void CMainFrame::ReloadTree() {
  bool rebuilt = false;
  RefillGuard guard(*this);
  if (storage_.Reload(ports_.tree, &rebuilt) != 1) return;
  Refilled();
  // A rebuilt index is not written now; it is saved at the end unless its owner keeps it.
  unsaved_ = rebuilt;
}

void CMainFrame::RebuildRecordDb() {
  if (ports_.peers && ports_.peers->FindWindow(kStationClass)) {
    if (ports_.window)
      ports_.window->MessageBox("IDS_MSG_CLOSE_OSTRAVANE", IDS_MSG_CLOSE_OSTRAVANE,
                                kBoxOk | kBoxExclamation);
    return;
  }
  if (ports_.peers && ports_.peers->FindWindow(kViewerClass)) {
    if (ports_.window)
      ports_.window->MessageBox("IDS_MSG_CLOSE_LINDQVAR", IDS_MSG_CLOSE_LINDQVAR,
                                kBoxOk | kBoxExclamation);
    return;
  }
  if (ports_.window && ports_.window->MessageBox("IDS_MSG_MAINTAIN_DB", IDS_MSG_MAINTAIN_DB,
                                                 kBoxYesNo | kBoxQuestion) != kAnswerYes)
    return;
  ports_.playback->CloseClip();
  WaitCursor wait(ports_.window);
  RefillGuard guard(*this);
  if (storage_.Rebuild(ports_.tree) == 1) {
    unsaved_ = false;
  } else {
    CLogFile::Write("The record index could not be rebuilt or saved: " + storage_.GetFolder());
  }
  Refilled();
}

void CMainFrame::SaveRecordTo() {
  const std::optional<TreeSelection> selected =
      ports_.tree ? ports_.tree->Selected() : std::nullopt;
  if (!selected) return;
  // Nothing is shown on failure: the user sees no copy.
  storage_.SaveRecordTo(selected->time, selected->kind == TreeSelection::kDay);
}

void CMainFrame::BackupRecordDb() {
  std::string picked;
  if (!ports_.browse_folder || ports_.browse_folder(picked) != 1 || picked.empty()) return;
  WaitCursor wait(ports_.window);
  if (storage_.Backup(picked) != 1)
    CLogFile::Write("The record index was not backed up whole into " + picked);
}

SelectionAction CMainFrame::OnSelChanged(const std::optional<TreeSelection>& selection) {
  if (refilling_) return {};
  if (selection && selection->kind == TreeSelection::kRecord) {
    const RecordTime t = selection->time;
    if (t != shown_ || shown_ == 0) {
      shown_ = t;
      if (const RecordDbEntry* e = storage_.Index().FindRecord(t))
        return {SelectionAction::kOpen, *e};
      return {};
    }
  }
  // No selection, a day, or the record already shown once more: close.
  shown_ = 0;
  return {SelectionAction::kClose, {}};
}

CommandState CMainFrame::GetCommandState(int id, const PlaybackState& playback) const {
  if (id >= ID_SPEED_1_16 && id <= ID_SPEED_16)
    return {playback.clip_open, id == playback.rate_command};
  if (id == ID_PLAY_MUTE) return {playback.clip_open, playback.clip_open && playback.muted};
  if (id >= ID_PLAY_PLAY && id <= ID_PLAY_NEXT_FRAME) return {playback.clip_open, false};
  switch (id) {
    case ID_PLAY_AUTOPLAY:
      return {true, playback.auto_play};
    case ID_FILE_RETURN_MAIN_DB:
      return {!SameFolder(storage_.GetFolder(), settings_.ReadStoragePath()), false};
    case ID_EDIT_DELETE_RECORD:
    case ID_FILE_SAVE_RECORD_TO:
      return {!storage_.IsEmpty() && ports_.tree && ports_.tree->Selected().has_value(), false};
    case ID_EDIT_DELETE_ALL:
    case ID_FILE_BACKUP_DB:
      return {!storage_.IsEmpty(), false};
    default:
      return {true, false};
  }
}

void CMainFrame::OnClose() {
  if (ports_.playback) ports_.playback->CloseClip();
  settings_.Save();
  FlushIfUnsaved();
}

}  // namespace halv::pelmoray
