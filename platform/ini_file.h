// Settings files: the profile functions the programs read and write their INI files with.
//
// Reads never lock: every write replaces the file whole by rename, so a reader sees either the
// old file or the new one. Every write is a read-modify-write of the file as it is on disk now,
// under an exclusive lock on "<path>.lock", so programs sharing a file (the station, the player
// and the viewer write different keys of one file) never lose each other's changes.
//
// Files are UTF-8. Lines added to a file end like the file's own first line (CR LF for a file
// written on Windows), LF in a new file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_document.h"

namespace halv::ini {

// The value of `key` in `section`, else `fallback`; at most 259 bytes, cut on a UTF-8 character
// boundary. A missing or unreadable file gives `fallback`.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::filesystem::path& path);

// The leading number of the value (see ParseIntValue); `fallback` when the key is missing or its
// value is empty; 0 when the value does not start with a number.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int fallback,
                         const std::filesystem::path& path);

// Sets key=value in section. A key of std::nullopt removes the whole section; a value of
// std::nullopt removes the key. False when the file could not be written (the old file is then
// intact) or when a name or the value cannot be written (a line break, see IsWritable*).
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& path);

// Writes the number as "%d" does.
bool WritePrivateProfileInt(std::string_view section, std::string_view key, int value,
                            const std::filesystem::path& path);

// The whole file parsed once, for reading many keys; empty when missing or unreadable.
IniDocument ReadProfile(const std::filesystem::path& path);

// One locked read-modify-write for many changes: `edit` gets the file as it is now, and what it
// leaves is written back atomically (nothing is written when nothing changed). False when the
// file exists but cannot be read, cannot be written, or `edit` throws; the old file is then intact.
bool EditProfile(const std::filesystem::path& path, const std::function<void(IniDocument&)>& edit);

}  // namespace halv::ini
