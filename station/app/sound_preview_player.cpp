/*
 * Plays a sound file and reports its end once through the caller's callback, matching queued
 * reports by play number.
 */
#include "station/app/sound_preview_player.h"

#include <QMetaObject>

namespace halv {

SoundPreviewPlayer::SoundPreviewPlayer(gst::SoundPlayer::MakeOutput make_output)
    : player_(std::make_unique<gst::SoundPlayer>(
          [this](uint64_t play, gst::SoundPlayer::Outcome outcome, const std::string&) {
            const bool failed = outcome == gst::SoundPlayer::Outcome::kFailed;
            // Queued, so a sound that ends at once is still handled only after Play, called on
            // context_'s thread, has stored its number.
            QMetaObject::invokeMethod(
                &context_, [this, play, failed] { OnFinished(play, failed); },
                Qt::QueuedConnection);
          },
          std::move(make_output))) {}

SoundPreviewPlayer::~SoundPreviewPlayer() {
  // The player's thread ends first, so nothing more is posted; what was posted goes with the
  // receiver.
  player_.reset();
}

bool SoundPreviewPlayer::Play(const std::filesystem::path& file, Ended ended) {
  playing_ = player_->Play(file, false);
  ended_ = playing_ != 0 ? std::move(ended) : nullptr;
  return playing_ != 0;
}

void SoundPreviewPlayer::Stop() {
  playing_ = 0;
  ended_ = nullptr;
  player_->Stop();
}

void SoundPreviewPlayer::OnFinished(uint64_t play, bool failed) {
  if (play == 0 || play != playing_) return;
  playing_ = 0;
  // Cleared before the call, because the callback may start another sound through Play, whose new
  // playing_ and ended_ must survive.
  Ended ended = std::move(ended_);
  ended_ = nullptr;
  if (ended) ended(failed);
}

}  // namespace halv
