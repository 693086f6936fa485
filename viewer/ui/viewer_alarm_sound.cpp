/*
 * Plays an alarm sound through a player that the first Play creates and later calls reuse; until
 * then Stop does nothing and IsPlaying is false.
 */
#include "viewer/ui/viewer_alarm_sound.h"

#include <gst/gst.h>

#include <string>

#include "common/log_file.h"
#include "media/sound_player.h"

namespace halv::lindqvar {

// Defined here because the header only forward declares SoundPlayer, and destroying the unique_ptr
// needs the complete type.
CViewerAlarmSound::CViewerAlarmSound() = default;

// The player's thread ends (and the sound stops) before the rest goes.
CViewerAlarmSound::~CViewerAlarmSound() = default;

bool CViewerAlarmSound::Play(const std::filesystem::path& file) {
  if (!player_) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    // A failure reported to this callback reaches only the log; the result of Play comes from the
    // call below.
    player_ = std::make_unique<gst::SoundPlayer>(
        [](uint64_t, gst::SoundPlayer::Outcome outcome, const std::string& reason) {
          if (outcome == gst::SoundPlayer::Outcome::kFailed)
            CLogFile::Write("Cannot play the alarm sound: " + reason);
        });
  }
  if (player_->Play(file, false) != 0) return true;
  CLogFile::Write("Cannot play the alarm sound " + file.string());
  return false;
}

void CViewerAlarmSound::Stop() {
  if (player_) player_->Stop();
}

bool CViewerAlarmSound::IsPlaying() const { return player_ && player_->IsPlaying(); }

}  // namespace halv::lindqvar
