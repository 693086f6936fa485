/*
 * Hands play and stop requests to the sound player it owns, and logs the reason when playing
 * fails.
 */
#include "station/app/alarm_sound.h"

#include <string>

#include "common/log_file.h"

namespace halv {

AlarmSound::AlarmSound(gst::SoundPlayer::MakeOutput make_output)
    : player_(
          [](uint64_t, gst::SoundPlayer::Outcome outcome, const std::string& reason) {
            if (outcome == gst::SoundPlayer::Outcome::kFailed)
              CLogFile::Write("Cannot play the alarm sound: " + reason);
          },
          std::move(make_output)) {}

bool AlarmSound::Play(const std::filesystem::path& file, bool loop) {
  // A nonzero result counts as accepted; a later failure reaches only the callback.
  return player_.Play(file, loop) != 0;
}

void AlarmSound::Stop() { player_.Stop(); }

}  // namespace halv
