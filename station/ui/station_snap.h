// The station's snapshots: the caption settings of CSnap and the snapshot dialog on the frame
// grabber's newest frame, in RGB24, with the live mode refreshing it while the dialog is open.
#pragma once

#include <filesystem>
#include <functional>

#include "station/core/station_ports.h"
#include "ui_common/snap.h"

class CLanguage;
class grabberCallback;

namespace halv {

class StationSnap : public ISnap {
 public:
  explicit StationSnap(grabberCallback& grabber) : grabber_(grabber) {}

  // The live button's texts come from here once set; the language must outlive this object.
  void SetLanguage(const CLanguage* language) { language_ = language; }

  void LoadSettings(const std::filesystem::path& settings_path) override;
  void SaveSettings(const std::filesystem::path& settings_path) override;
  // Registers as a frame consumer for the dialog's life and runs it on the newest frame; logs
  // and shows nothing when the grabber has no format or no frame size.
  void ShowSnapshotDB() override;
  // The same, giving the dialog's result (0 when no dialog ran) and leaving the dialog to `run`,
  // which gets it before it is shown: the program calls exec, tests drive it.
  int ShowSnapshotDB(const std::function<int(CSnapshotDlg&)>& run);

  CSnap& Snap() { return snap_; }

 private:
  grabberCallback& grabber_;
  const CLanguage* language_ = nullptr;
  CSnap snap_;
};

}  // namespace halv
