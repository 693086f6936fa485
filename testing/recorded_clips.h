// What a storage folder holds, as the end-to-end tests read it back: the clips in its day folders
// and the records its index (rdb.ndx) lists. Tests that use it link the common library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/clip_name.h"
#include "common/record_db.h"

namespace halv::testing {

// A clip in a day folder of the storage folder.
struct RecordedClip {
  std::filesystem::path path;
  uint64_t size = 0;
  bool provisional = false;  // still under the name it is recorded under
};

// The clips in the day folders of `storage`, by path.
inline std::vector<RecordedClip> ClipsIn(const std::filesystem::path& storage) {
  namespace fs = std::filesystem;
  std::vector<RecordedClip> clips;
  std::error_code ec;
  for (fs::directory_iterator day(storage, ec), end; !ec && day != end; day.increment(ec)) {
    if (!day->is_directory()) continue;
    std::error_code inner;
    for (fs::directory_iterator f(day->path(), inner), stop; !inner && f != stop;
         f.increment(inner)) {
      const std::string name = f->path().filename().string();
      if (!ParseClipName(name)) continue;
      std::error_code size_ec;
      const uint64_t size = fs::file_size(f->path(), size_ec);
      clips.push_back({f->path(), size_ec ? 0 : size, IsProvisionalClipName(name)});
    }
  }
  std::sort(clips.begin(), clips.end(),
            [](const RecordedClip& a, const RecordedClip& b) { return a.path < b.path; });
  return clips;
}

// The records the index of `storage` (rdb.ndx) lists; none when it cannot be read.
inline std::vector<RecordDbEntry> IndexedClips(const std::filesystem::path& storage) {
  std::vector<RecordDbEntry> records;
  CRecordDB index;
  index.SetFolder(storage.string());
  if (index.Load() != 1 || index.Root() == nullptr) return records;
  for (const RecordDbNode& year : index.Root()->years)
    for (const RecordDbNode& month : year.children)
      for (const RecordDbNode& day : month.children)
        records.insert(records.end(), day.records.begin(), day.records.end());
  return records;
}

inline bool IsIndexed(const std::vector<RecordDbEntry>& records,
                      const std::filesystem::path& path) {
  return std::any_of(records.begin(), records.end(),
                     [&path](const RecordDbEntry& r) { return r.Path() == path.string(); });
}

}  // namespace halv::testing
