// What the motion detector hands its two dialogs (the mask editor and the motion options dialog)
// and takes back from them. The dialogs themselves live with the station's face; the detector
// only needs this interface, and runs without it (the editors are then not available).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/bitmap_info.h"
#include "common/guid.h"
#include "station/capture/mask_file.h"

class CMotionDetector;

namespace halv {

// The captured video as the detector knows it: its header and normalised subtype.
struct MotionVideoFormat {
  BitmapInfoHeader header;
  Guid subtype;
};

// The mask editor's own settings, kept and stored by the detector ([Motion]).
struct MaskEditorSettings {
  int grid_size = 20;  // cell size in pixels, 4..40
  bool display_grid = true;
  bool transparent_mask = true;
};

// The short-motion settings the options dialog edits.
struct MotionOptions {
  bool ignore_short_motion = false;
  int short_motion_length = 1;  // seconds, 1..60
};

class IMotionDialogs {
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  virtual ~IMotionDialogs() = default;

  // Runs the mask editor modally over the live picture (frames arrive through
  // OnMaskEditorFrame). It starts from `settings` and `mask`, a copy of the held mask (none when
  // there is none). Returns kIdOk with the edited settings and mask left in them (a mask of the
  // video's size, or none to clear it), or kIdCancel; on cancel the detector ignores both.
  virtual int RunMaskEditor(const MotionVideoFormat& format, MaskEditorSettings& settings,
                            std::optional<MotionMask>& mask) = 0;

  // Runs the options dialog modally. While it runs, channel 1 of `detector` is active with
  // channel 0's thresholds: the dialog calls Detect(1, frame) on the frames that reach
  // OnOptionsFrame, reads channel 1's level and volume, and sets channel 1's thresholds as the
  // user edits them (the mask to draw is detector.Mask()). Returns kIdOk with the short-motion
  // settings left in `options` (the detector then copies channel 1's thresholds to channel 0),
  // or kIdCancel.
  virtual int RunOptionsDialog(CMotionDetector& detector, const MotionVideoFormat& format,
                               MotionOptions& options) = 0;

  // A raw frame of the live video, in the format handed to the running dialog; called on the
  // user-interface thread while that dialog is open.
  virtual void OnMaskEditorFrame(std::span<const uint8_t> frame) = 0;
  virtual void OnOptionsFrame(std::span<const uint8_t> frame) = 0;
};

}  // namespace halv
