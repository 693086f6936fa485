// CMotionDetector: running the mask editor and the motion options dialog.
#include "station/capture/motion_detector.h"
#include "station/core/pending_subsystems.h"
#include "station/core/station_ids.h"

int CMotionDetector::EditMask() {
  if (!dialogs_) {
    halv::LogNotAvailable("The motion mask editor");
    return halv::IMotionDialogs::kIdCancel;
  }
  if (!format_) return halv::IMotionDialogs::kIdCancel;
  const halv::MotionVideoFormat format{*format_, subtype_};
  halv::MaskEditorSettings settings = EditorSettings();
  std::optional<halv::MotionMask> mask = mask_;

  const int timer = halv::ostravane::ID_TIMER_MOTION_TEST;
  if (timers_.set) timers_.set(timer, kSamplePeriodMs);
  mask_editor_open_ = true;
  const int result = dialogs_->RunMaskEditor(format, settings, mask);
  mask_editor_open_ = false;

  if (result == halv::IMotionDialogs::kIdOk) {
    SetMask(std::move(mask));  // a mask of another size is refused and dropped here
    if (settings.grid_size >= 4 && settings.grid_size <= 40) grid_size_ = settings.grid_size;
    display_grid_ = settings.display_grid ? 1 : 0;
    transparent_mask_ = settings.transparent_mask ? 1 : 0;
    // The next sample becomes the reference under the new mask.
    ResetChannel(0);
    // Stored at once: a crash later must not take the painted mask with it.
    SaveSettings();
  }
  if (timers_.kill && !channels_[1].active) timers_.kill(timer);
  return result;
}

int CMotionDetector::EditOptions() {
  if (!dialogs_) {
    halv::LogNotAvailable("The motion options dialog");
    return halv::IMotionDialogs::kIdCancel;
  }
  if (!format_) return halv::IMotionDialogs::kIdCancel;
  const halv::MotionVideoFormat format{*format_, subtype_};
  Channel& live = channels_[0];
  Channel& test = channels_[1];
  test.value_threshold = live.value_threshold;
  test.volume_threshold = live.volume_threshold;
  test.volume_pixels = live.volume_pixels;
  halv::MotionOptions options{ignore_short_motion_ != 0, short_motion_length_};

  StartChannel(1);
  options_open_ = true;
  const int result = dialogs_->RunOptionsDialog(*this, format, options);
  options_open_ = false;

  if (result == halv::IMotionDialogs::kIdOk) {
    live.value_threshold = test.value_threshold;
    live.volume_threshold = test.volume_threshold;
    live.volume_pixels = test.volume_pixels;
    SetShortMotion(options.ignore_short_motion, options.short_motion_length);
  }
  StopChannel(1);
  return result;
}
