// Building the index from what lies in the storage folder: every clip-named file in a day folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clip_event_journal.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/file_functions.h"
#include "common/log_file.h"
#include "common/record_clip_files.h"
#include "common/record_db.h"

namespace fs = std::filesystem;

namespace {

// Names of the entries of `dir` of one kind (links are never followed), sorted, so that a day's
// clips arrive in the order of their start. False when the folder cannot be read.
bool ListNames(const fs::path& dir, bool folders, std::vector<std::string>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto type = it->symlink_status(ec).type();
    if (!ec && type == (folders ? fs::file_type::directory : fs::file_type::regular))
      out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return true;
}

// The entry of one clip file, or none when its name, size or path does not qualify.
std::optional<RecordDbEntry> EntryOf(const std::string& dayFolder, halv::LocalDate date,
                                     const std::string& name) {
  const auto clip = halv::ParseClipName(name);
  if (!clip) return std::nullopt;
  const std::string path = halv::JoinPath(dayFolder, name);
  RecordDbEntry e;
  if (!e.SetPath(path)) {
    CLogFile::Write("Record file not indexed (path too long): " + path);
    return std::nullopt;
  }
  e.size = GetRecordFileSize(path);
  if (e.size == 0) return std::nullopt;
  // A clip under its provisional name without a trailer is still being recorded (or waits for the
  // station to finish it after a crash): it is no record yet. Listed, a player would show it and
  // delete it from under the recorder with its day, and its entry would outlive the rename.
  if (halv::IsProvisionalClipName(name)) {
    halv::ClipTrailer trailer;
    if (halv::ReadClipTrailer(path, trailer) != 1) return std::nullopt;
  }
  // A clip whose end hour lies before its start hour ended after midnight.
  const int startHour = clip->start_seconds / 3600, endHour = clip->end_seconds / 3600;
  const halv::LocalDate endDate = endHour < startHour ? halv::NextDate(date) : date;
  const auto start =
      halv::LocalTimeOf(date, startHour, clip->start_seconds / 60 % 60, clip->start_seconds % 60);
  const auto end =
      halv::LocalTimeOf(endDate, endHour, clip->end_seconds / 60 % 60, clip->end_seconds % 60);
  if (!start || !end) return std::nullopt;
  e.event = clip->event ? 1 : 0;
  e.start = *start;
  e.end = *end;
  return e;
}

}  // namespace

// Insert refuses what the tree already holds, so the same scan serves a rebuild and a merge.
int CRecordDB::ScanFolder(RecordDbCursor& cursor, int* added) {
  std::vector<std::string> days;
  if (folder_.empty() || !ListNames(folder_, true, days)) return 0;
  for (const auto& dayName : days) {
    const auto date = halv::ParseDayFolderName(dayName);
    if (!date) continue;
    const std::string dayFolder = halv::JoinPath(folder_, dayName);
    std::vector<std::string> names;
    if (!ListNames(dayFolder, false, names)) continue;
    for (const auto& name : names) {
      // An event journal is part of its clip, never a record. It is left alone even when its
      // clip is not there: the station's writer puts a journal down a moment before the clip
      // exists, and this scan runs in every program. The station's start-up recovery removes
      // the ones that are left over.
      if (!halv::ClipPathOfJournal(name).empty()) continue;
      const auto entry = EntryOf(dayFolder, *date, name);
      if (entry && Insert(cursor, *entry) == 1 && added) ++*added;
    }
  }
  return 1;
}

int CRecordDB::Rebuild() {
  std::unique_ptr<RecordDbRoot> old = std::move(root_);
  New();
  RecordDbCursor cursor;
  if (!ScanFolder(cursor, nullptr)) {
    root_ = std::move(old);
    return 0;
  }
  root_->changed = 1;
  root_->lastChange = Now();
  return 1;
}

int CRecordDB::AddMissingRecords() {
  if (!root_) New();
  RecordDbCursor cursor;
  int added = 0;
  if (!ScanFolder(cursor, &added)) return -1;
  if (added > 0) root_->lastChange = Now();
  return added;
}
