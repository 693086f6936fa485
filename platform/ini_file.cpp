#include "platform/ini_file.h"

#include <exception>

#include "platform/ini_file_io.h"

namespace halv::ini {

IniDocument ReadProfile(const std::filesystem::path& path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes) != ReadStatus::kOk) return IniDocument();
  return IniDocument::Parse(bytes);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::filesystem::path& path) {
  return ReadProfile(path).GetString(section, key, fallback);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int fallback,
                         const std::filesystem::path& path) {
  return ReadProfile(path).GetInt(section, key, fallback);
}

bool EditProfile(const std::filesystem::path& path, const std::function<void(IniDocument&)>& edit) {
  try {
    auto lock = FileLock::Exclusive(LockPathFor(path));
    if (!lock) return false;
    std::string before;
    ReadStatus status = ReadWholeFile(path, before);
    // A file that exists but cannot be read must not be replaced by one holding only our keys.
    if (status == ReadStatus::kFailed) return false;
    IniDocument doc = IniDocument::Parse(before);
    if (edit) edit(doc);
    std::string after = doc.Serialize();
    if (after == before) return true;
    RemoveStaleTempFiles(path);
    return ReplaceFileContents(path, after);
  } catch (...) {
    return false;
  }
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& path) {
  // Refused before the file is touched: a line break in a name or value would add lines of its
  // own to the file.
  if (!IsWritableSectionName(section) || (key && !IsWritableKeyName(*key)) ||
      (key && value && !IsWritableValue(*value)))
    return false;
  return EditProfile(path, [&](IniDocument& doc) {
    if (!key)
      doc.RemoveSection(section);
    else if (!value)
      doc.RemoveKey(section, *key);
    else
      doc.Set(section, *key, *value);
  });
}

bool WritePrivateProfileInt(std::string_view section, std::string_view key, int value,
                            const std::filesystem::path& path) {
  return WritePrivateProfileString(section, key, std::to_string(value), path);
}

}  // namespace halv::ini
