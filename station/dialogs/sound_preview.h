// How the station's dialogs play a sound file the user chose, so they can be heard before they
// are kept: a port, so the dialogs need no media framework of their own. The station gives its
// sound player; tests give a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace halv {

class ISoundPreview {
 public:
  virtual ~ISoundPreview() = default;
  // Called on the user-interface thread when a sound ended by itself (`failed` false) or could
  // not be played after all (`failed` true); never for a sound that Stop or a later Play cut.
  using Ended = std::function<void(bool failed)>;
  // Starts `file`, a local file, once from its beginning in place of what plays. Returns at once;
  // false when the file cannot be played (missing, unreadable), and then nothing plays.
  virtual bool Play(const std::filesystem::path& file, Ended ended) = 0;
  // Stops what plays; nothing when nothing does.
  virtual void Stop() = 0;
};

using MakeSoundPreview = std::function<std::unique_ptr<ISoundPreview>()>;

}  // namespace halv
