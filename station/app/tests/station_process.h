// The real station program started from a test (testing/program_process.h), and readers of what
// it leaves behind.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/core/event_log.h"
#include "station/core/log_record.h"
#include "station/core/station_ports.h"
#include "testing/program_process.h"

namespace halv::testing {

inline std::filesystem::path StationProgram() {
  return std::filesystem::path(HALV_BIN_DIR) / "ostravane";
}

// The station started with `env` added to (or replacing in) the current environment.
class StationProcess : public ProgramProcess {
 public:
  explicit StationProcess(const std::vector<std::pair<std::string, std::string>>& env)
      : ProgramProcess(StationProgram(), env) {}
};

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The texts of one type of record in the station's event log (Log.Dat in `data_folder`), oldest
// first; none when the log cannot be read.
inline std::vector<std::string> EventLogTexts(const std::filesystem::path& data_folder,
                                              EventLogType type) {
  CEventLog log;
  std::vector<std::string> texts;
  if (log.Open(data_folder / "halvorantis.Ini", data_folder) != 1) return texts;
  if (log.BeginRead() != 1) return texts;
  LogRecord record;
  while (log.ReadNext(record) == 1) {
    if (record.type == type) texts.push_back(record.text);
  }
  log.EndRead();
  return texts;
}

}  // namespace halv::testing
