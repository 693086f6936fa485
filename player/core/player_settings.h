// CPlayerSettings: the player's few settings, all in [Preference] of the settings file it shares
// with the station (or the viewer). The player only reads what the others write (fHasMask,
// MaskData, sStoragePath) and writes back one key of its own, fAutoPlay.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halv::pelmoray {

class CPlayerSettings {
 public:
  virtual ~CPlayerSettings() = default;

  // Reads every key; a missing file or key gives the default (fAutoPlay 1, fHasMask 0, no
  // password, `defaultStorage`). Keeps the file and the default for Save and ReadStoragePath.
  void Load(const std::filesystem::path& settingsFile, std::string_view defaultStorage);
  // Writes fAutoPlay ("%d") only, leaving every other key of the file as it is. 1/0.
  int Save() const;

  // sStoragePath as the file says now: the station writes it when the user moves its storage, so
  // the index commands read it again each time. Empty or relative: the default.
  std::string ReadStoragePath() const;

  bool AutoPlay() const { return autoPlay_ != 0; }
  void SetAutoPlay(bool on) { autoPlay_ = on ? 1 : 0; }
  // The storage folder read at Load.
  const std::string& StoragePath() const { return storagePath_; }
  bool HasMask() const { return hasMask_ != 0; }
  // The start-up password in plain text (MaskData in its protected or its old scrambled form).
  const std::string& Password() const { return password_; }
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }

 private:
  int autoPlay_ = 1;
  std::filesystem::path settingsFile_;
  std::string storagePath_;
  int hasMask_ = 0;
  std::string password_;
  std::string defaultStorage_;
};

}  // namespace halv::pelmoray
