// The real station program started from a test (testing/program_process.h), and readers of what
// it leaves behind.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "station/core/event_log.h"
#include "station/core/log_record.h"
#include "station/core/station_ports.h"
#include "testing/program_process.h"
#include "testing/temp_dir.h"

namespace halv::testing {

inline std::filesystem::path StationProgram() {
  return std::filesystem::path(HALV_BIN_DIR) / "ostravane";
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The station's settings file for the data home that `env` (or else this process) names; none
// without XDG_DATA_HOME, so a test never touches a user's own settings.
inline std::optional<std::filesystem::path> StationSettingsFile(
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::string data_home;
  for (const auto& [name, value] : env)
    if (name == "XDG_DATA_HOME") data_home = value;
  if (data_home.empty()) {
    const char* from_process = std::getenv("XDG_DATA_HOME");
    if (from_process == nullptr || *from_process == '\0') return std::nullopt;
    data_home = from_process;
  }
  return std::filesystem::path(data_home) / "halvorantis" / "halvorantis.Ini";
}

// The default settings switch the web service on at port 80: stations of tests running side by
// side would fight over the port (and a failed start waits in a message box). A test that does
// not use the service starts the station with it off: a settings file without a [WebServer]
// section gets one that is off, and a missing file becomes the installed defaults with the
// service off. Settings that name the service, and a file too large to be read, are left as the
// test wrote them. False when the file could not be written.
inline bool KeepWebServiceOff(const std::filesystem::path& settings) {
  constexpr std::uintmax_t kLargestPatched = 1u << 20;
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  std::error_code ec;
  std::string text;
  if (std::filesystem::exists(settings, ec)) {
    if (std::filesystem::file_size(settings, ec) > kLargestPatched || ec) return true;
    text = ReadFileBytes(settings);
    if (lower(text).find("[webserver]") != std::string::npos) return true;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "[WebServer]\nfEnable=0\n";
  } else {
    text = ReadFileBytes(std::filesystem::path(HALV_BIN_DIR) / "halvorantis.ini");
    const size_t section = lower(text).find("[webserver]");
    const size_t end = section == std::string::npos ? text.size() : text.find("\n[", section);
    const size_t key =
        section == std::string::npos ? std::string::npos : lower(text).find("\nfenable=1", section);
    if (key != std::string::npos && key < end) {
      text.replace(key, 10, "\nfEnable=0");
    } else {
      text += "\n[WebServer]\nfEnable=0\n";
    }
    std::filesystem::create_directories(settings.parent_path(), ec);
  }
  return WriteFileBytes(settings, text);
}

// How a test starts the station: with the web service kept off (the default: stations of tests
// running side by side never meet on the service's ports), or with its settings as they are (a
// test that serves pages on a port of its own, or the station's very first start).
enum class WebService { kOff, kAsSettingsSay };

// The station started with `env` added to (or replacing in) the current environment.
class StationProcess : public ProgramProcess {
 public:
  explicit StationProcess(const std::vector<std::pair<std::string, std::string>>& env,
                          WebService web = WebService::kOff)
      : ProgramProcess(PrepareSettings(env, web), env) {}

 private:
  static std::filesystem::path PrepareSettings(
      const std::vector<std::pair<std::string, std::string>>& env, WebService web) {
    if (web == WebService::kOff) {
      const auto settings = StationSettingsFile(env);
      if (settings && !KeepWebServiceOff(*settings))
        ADD_FAILURE() << "cannot write " << settings->string() << " to keep the web service off";
    }
    return StationProgram();
  }
};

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
