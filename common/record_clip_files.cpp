/*
 * Converts between folder names, calendar dates and record times, and removes clip files. Deletion
 * opens the clip's folder first, then does its checks and unlinks relative to that descriptor, so
 * they act on one and the same folder even if the path changes meanwhile.
 */
#include "common/record_clip_files.h"

#include "common/clip_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/clip_event_journal.h"
#include "common/log_file.h"
#include "platform/unique_fd.h"

namespace halv {
namespace {

// The caller must make sure that s reaches at + n; nothing is checked here. A sign or a space
// fails, and out is then left with a partial value.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// 2000 is a leap year, 2100 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Resolved path of an open folder, through /proc (the folder may have moved since it was named).
std::string PathOfFd(int fd) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : p.string();
}

bool Inside(const std::string& dir, const std::string& root) {
  // An empty string means a path could not be resolved, so it counts as outside.
  if (root.empty() || dir.empty()) return false;
  if (root == "/") return true;
  // The slash test keeps siblings out: with root /a/rec, /a/rec/x is inside but /a/rec2 is not.
  return dir == root ||
         (dir.size() > root.size() && dir.starts_with(root) && dir[root.size()] == '/');
}

void Refuse(std::string_view path, const char* why) {
  std::string line = "Record file not deleted (";
  line += why;
  line += "): ";
  line += path;
  CLogFile::Write(line);
}

}  // namespace

std::optional<LocalDate> ParseDayFolderName(std::string_view name) {
  LocalDate d;
  if (name.size() != 10 || name[4] != '-' || name[7] != '-' || !Digits(name, 0, 4, d.year) ||
      !Digits(name, 5, 2, d.month) || !Digits(name, 8, 2, d.day))
    return std::nullopt;
  // The month is checked before DaysIn, which uses it as a table index.
  if (d.year < 1970 || d.year > 2106 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > DaysIn(d.year, d.month))
    return std::nullopt;
  return d;
}

LocalDate LocalDateOf(RecordTime t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  // A failed conversion gives the default date with year 0, which CRecordDB::Insert refuses by its
  // year range.
  if (!localtime_r(&tt, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// 2024-03-01 goes to day 0, so the month drops to 2 and the day becomes 29.
LocalDate PreviousDate(LocalDate d) {
  if (--d.day >= 1) return d;
  if (--d.month < 1) {
    d.month = 12;
    --d.year;
  }
  d.day = DaysIn(d.year, d.month);
  return d;
}

LocalDate NextDate(LocalDate d) {
  // Such a month, as in a default date, would index outside the day table, so the date comes back
  // unchanged.
  if (d.month < 1 || d.month > 12) return d;
  if (++d.day <= DaysIn(d.year, d.month)) return d;
  d.day = 1;
  if (++d.month > 12) {
    d.month = 1;
    ++d.year;
  }
  return d;
}

// mktime normalises fields beyond their range, so hour 24 gives midnight of the next day.
std::optional<RecordTime> LocalTimeOf(LocalDate date, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let the zone decide, also in the repeated hour of autumn
  errno = 0;
  const time_t t = mktime(&tm);
  if ((t == static_cast<time_t>(-1) && errno != 0) || t < 0 ||
      static_cast<unsigned long long>(t) > UINT32_MAX)
    return std::nullopt;
  return static_cast<RecordTime>(t);
}

int DeleteClipFile(std::string_view storageFolder, std::string_view path) {
  const std::filesystem::path file{std::string(path)};
  const std::string name = file.filename().string();
  if (!ParseClipName(name)) return Refuse(path, "not a clip name"), 0;
  std::error_code ec;
  const std::string root = std::filesystem::canonical(std::string(storageFolder), ec).string();
  if (ec) return Refuse(path, "storage folder unknown"), 0;
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // With the folder gone the clip is gone too, which counts as deleted.
  if (!dir.valid()) return errno == ENOENT ? 1 : (Refuse(path, "folder cannot be opened"), 0);
  // Judged by the folder actually opened, so a folder swapped for a link meanwhile changes nothing.
  if (!Inside(PathOfFd(dir.get()), root)) return Refuse(path, "outside the storage folder"), 0;
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return 0;
    const std::string journal = EventJournalPath(name);
    // The clip has vanished, but its journal may have stayed behind.
    if (!journal.empty()) ::unlinkat(dir.get(), journal.c_str(), 0);
    return 1;
  }
  if (!S_ISREG(st.st_mode)) return Refuse(path, "not a regular file"), 0;
  // A file that disappears between the check and this call still counts as deleted.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    return Refuse(path, "cannot be deleted"), 0;
  // The clip's event journal goes with it (in the same folder, so the same checks hold).
  const std::string journal = EventJournalPath(name);
  if (!journal.empty()) ::unlinkat(dir.get(), journal.c_str(), 0);
  return 1;
}

}  // namespace halv
