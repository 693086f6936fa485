// The station's motion dialogs for the detector: the mask editor (CMotionMaskDlg) and the motion
// options dialog (CMotionOptionsDlg), each run modally, with the live frames handed on to the one
// that is open.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "station/capture/motion_dialogs.h"
#include "station/dialogs/field_exchange.h"

class CLanguage;

namespace halv {

class CMotionMaskDlg;
class CMotionOptionsDlg;

class StationMotionDialogs : public IMotionDialogs {
 public:
  // The texts come from the built-in string table until SetLanguage names the station's lookup;
  // refusals are shown by `show_message` (a message box unless a test records them).
  explicit StationMotionDialogs(QWidget* parent = nullptr,
                                ShowFieldMessage show_message = MessageBoxFieldMessage());
  ~StationMotionDialogs() override;
  StationMotionDialogs(const StationMotionDialogs&) = delete;
  StationMotionDialogs& operator=(const StationMotionDialogs&) = delete;

  // The text lookup of the station (its language file); it must outlive this object.
  void SetLanguage(const CLanguage* language) { language_ = language; }

  int RunMaskEditor(const MotionVideoFormat& format, MaskEditorSettings& settings,
                    std::optional<MotionMask>& mask) override;
  int RunOptionsDialog(CMotionDetector& detector, const MotionVideoFormat& format,
                       MotionOptions& options) override;
  void OnMaskEditorFrame(std::span<const uint8_t> frame) override;
  void OnOptionsFrame(std::span<const uint8_t> frame) override;

  // The open dialogs, for tests; null while none runs.
  CMotionMaskDlg* OpenEditor() const { return editor_; }
  CMotionOptionsDlg* OpenOptions() const { return options_; }

 private:
  const CLanguage& Language() const;

  QWidget* parent_;
  ShowFieldMessage show_message_;
  const CLanguage* language_ = nullptr;
  std::unique_ptr<CLanguage> built_in_;
  CMotionMaskDlg* editor_ = nullptr;
  CMotionOptionsDlg* options_ = nullptr;
};

}  // namespace halv
