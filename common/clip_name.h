// Clip names: "kx" + start "%H%M%S" + end "%H%M%S" + "1" (holds a motion event) or "0" + ".avi",
// in local time, always 19 characters. A clip being written carries its start as both times and
// no event; finishing replaces the 15 characters before ".avi".
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace halv {

inline constexpr size_t kClipNameLength = 19;
inline constexpr size_t kMaxClipPath = 259;

std::string MakeRecordFileName(time_t start, time_t end, bool event);

// day folder + "/" + name; empty when the path would be longer than 259 bytes (never cut).
std::string NewRecordFilePath(std::string_view day_folder, time_t start, time_t end, bool event);

// The path with the 15 characters before its file name's ".avi" replaced by the times and flag;
// none when the file name has no ".avi" with 15 characters in front of it.
std::optional<std::string> RenamedRecordPath(std::string_view path, time_t start, time_t end,
                                             bool event);

struct ClipNameParts {
  int start_seconds = 0;  // seconds after midnight, local time
  int end_seconds = 0;
  bool event = false;
};

// The parts of a clip name (the file name alone); none when it is not one.
std::optional<ClipNameParts> ParseClipName(std::string_view name);

// A name a clip carries while it is written: start equals end, no event.
bool IsProvisionalClipName(std::string_view name);

}  // namespace halv
