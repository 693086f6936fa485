/*
 * Turns clip times into file names and back. Building sends two time_t values through Hms to a
 * name, which is then joined to a folder or spliced into an existing path. Parsing works on fixed
 * offsets (2, 8, 14 and 15), so any change to the layout that building yields has to be made on
 * both sides.
 */
#include "common/clip_name.h"

#include <cstdio>

namespace halv {

namespace {

std::string Hms(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// "HHMMSS" to seconds after midnight; none for anything else.
std::optional<int> ParseHms(std::string_view s) {
  // The length is not checked here: s must hold at least six characters, which ParseClipName
  // ensures by its size test.
  int v[3];
  for (size_t i = 0; i < 3; ++i) {
    const char a = s[2 * i], b = s[2 * i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    v[i] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 60)  // 60: a leap second
    return std::nullopt;
  // "013005" gives 3600 + 1800 + 5 = 5405; "235960" gives 86400, so the result can reach a full
  // day.
  return v[0] * 3600 + v[1] * 60 + v[2];
}

}  // namespace

std::string MakeRecordFileName(time_t start, time_t end, bool event) {
  return "kx" + Hms(start) + Hms(end) + (event ? "1" : "0") + ".avi";
}

std::string NewRecordFilePath(std::string_view day_folder, time_t start, time_t end, bool event) {
  std::string path(day_folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += MakeRecordFileName(start, end, event);
  return path.size() <= kMaxClipPath ? path : std::string();
}

std::optional<std::string> RenamedRecordPath(std::string_view path, time_t start, time_t end,
                                             bool event) {
  // Only the file name counts: a folder whose name holds ".avi" must not be touched.
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(".avi");
  // The test dot < name_at must come before the subtraction, which is unsigned and would wrap. For
  // "d.avi/clip" dot is 1 and name_at is 6, so there is no result.
  if (dot == std::string_view::npos || dot < name_at || dot - name_at < 15) return std::nullopt;
  const std::string name = MakeRecordFileName(start, end, event);
  std::string out(path.substr(0, dot - 15));
  out += std::string_view(name).substr(0, 15);
  out += path.substr(dot);
  return out;
}

std::optional<ClipNameParts> ParseClipName(std::string_view name) {
  // The size test comes first because substr(15) throws on a shorter name.
  if (name.size() != kClipNameLength || name.substr(0, 2) != "kx" || name.substr(15) != ".avi" ||
      (name[14] != '0' && name[14] != '1'))
    return std::nullopt;
  const auto start = ParseHms(name.substr(2, 6));
  const auto end = ParseHms(name.substr(8, 6));
  if (!start || !end) return std::nullopt;
  return ClipNameParts{*start, *end, name[14] == '1'};
}

bool IsProvisionalClipName(std::string_view name) {
  const auto parts = ParseClipName(name);
  // Compares the digits, not the seconds: "000060" and "000100" both parse to 60 but are different
  // names.
  return parts && !parts->event && name.substr(2, 6) == name.substr(8, 6);
}

}  // namespace halv
