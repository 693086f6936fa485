/*
 * Flattens the index's year, month and day nesting into a run of sink calls, each day announced
 * before its own records.
 */
#include "common/record_db_tree.h"

#include <ctime>

void FillTree(const CRecordDB& index, IRecordTreeSink& sink) {
  sink.Clear();
  const RecordDbRoot* root = index.Root();
  if (!root || root->earliest == 0) return;
  for (const RecordDbNode& year : root->years) {
    for (const RecordDbNode& month : year.children) {
      for (const RecordDbNode& day : month.children) {
        if (day.records.empty()) continue;
        sink.AddDay(year.key, month.key, day.key);
        for (const RecordDbEntry& e : day.records) {
          const std::time_t start = e.start;
          std::tm tm{};
          char text[16] = "";
          size_t n = 0;
          // When localtime_r fails, n stays 0 and the record is still added, with an empty text
          // and its stored start.
          if (localtime_r(&start, &tm)) n = std::strftime(text, sizeof text, "%H:%M:%S", &tm);
          sink.AddRecord(std::string_view(text, n), e.event != 0, e.start);
        }
      }
    }
  }
}
