/*
 * Walks one folder and brings its pages into another, gathering the copied names and the error
 * texts in one result. For each entry, InstallWebPages asks Installable whether name and file type
 * qualify, then NeedsCopy whether the target is out of date, and hands the rest to CopyInto. File
 * times are the only record kept between runs, so CopyInto has to carry them over for NeedsCopy to
 * work.
 */
#include "station/core/web_pages.h"

#include <algorithm>
#include <system_error>

#include "tandrel/tandrel.h"

namespace halv {

namespace fs = std::filesystem;

namespace {

bool Installable(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (name.empty() || name.front() == '.' || name == tandrel::kPictureName) return false;
  std::error_code ec;
  // Looks at the entry itself, not at what a link points to, so a link to a regular file is
  // refused.
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

// Whether `target` lacks a current copy of `source`: missing, not a regular file, or older.
bool NeedsCopy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (ec || status.type() != fs::file_type::regular) return true;
  const fs::file_time_type target_time = fs::last_write_time(target, ec);
  if (ec) return true;
  const fs::file_time_type source_time = fs::last_write_time(source, ec);
  // Strictly older: with the source at 12:00, a target at 11:00 is replaced, while one at 12:00 or
  // 13:00 stays.
  return !ec && target_time < source_time;
}

// Copies `source` to `partial` with its time, then renames it over `target`.
bool CopyInto(const fs::path& source, const fs::path& partial, const fs::path& target,
              std::error_code& ec) {
  // With no overwrite option copy_file fails when `partial` exists, so the caller removes it
  // first.
  if (!fs::copy_file(source, partial, ec) || ec) return false;
  const fs::file_time_type time = fs::last_write_time(source, ec);
  if (ec) return false;
  // Set before the rename: a page put in place with the time of copying would look newer than its
  // source, and later runs would leave it alone.
  fs::last_write_time(partial, time, ec);
  if (ec) return false;
  fs::rename(partial, target, ec);
  return !ec;
}

std::string Describe(const std::string& what, const fs::path& path, const std::error_code& ec) {
  return what + " " + path.string() + ": " + ec.message();
}

}  // namespace

WebPagesCopy InstallWebPages(const fs::path& installed, const fs::path& web_folder) {
  WebPagesCopy result;
  std::error_code ec;
  fs::directory_iterator it(installed, ec);
  if (ec) {
    result.errors.push_back(Describe("Cannot read the installed web pages in", installed, ec));
    return result;
  }
  fs::create_directories(web_folder, ec);
  // An existing folder is no error, though create_directories then returns false; hence the test
  // of `ec`.
  if (ec) {
    result.errors.push_back(Describe("Cannot make the web folder", web_folder, ec));
    return result;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      result.errors.push_back(Describe("Cannot read the installed web pages in", installed, ec));
      break;
    }
    if (!Installable(*it)) continue;
    const fs::path source = it->path();
    const std::string name = source.filename().string();
    const fs::path target = web_folder / name;
    if (!NeedsCopy(source, target)) continue;
    // A dot name: never served, and skipped by the next run's copy if a crash leaves it.
    const fs::path partial = web_folder / ("." + name + ".part");
    // Kept apart from `ec`, which belongs to the directory walk, so one failed page does not end
    // the loop.
    std::error_code step;
    fs::remove(partial, step);
    if (!CopyInto(source, partial, target, step)) {
      result.errors.push_back(Describe("Cannot copy the web page", target, step));
      std::error_code ignored;
      fs::remove(partial, ignored);
      continue;
    }
    result.copied.push_back(name);
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(result.copied.begin(), result.copied.end());
  return result;
}

}  // namespace halv
