/*
 * Supplies the log viewer's texts, rows and settings, keeping no state of its own. Listing makes
 * one pass between BeginRead and EndRead, drops the records the filter excludes and turns the rest
 * into display strings. The viewer's values come from the log as one struct and go back to it the
 * same way, and a typed number of logs is checked against the bounds the log class defines.
 */
#include "station/core/log_viewer.h"

#include <array>
#include <charconv>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/event_log.h"
#include "station/core/log_record.h"
#include "station/core/station_ports.h"

namespace halv {

using namespace ostravane;

namespace {

struct KeyedText {
  std::string_view key;
  int id;
};

// The drop-down entries, index = filter.
constexpr std::array<KeyedText, kLogFilterCount> kFilterTexts = {{
    {"IDS_STRING_OPERATION_LOG", IDS_STRING_OPERATION_LOG},
    {"IDS_STRING_EVENT_LOG", IDS_STRING_EVENT_LOG},
    {"IDS_STRING_OPTION_LOG", IDS_STRING_OPTION_LOG},
    {"IDS_STRING_CONNECTION_LOG", IDS_STRING_CONNECTION_LOG},
    {"IDS_STRING_ALL_LOG", IDS_STRING_ALL_LOG},
}};


}  // namespace

std::string LogFilterText(const CLanguage& language, int filter) {
  if (filter < 0 || filter >= kLogFilterCount) return {};
  const KeyedText& entry = kFilterTexts[static_cast<size_t>(filter)];
  return language.LangText(entry.key, entry.id);
}

std::string LogTypeText(const CLanguage& language, int type) {
  switch (type) {
    case LOG_EVENT:
      return language.LangText("IDS_STRING_EVENT", IDS_STRING_EVENT);
    case LOG_OPTION:
      return language.LangText("IDS_STRING_OPTION", IDS_STRING_OPTION);
    case LOG_OPERATION:
      return language.LangText("IDS_STRING_OPERATION", IDS_STRING_OPERATION);
    default:
      return language.LangText("IDS_STRING_CONNECTION", IDS_STRING_CONNECTION);
  }
}

std::string FormatLogTime(std::time_t time) {
  std::tm local{};
  // localtime_r fails when the year does not fit the tm field; the time is then an empty string.
  if (localtime_r(&time, &local) == nullptr) return {};
  std::array<char, 32> out{};
  const size_t n = std::strftime(out.data(), out.size(), "%Y/%m/%d %H:%M:%S", &local);
  // strftime returns the length without the terminator, 19 for a four-digit year.
  return std::string(out.data(), n);
}

int ListLogRecords(CEventLog& log, const CLanguage& language, int filter,
                   std::vector<LogRow>& rows) {
  rows.clear();
  if (filter < 0 || filter >= kLogFilterCount) return 0;
  // EndRead is called only after a BeginRead that succeeded.
  if (log.BeginRead() == 0) return 0;
  LogRecord record;
  while (log.ReadNext(record) != 0) {
    // Filters 0 to 3 are the record type numbers themselves, so the two compare directly;
    // renumbering either side would break the filter.
    if (filter != kLogFilterAll && record.type != filter) continue;
    rows.push_back({FormatLogTime(static_cast<std::time_t>(record.time)),
                    LogTypeText(language, record.type), record.text});
  }
  log.EndRead();
  return 1;
}

LogViewerValues LogViewerValuesOf(const CEventLog& log) {
  // The values are positional and must follow the member order of LogViewerValues; the members are
  // all int, so a swap would still compile.
  return {log.MaxOfLogs(), log.CountInMotionEvents(), log.CountInRemoteConnections()};
}

void ApplyLogViewerValues(CEventLog& log, const LogViewerValues& values) {
  // The log takes the two flags first and the size last, unlike the struct's order.
  log.ApplyViewerChoice(values.count_in_motion_events, values.count_in_remote_connections,
                        values.max_of_logs);
}

FieldCheck CheckNumberOfLogs(std::string_view text, const DataExchangeTexts& texts, int& value) {
  return CheckInteger(text, CEventLog::kMinMaxOfLogs, CEventLog::kMaxMaxOfLogs, texts, value);
}

}  // namespace halv
