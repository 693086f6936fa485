#include "player/core/player_settings.h"

#include <utility>

#include "common/stored_password.h"
#include "platform/ini_file.h"

namespace halv::pelmoray {

namespace {

constexpr std::string_view kPreference = "Preference";

// MaskData as the settings file keeps it: the protected form, or the old scrambled form.
// Anything else (or a protected form that does not open) is taken as empty and logged by name.
std::string ReadMaskData(std::string_view stored) {
  return ReadStoredPassword(stored, "MaskData", OldPasswordForm::kScrambled);
}

std::string StorageOrDefault(std::string value, const std::string& fallback) {
  if (value.empty() || !std::filesystem::path(value).is_absolute()) return fallback;
  return value;
}

}  // namespace

void CPlayerSettings::Load(const std::filesystem::path& settingsFile,
                           std::string_view defaultStorage) {
  settingsFile_ = settingsFile;
  defaultStorage_.assign(defaultStorage);
  const ini::IniDocument doc = ini::ReadProfile(settingsFile);
  hasMask_ = doc.GetInt(kPreference, "fHasMask", 0) != 0 ? 1 : 0;
  password_ = ReadMaskData(doc.GetString(kPreference, "MaskData", ""));
  storagePath_ = StorageOrDefault(doc.GetString(kPreference, "sStoragePath", ""), defaultStorage_);
  autoPlay_ = doc.GetInt(kPreference, "fAutoPlay", 1) != 0 ? 1 : 0;
}

int CPlayerSettings::Save() const {
  if (settingsFile_.empty()) return 0;
  return ini::WritePrivateProfileInt(kPreference, "fAutoPlay", autoPlay_, settingsFile_) ? 1 : 0;
}

std::string CPlayerSettings::ReadStoragePath() const {
  if (settingsFile_.empty()) return storagePath_;
  return StorageOrDefault(
      ini::GetPrivateProfileString(kPreference, "sStoragePath", "", settingsFile_),
      defaultStorage_);
}

}  // namespace halv::pelmoray
