// Writing the index elsewhere, optionally with copies of its clips (the player's backup).
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/file_functions.h"
#include "common/record_db.h"
#include "platform/file_replace.h"

namespace fs = std::filesystem;

int CRecordDB::CopyRecordFile(std::string_view destFolder, std::string_view clipPath) {
  const fs::path from{std::string(clipPath)};
  std::error_code ec;
  fs::copy_file(from, halv::JoinPath(destFolder, from.filename().string()),
                fs::copy_options::overwrite_existing, ec);
  return ec ? 0 : 1;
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
  if (copyFiles) {
    // The folder date comes from the enclosing year and month, which hold even for a day whose
    // records are gone.
    for (auto& year : out.years) {
      for (auto& month : year.children) {
        for (auto& day : month.children) {
          if (day.records.empty()) continue;
          const std::string folder = MakeDayFolderName(destFolder, year.key, month.key, day.key);
          if (!MakePath(folder)) continue;
          for (auto& e : day.records) {
            // The copy's index names the copies, so that working in it never touches the originals.
            const std::string name = fs::path(std::string(e.Path())).filename().string();
            if (CopyRecordFile(folder, e.Path())) e.SetPath(halv::JoinPath(folder, name));
          }
        }
      }
    }
  }
  return halv::ReplaceFileContents(indexFile, halv::SerializeRecordDb(out)) ? 1 : 0;
}
