// The station's sound player as its dialogs reach it (ISoundPreview): the media side's player,
// with its reports carried over to the user-interface thread. A report that comes after the
// sound was stopped or replaced, or after this object is gone, is dropped.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

#include "media/sound_player.h"
#include "station/dialogs/sound_preview.h"

namespace halv {

class SoundPreviewPlayer : public ISoundPreview {
 public:
  // `make_output` none: the system's sound output.
  explicit SoundPreviewPlayer(gst::SoundPlayer::MakeOutput make_output = {});
  ~SoundPreviewPlayer() override;
  SoundPreviewPlayer(const SoundPreviewPlayer&) = delete;
  SoundPreviewPlayer& operator=(const SoundPreviewPlayer&) = delete;

  bool Play(const std::filesystem::path& file, Ended ended) override;
  void Stop() override;

 private:
  void OnFinished(uint64_t play, bool failed);

  QObject context_;       // the reports' receiver: what is posted to it goes with it
  uint64_t playing_ = 0;  // the play the caller waits on; 0 none
  Ended ended_;
  std::unique_ptr<gst::SoundPlayer> player_;  // last: its thread ends before the rest goes
};

}  // namespace halv
