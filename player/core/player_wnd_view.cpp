// CPlayerWnd: what the window shows besides the play state: the zoom, the sound, the snapshot.
#include "common/language.h"
#include "common/log_file.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/core/player_wnd_messages.h"
#include "player/core/snapshot_picture.h"
#include "player/core/zoom_fit.h"

namespace ids = halv::pelmoray;

// ---- Zoom ----

int CPlayerWnd::SetZoom(int num, int den) {
  if (!open_ || audio_only_ || num <= 0 || den <= 0) return -1;
  const halv::VideoExtent native{engine_.VideoWidth(), engine_.VideoHeight()};
  if (native.width <= 0 || native.height <= 0) return -1;
  const halv::VideoExtent size = halv::FitVideoToScreen(native, {num, den}, view_.ScreenFit());
  view_.SetVideoSize(size.width, size.height);
  video_width_ = size.width;
  video_height_ = size.height;
  zoom_ = {num, den};
  return 0;
}

void CPlayerWnd::ToggleZoom() {
  if (!open_ || audio_only_) return;
  zoom_state_ = halv::NextZoomState(zoom_state_, engine_.VideoWidth());
  const halv::ZoomFactor factor = halv::ZoomFactorOf(zoom_state_);
  SetZoom(factor.num, factor.den);
}

// ---- Sound ----

void CPlayerWnd::ToggleMute() {
  if (!open_) return;
  if (!has_audio_) {
    view_.MessageBox("IDS_MSG_VIDEO_ONLY", ids::IDS_MSG_VIDEO_ONLY, ids::kBoxOk);
    return;
  }
  volume_ = volume_ == kVolumeFull ? kVolumeSilent : kVolumeFull;
  ApplyMute();
}

void CPlayerWnd::ApplyMute() {
  if (!has_audio_) return;
  // The sound plays at x 1 only: at any other rate the engine stays silent, whatever the user's
  // mark says; the mark comes back into force at x 1.
  const bool mute = IsMuted() || GetRate() != 1.0;
  if (engine_.SetMute(mute) != 1) {
    error_ = "The sound of \"" + file_name_ + "\" could not be " + (mute ? "muted." : "restored.");
    CLogFile::Write(error_);
  }
}

// ---- Snapshot ----

void CPlayerWnd::TakeSnapshot() {
  if (!open_) return;
  if (engine_.WaitSettled(kSnapshotSettleTimeout) != 1) return;
  if (state_ == kRunning) {
    // The snapshot is of a still picture; the clip stays paused afterwards.
    PlayCommand(kPause);
    if (engine_.WaitSettled(kSnapshotSettleTimeout) != 1 || engine_.IsPlaying()) return;
  }
  view_.SetWaitCursor(true);
  const auto picture = engine_.CurrentPicture();
  auto dib = picture ? halv::SnapshotDibOf(*picture) : std::nullopt;
  view_.SetWaitCursor(false);
  if (!dib) return;  // a picture that cannot be read shows nothing
  view_.ShowSnapshot(*dib, shown_);
}
