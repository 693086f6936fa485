// The alarm sound the station plays on a motion event (ISound): the sound player, once or over
// and over. A file that turns out not to be a sound is written to the station's log, since the
// frame has already gone on when the player finds out.
#pragma once

#include "media/sound_player.h"
#include "station/core/station_ports.h"

namespace halv {

class AlarmSound : public ISound {
 public:
  // `make_output` none: the system's sound output.
  explicit AlarmSound(gst::SoundPlayer::MakeOutput make_output = {});

  bool Play(const std::filesystem::path& file, bool loop) override;
  void Stop() override;
  bool IsPlaying() const { return player_.IsPlaying(); }

 private:
  gst::SoundPlayer player_;
};

}  // namespace halv
