/*
 * Runs the log viewer's listing, text, number check and settings functions against a real
 * CEventLog that keeps its files in a temporary folder. OpenLog writes the settings text and opens
 * the log with a clock that moves one second on at each reading; a test then writes records and
 * reads them back through Rows, which reduces the listed rows to their texts. The fixture gives
 * each test its own folder and clock, so counts and times start afresh.
 */
#include "station/core/log_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/event_log.h"
#include "station/core/station_ports.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::LogRow;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// 2006/06/11 04:26:40 UTC; each record one second later.
constexpr std::time_t kStart = 1'150'000'000;

class LogViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Record times are shown in local time; pin the zone so the texts are known.
    setenv("TZ", "UTC", 1);
    // The C library may go on using a zone it has read before; tzset makes it read TZ again.
    tzset();
  }

  fs::path Ini() const { return dir_ / "halvorantis.ini"; }

  // Uses EXPECT because an ASSERT leaves with a bare return, which a function with a result cannot
  // have. The clock captures this fixture, so the log must be gone before the fixture is; the
  // tests keep it in a local variable.
  std::unique_ptr<CEventLog> OpenLog(std::string_view ini) {
    EXPECT_TRUE(WriteFileBytes(Ini(), ini));
    auto log = std::make_unique<CEventLog>([this] { return ++now_; });
    EXPECT_EQ(log->Open(Ini(), dir_.path()), 1) << log->ErrorText();
    return log;
  }

  static std::vector<std::string> Texts(const std::vector<LogRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.text);
    return out;
  }
  static std::vector<std::string> Rows(CEventLog& log, int filter) {
    std::vector<LogRow> rows;
    EXPECT_EQ(halv::ListLogRecords(log, language_, filter, rows), 1) << log.ErrorText();
    return Texts(rows);
  }

  // Static because the static helper Rows reads it.
  static inline const CLanguage language_{halv::OstravaneStringTable()};
  TempDir dir_;
  // The last time given out. It is raised before it is returned, so the first record gets 04:26:41
  // and the fifth 04:26:45.
  std::time_t now_ = kStart;
};

constexpr const char* kAllOn = "[Log]\r\nfCountInMotionEvents=1\r\nfCountInRemoteConnections=1\r\n";

// One record of each type and a second operation; every filter lists its own, oldest first.
TEST_F(LogViewerTest, FiltersListTheirTypeOldestFirst) {
  auto log = OpenLog(kAllOn);
  ASSERT_EQ(log->Write(halv::LOG_OPERATION, "Start the program."), 1);
  ASSERT_EQ(log->Write(halv::LOG_EVENT, "Motion event."), 1);
  ASSERT_EQ(log->Write(halv::LOG_OPTION, "Modify the options of motion detection."), 1);
  ASSERT_EQ(log->Write(halv::LOG_CONNECTION, "Received a web server request from 10.0.0.2."), 1);
  ASSERT_EQ(log->Write(halv::LOG_OPERATION, "Close the program."), 1);

  const struct {
    int filter;
    std::vector<std::string> texts;
  } cases[] = {
      {0, {"Start the program.", "Close the program."}},
      {1, {"Motion event."}},
      {2, {"Modify the options of motion detection."}},
      {3, {"Received a web server request from 10.0.0.2."}},
      {4,
       {"Start the program.", "Motion event.", "Modify the options of motion detection.",
        "Received a web server request from 10.0.0.2.", "Close the program."}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(*log, c.filter), c.texts) << "filter " << c.filter;

  // Rows drops the type and the time, so the full rows are fetched once more to check those.
  std::vector<LogRow> rows;
  ASSERT_EQ(halv::ListLogRecords(*log, language_, halv::kLogFilterAll, rows), 1);
  ASSERT_EQ(rows.size(), 5u);
  const char* types[] = {"Operation", "Event", "Option", "Connection", "Operation"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].type, types[i]) << i;
  EXPECT_EQ(rows[0].time, "2006/06/11 04:26:41");
  EXPECT_EQ(rows[4].time, "2006/06/11 04:26:45");
}

TEST_F(LogViewerTest, EmptyLogListsNothingUnderEveryFilter) {
  auto log = OpenLog("");
  for (int filter = 0; filter < halv::kLogFilterCount; ++filter)
    EXPECT_TRUE(Rows(*log, filter).empty()) << filter;
}

TEST_F(LogViewerTest, WrappedRingListsTheNewestRingFullOldestFirst) {
  auto log = OpenLog("");
  // Without a size in the settings the ring holds 100 records. Writes 101 to 130 replace the 30
  // oldest, which leaves r31 as the first.
  for (int i = 1; i <= 130; ++i)
    ASSERT_EQ(log->Write(halv::LOG_OPERATION, "r" + std::to_string(i)), 1);
  const auto texts = Rows(*log, halv::kLogFilterAll);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts.front(), "r31");
  EXPECT_EQ(texts.back(), "r130");
}

// An unknown filter or an unreadable log lists nothing, and the lock is not left held: a write
// from another thread still gets through afterwards.
TEST_F(LogViewerTest, UnreadableLogOrUnknownFilterListsNothing) {
  auto log = OpenLog("");
  ASSERT_EQ(log->Write(halv::LOG_OPERATION, "kept"), 1);
  // The row put in beforehand shows that a failed call empties the list instead of leaving old
  // rows in it.
  std::vector<LogRow> rows{{"x", "y", "z"}};
  EXPECT_EQ(halv::ListLogRecords(*log, language_, 5, rows), 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(halv::ListLogRecords(*log, language_, -1, rows), 0);

  fs::remove(dir_ / "Log.Dat");
  rows = {{"x", "y", "z"}};
  EXPECT_EQ(halv::ListLogRecords(*log, language_, halv::kLogFilterAll, rows), 0);
  EXPECT_TRUE(rows.empty());
  int written = -1;
  // If the failed listing still held the lock, this write would block and the join would not
  // return, so the test would hang rather than report a failed check.
  std::thread writer([&] { written = log->Write(halv::LOG_OPERATION, "after"); });
  writer.join();
  EXPECT_EQ(written, 0);  // the file is gone, but the writer was not blocked
}

TEST_F(LogViewerTest, TypeAndFilterTexts) {
  // The type text falls back to Connection, so 3, 4, -1 and 7 all give it. The filter text has no
  // such fallback: -1 and 7 give an empty text.
  const struct {
    int number;
    const char* type;
    const char* filter;
  } cases[] = {
      {0, "Operation", "Operation Logs"},
      {1, "Event", "Event Logs"},
      {2, "Option", "Option Logs"},
      {3, "Connection", "Connection Logs"},
      {4, "Connection", "All Logs"},
      {-1, "Connection", ""},
      {7, "Connection", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(halv::LogTypeText(language_, c.number), c.type) << c.number;
    EXPECT_EQ(halv::LogFilterText(language_, c.number), c.filter) << c.number;
  }
}

// Both limits, 100 and 1000, are allowed, and blanks around the number are ignored. -100 is a
// whole number and so gets the range message, while a row of nines too large for an int gets the
// integer message, as empty input does.
TEST(CheckNumberOfLogs, AcceptsOnlyWholeNumbersInRange) {
  const halv::DataExchangeTexts texts{"range %d..%d", "integer", "length %d"};
  const struct {
    const char* text;
    std::optional<int> value;
    const char* message;
  } cases[] = {
      {"100", 100, ""},
      {"1000", 1000, ""},
      {" 250 ", 250, ""},
      {"99", {}, "range 100..1000"},
      {"1001", {}, "range 100..1000"},
      {"-100", {}, "range 100..1000"},
      {"", {}, "integer"},
      {"  ", {}, "integer"},
      {"1e3", {}, "integer"},
      {"200x", {}, "integer"},
      {"99999999999999999999", {}, "integer"},
  };
  for (const auto& c : cases) {
    int value = -1;
    const halv::FieldCheck check = halv::CheckNumberOfLogs(c.text, texts, value);
    EXPECT_EQ(check.message, c.message) << c.text;
    // The value counts only when the check passed; for refused text nothing is asked of it.
    EXPECT_EQ(check.ok() ? std::optional<int>(value) : std::nullopt, c.value) << c.text;
  }
}

// Copy in, then out: the flags are taken, and a new ring size resizes the ring keeping the
// newest records; the settings file is not touched until the log saves its settings.
TEST_F(LogViewerTest, ValuesInAndOutResizeKeepingRecords) {
  auto log = OpenLog("[Log]\r\nnMaxOfLogs=200\r\nfCountInMotionEvents=1\r\n");
  const std::string ini_before = ReadFileBytes(Ini());
  EXPECT_EQ(halv::LogViewerValuesOf(*log), (halv::LogViewerValues{200, 1, 0}));
  // 150 records fit the ring of 200, so nothing is overwritten before the first resize.
  for (int i = 1; i <= 150; ++i)
    ASSERT_EQ(log->Write(halv::LOG_OPERATION, "r" + std::to_string(i)), 1);

  struct Step {
    halv::LogViewerValues values;
    size_t rows;
    const char* oldest;
  };
  // The steps build on one another: the same 150 records go through rings of 200, 1000 and 100
  // places. Only the last ring is too small; it drops 50 records, so r51 becomes the oldest.
  const Step steps[] = {
      {{200, 1, 0}, 150, "r1"},   // unchanged
      {{1000, 0, 1}, 150, "r1"},  // growing keeps all
      {{100, 1, 1}, 100, "r51"},  // shrinking keeps the newest
  };
  for (const auto& step : steps) {
    halv::ApplyLogViewerValues(*log, step.values);
    EXPECT_EQ(halv::LogViewerValuesOf(*log), step.values);
    // The file has room for the full ring however few records it holds: 4 bytes plus 268 for each
    // place, so 53604 bytes for 200 places and 26804 for 100.
    EXPECT_EQ(fs::file_size(log->LogPath()),
              4u + 268u * static_cast<unsigned>(step.values.max_of_logs));
    const auto texts = Rows(*log, halv::kLogFilterAll);
    ASSERT_EQ(texts.size(), step.rows) << step.values.max_of_logs;
    EXPECT_EQ(texts.front(), step.oldest);
    EXPECT_EQ(texts.back(), "r150");
  }
  EXPECT_EQ(ReadFileBytes(Ini()), ini_before);
}

}  // namespace
