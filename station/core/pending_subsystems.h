// Stand-ins for the station's subsystems that are not built yet, and the event log's port.
// Each keeps the state a caller may ask back and writes one line to the station's log the first
// time it is asked to do something it cannot do yet, so a user can see what is missing. None of
// them claims to have done work it did not do, except where there is nothing to do.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "station/core/station_ports.h"

class CEventLog;
class CLanguage;

namespace halv {

// Writes "<what> is not available yet." once per text.
void LogNotAvailable(std::string_view what);

// The event log (Log.Dat) as the frame reaches it. The log viewer is a window, so the side that
// has windows hands in how to run it; until then the viewer is reported as not available.
class EventLogPort : public IEventLog {
 public:
  EventLogPort();
  ~EventLogPort() override;
  EventLogPort(const EventLogPort&) = delete;
  EventLogPort& operator=(const EventLogPort&) = delete;

  void Open(const std::filesystem::path& settings_path,
            const std::filesystem::path& data_folder) override;
  void Write(EventLogType type, std::string_view text) override;
  void ShowDialog() override;
  void SaveSettings(const std::filesystem::path& settings_path) override;
  // The language the log's error reasons are looked up in.
  void SetLanguage(const CLanguage* language);
  // Runs the log viewer modally over the log and applies what it closes with.
  void SetViewer(std::function<void(CEventLog&)> viewer) { viewer_ = std::move(viewer); }
  CEventLog& Log() { return *log_; }

 private:
  std::unique_ptr<CEventLog> log_;
  std::function<void(CEventLog&)> viewer_;
};

}  // namespace halv
