// The viewer's alarm and the Preferences dialog's "&Play": a sound file played once without
// waiting, on the sound player of media/. The player (and GStreamer with it) starts at the first
// sound, so a viewer that never sounds an alarm never starts it.
#pragma once

#include <filesystem>
#include <memory>

namespace halv::gst {
class SoundPlayer;
}

namespace halv::lindqvar {

class CViewerAlarmSound {
 public:
  CViewerAlarmSound();
  ~CViewerAlarmSound();
  CViewerAlarmSound(const CViewerAlarmSound&) = delete;
  CViewerAlarmSound& operator=(const CViewerAlarmSound&) = delete;

  // Starts `file` once in place of what plays; false (written to the log) when it is no
  // readable file.
  bool Play(const std::filesystem::path& file);
  // Stops what plays; nothing when nothing does.
  void Stop();
  bool IsPlaying() const;

 private:
  std::unique_ptr<gst::SoundPlayer> player_;
};

}  // namespace halv::lindqvar
