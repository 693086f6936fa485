/*
 * Runs the two motion dialogs modally and copies their results into the caller's objects on
 * acceptance. While exec() runs its event loop, a member points at the open dialog so that the
 * frame methods can reach it; outside that time the pointer is null and frames are dropped.
 */
#include "station/dialogs/station_motion_dialogs.h"

#include "common/language.h"
#include "common/string_table.h"
#include "station/dialogs/motion_mask_dialog.h"
#include "station/dialogs/motion_options_dialog.h"

namespace halv {

StationMotionDialogs::StationMotionDialogs(QWidget* parent, ShowFieldMessage show_message)
    : parent_(parent),
      show_message_(std::move(show_message)),
      built_in_(std::make_unique<CLanguage>(OstravaneStringTable())) {}

// Defined here because the header only forward declares CLanguage, and destroying the unique_ptr
// needs the complete type.
StationMotionDialogs::~StationMotionDialogs() = default;

// Falls back to the built-in table again if SetLanguage is given null.
const CLanguage& StationMotionDialogs::Language() const {
  return language_ != nullptr ? *language_ : *built_in_;
}

int StationMotionDialogs::RunMaskEditor(const MotionVideoFormat& format,
                                        MaskEditorSettings& settings,
                                        std::optional<MotionMask>& mask) {
  CMotionMaskDlg dialog(format, settings, mask, parent_);
  editor_ = &dialog;
  const int result = dialog.exec();
  // The dialog lives on this stack frame, so the pointer must be cleared before returning;
  // otherwise the next frame would go to a destroyed object.
  editor_ = nullptr;
  // Anything but acceptance returns before the copies below, so settings and mask are assigned
  // together or not at all.
  if (result != QDialog::Accepted) return kIdCancel;
  settings = dialog.Settings();
  mask = dialog.Mask();
  return kIdOk;
}

int StationMotionDialogs::RunOptionsDialog(CMotionDetector& detector,
                                           const MotionVideoFormat& format,
                                           MotionOptions& options) {
  // Language() is evaluated at this point, so a language set by SetLanguage takes effect the next
  // time the dialog opens.
  CMotionOptionsDlg dialog(detector, format, options, Language(), show_message_, parent_);
  options_ = &dialog;
  const int result = dialog.exec();
  options_ = nullptr;
  if (result != QDialog::Accepted) return kIdCancel;
  options = dialog.Options();
  return kIdOk;
}

void StationMotionDialogs::OnMaskEditorFrame(std::span<const uint8_t> frame) {
  if (editor_ != nullptr) editor_->OnFrame(frame);
}

void StationMotionDialogs::OnOptionsFrame(std::span<const uint8_t> frame) {
  if (options_ != nullptr) options_->OnFrame(frame);
}

}  // namespace halv
