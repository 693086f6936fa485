// CSnap: the snapshot caption's font and colour, kept in [Snap] of the program's settings file,
// and the snapshot dialog on a picture the caller gives (the viewer's and the player's form; the
// station's form on the newest frame is in station/ui).
#pragma once

#include <ctime>
#include <filesystem>

#include "ui_common/snap_settings.h"
#include "ui_common/snapshot_dialog.h"

class CDib;
class QWidget;

class CSnap {
 public:
  CSnap() = default;
  virtual ~CSnap() = default;
  CSnap(const CSnap&) = delete;
  CSnap& operator=(const CSnap&) = delete;

  void LoadSettings(const std::filesystem::path& settings_path);
  void SaveSettings(const std::filesystem::path& settings_path);

  // Runs the dialog on `picture` (any depth DibToImage shows) with `time` in the caption, the
  // caption on and no live mode. The dialog's result; 0 when the picture cannot be shown.
  int ShowSnapshot(const CDib& picture, std::time_t time,
                   halv::CSnapshotDlg::Program program = halv::CSnapshotDlg::Program::kViewer,
                   QWidget* parent = nullptr);

  halv::SnapSettings& Settings() { return settings_; }

 private:
  halv::SnapSettings settings_;  // zero until loaded
};

namespace halv {
// The picture as a bottom-up RGB24 frame; none when it cannot be shown.
std::optional<SnapshotFrame> Rgb24FrameFromDib(const CDib& picture, std::time_t time);
}  // namespace halv
