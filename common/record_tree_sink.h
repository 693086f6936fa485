// What the record index is shown in: the player's record tree, as the index sees it. The tree
// holds one item per day that has records and, under it, one item per record; it keeps each
// record's exact start with its item, so that opening and deleting never rebuild the time from
// the item's texts (a clock text is ambiguous in the hour a clock change repeats). No Qt here.
#pragma once

#include <string_view>

#include "common/record_db_format.h"

class IRecordTreeSink {
 public:
  virtual ~IRecordTreeSink() = default;
  // Removes every item.
  virtual void Clear() = 0;
  // A day item "%04d-%02d-%02d"; the records added next go under it.
  virtual void AddDay(int year, int month, int day) = 0;
  // A record item under the day added last: its start as "%H:%M:%S" local time, whether it holds
  // a motion event (the event images), and its start as stored.
  virtual void AddRecord(std::string_view time_text, bool has_event, RecordTime start) = 0;
};
