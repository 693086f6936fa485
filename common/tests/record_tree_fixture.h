// Test helpers for the record tree and index maintenance: a tree that writes down what it is
// given, and storage folders with small real clip files named as the station names them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_db.h"
#include "common/record_tree_sink.h"
#include "testing/temp_dir.h"

namespace halv::testing {

// 2006-03-31 00:00:00 UTC.
inline constexpr std::time_t kMar31 = 1143763200;
inline constexpr std::time_t kHour = 3600;

class RecordingTree : public IRecordTreeSink {
 public:
  void Clear() override {
    lines.clear();
    starts.clear();
    ++clears;
  }
  void AddDay(int year, int month, int day) override {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    lines.push_back(text);
  }
  void AddRecord(std::string_view time_text, bool has_event, RecordTime start) override {
    lines.push_back("  " + std::string(time_text) + (has_event ? " event" : ""));
    starts.push_back(start);
  }
  std::vector<std::string> lines;
  std::vector<RecordTime> starts;
  int clears = 0;
};

// Writes `bytes` bytes into <folder>/<date>/<name>; the path.
inline std::filesystem::path MakeClip(const std::filesystem::path& folder, std::string_view date,
                                      std::string_view name, std::string_view bytes = "clip") {
  const std::filesystem::path path = folder / date / name;
  std::filesystem::create_directories(path.parent_path());
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  return path;
}

}  // namespace halv::testing
