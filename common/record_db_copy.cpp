// Writing the index elsewhere, optionally with copies of its clips (the player's backup), and
// copying clips into a folder (the player's "save record to").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clip_event_journal.h"
#include "common/file_functions.h"
#include "common/log_file.h"
#include "common/record_clip_files.h"
#include "common/record_db.h"
#include "platform/file_replace.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

// Copies the open regular file `in` of `size` bytes into a new temporary file beside `to`, then
// renames it over `to`: a reader never sees half a clip, and a failure leaves `to` as it was.
bool CopyThroughTemp(int in, uint64_t size, const fs::path& to) {
  std::string temp = to.string() + std::string(halv::kReplaceTempInfix) + "XXXXXX";
  halv::UniqueFd out(::mkstemp(temp.data()));
  if (!out.valid()) return false;
  std::vector<uint8_t> buffer(size_t{1} << 16);
  uint64_t copied = 0;
  bool ok = true;
  for (;;) {
    const size_t n = halv::ReadUpTo(in, buffer);
    if (n == 0) break;
    if (!halv::WriteAll(out.get(), std::span(buffer.data(), n))) {
      ok = false;
      break;
    }
    copied += n;
    if (n < buffer.size()) break;
  }
  // A short read (an I/O error, or the file cut meanwhile) shows as fewer bytes than its size.
  ok = ok && copied == size && ::fsync(out.get()) == 0 && out.Close() &&
       ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The copies of one day's clips in `folder`: each entry that was copied gets its copy's path,
// an entry whose copy failed is left out (it must never point back at an original). False when
// one was left out.
bool CopyDayInto(RecordDbNode& day, const std::string& folder) {
  bool all = true;
  std::vector<RecordDbEntry> kept;
  kept.reserve(day.records.size());
  for (RecordDbEntry& e : day.records) {
    const std::string name = fs::path(std::string(e.Path())).filename().string();
    if (CRecordDB::CopyRecordFile(folder, e.Path()) == 1 &&
        e.SetPath(halv::JoinPath(folder, name))) {
      kept.push_back(e);
    } else {
      CLogFile::Write("Record not backed up: " + std::string(e.Path()));
      all = false;
    }
  }
  day.records = std::move(kept);
  return all;
}

}  // namespace

namespace {

int CopyOneFile(std::string_view destFolder, std::string_view clipPath) {
  const fs::path from{std::string(clipPath)};
  const fs::path to{halv::JoinPath(destFolder, from.filename().string())};
  halv::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat src {};
  if (!in.valid() || ::fstat(in.get(), &src) != 0 || !S_ISREG(src.st_mode)) return 0;
  // The target may be the clip itself (the storage folder picked as the target): nothing to copy,
  // and writing it would destroy it.
  struct stat dst {};
  if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
    return 1;
  return CopyThroughTemp(in.get(), static_cast<uint64_t>(src.st_size), to) ? 1 : 0;
}

}  // namespace

int CRecordDB::CopyRecordFile(std::string_view destFolder, std::string_view clipPath) {
  const int copied = CopyOneFile(destFolder, clipPath);
  // The clip's event journal, when it still has one, goes with it.
  const std::string journal = halv::EventJournalPath(clipPath);
  if (copied == 1 && !journal.empty() && FileExists(journal) == 1 &&
      CopyOneFile(destFolder, journal) != 1)
    CLogFile::Write("Event journal not backed up: " + journal);
  return copied;
}

int CRecordDB::CopyDayFiles(std::string_view destFolder, const RecordDbNode& day) {
  int all = 1;
  for (const auto& e : day.records) all &= CopyRecordFile(destFolder, e.Path());
  return all;
}

std::string CRecordDB::MakeDayFolderName(std::string_view destFolder, int year, int month,
                                         int day) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d", year, month, day);
  return halv::JoinPath(destFolder, name);
}

int CRecordDB::Write(const fs::path& indexFile, std::string_view destFolder, int copyFiles) {
  if (!root_) return 0;
  root_->lastChange = Now();
  RecordDbRoot out = *root_;
  bool allCopied = true;
  if (copyFiles) {
    // The folder date comes from the enclosing year and month, which hold even for a day whose
    // records are gone.
    for (auto& year : out.years) {
      for (auto& month : year.children) {
        for (auto& day : month.children) {
          if (day.records.empty()) continue;
          const std::string folder = MakeDayFolderName(destFolder, year.key, month.key, day.key);
          if (!MakePath(folder)) {
            CLogFile::Write("Backup day folder cannot be made: " + folder);
            day.records.clear();
            allCopied = false;
            continue;
          }
          allCopied &= CopyDayInto(day, folder);
        }
      }
    }
    halv::RecomputeRoot(out);
  }
  const bool written = halv::ReplaceFileContents(indexFile, halv::SerializeRecordDb(out));
  return written && allCopied ? 1 : 0;
}

namespace {

// `inner` lies in `outer` or is `outer` (both made absolute and canonical as far as they exist).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

int CRecordDB::BackupTo(std::string_view folder) {
  if (!root_) return 1;
  if (folder.empty() || folder_.empty()) return 0;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::path(std::string(folder)), ec);
  if (ec) return 0;
  const fs::path source = fs::weakly_canonical(fs::path(folder_), ec);
  if (ec) return 0;
  // Into the index folder itself the backup would replace the live index and copy each clip onto
  // itself; inside one of its day folders it would be read as clips of that day.
  if (target == source) return 0;
  if (IsWithin(target, source)) {
    const fs::path rest = target.lexically_relative(source);
    if (!rest.empty() && halv::ParseDayFolderName(rest.begin()->string())) return 0;
  }
  if (!MakePath(target.string())) return 0;
  return Write(target / kIndexName, target.string(), 1);
}
