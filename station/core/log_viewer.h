// What the log viewer shows and edits, without a window: the rows of the event log under a type
// filter, the check of the number of logs typed into it, and the [Log] values it takes from the
// event log when it opens and hands back when it closes.
#pragma once

#include "common/data_exchange.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEventLog;
class CLanguage;

namespace halv {

// The type filter, in the order of the viewer's drop-down list: 0..3 one record type
// (LOG_OPERATION..LOG_CONNECTION), 4 every type.
inline constexpr int kLogFilterAll = 4;
inline constexpr int kLogFilterCount = 5;

// The drop-down entry of `filter` ("Operation Logs" ... "All Logs"); empty for another number.
std::string LogFilterText(const CLanguage& language, int filter);

// The text of a record type: 1 "Event", 2 "Option", 0 "Operation", anything else "Connection".
std::string LogTypeText(const CLanguage& language, int type);

// A record time as the viewer shows it: "%Y/%m/%d %H:%M:%S" in local time.
std::string FormatLogTime(std::time_t time);

struct LogRow {
  std::string time;
  std::string type;
  std::string text;
};

// The records of `filter`, oldest first, in one read pass of the log (writers wait for it). 1 with
// `rows` filled; 0 with `rows` empty when the log cannot be read or the filter is unknown.
int ListLogRecords(CEventLog& log, const CLanguage& language, int filter,
                   std::vector<LogRow>& rows);

// The viewer's [Log] values.
struct LogViewerValues {
  int max_of_logs = 0;
  int count_in_motion_events = 0;
  int count_in_remote_connections = 0;

  bool operator==(const LogViewerValues&) const = default;
};

// The values the viewer opens with.
LogViewerValues LogViewerValuesOf(const CEventLog& log);

// Applies what the viewer closed with: the two flags, and a new ring size through the log's
// resize, which keeps the newest records (a failed resize leaves the old ring in force).
void ApplyLogViewerValues(CEventLog& log, const LogViewerValues& values);

// The number of logs typed into the viewer: a whole number 100..1000 (blanks around it allowed),
// with the suite's message for anything else; `value` is written only when accepted.
FieldCheck CheckNumberOfLogs(std::string_view text, const DataExchangeTexts& texts, int& value);

}  // namespace halv
