// The names of the storage folder's files as the record index reads them: day folders "%Y-%m-%d",
// clips "kx" + start "%H%M%S" + end "%H%M%S" + event flag + ".avi"; the local calendar around
// them; and the one way the index deletes a clip.
#pragma once

#include <optional>
#include <string_view>

#include "common/record_db_format.h"

namespace halv {

struct LocalDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  bool operator==(const LocalDate&) const = default;
};

// "YYYY-MM-DD" naming a real calendar date (1970..2106); none otherwise.
std::optional<LocalDate> ParseDayFolderName(std::string_view name);

// The local calendar date of t.
LocalDate LocalDateOf(RecordTime t);
// The date before and after (pure calendar arithmetic).
LocalDate PreviousDate(LocalDate date);
LocalDate NextDate(LocalDate date);
// The local time of a clock time on a date (the zone picks the hour of a clock change); none when
// it cannot be held in a RecordTime.
std::optional<RecordTime> LocalTimeOf(LocalDate date, int hour, int minute, int second);

// Deletes a clip that the index names, but only a regular file (not a link) whose folder lies
// inside `storageFolder` (after resolving links) and whose name is a clip name; anything else is
// left alone and logged. A file that is already gone counts as deleted. The clip's event journal
// (ClipEventJournal) beside it is deleted with it. 1 deleted or gone, 0 not.
int DeleteClipFile(std::string_view storageFolder, std::string_view path);

}  // namespace halv
