/*
 * Backs the log-once notice for features that are not available and forwards the event log port's
 * calls to the CEventLog it owns, with that notice as the fallback when no viewer is set.
 */
#include "station/core/pending_subsystems.h"

#include <mutex>
#include <set>
#include <string>

#include "common/log_file.h"
#include "station/core/event_log.h"

namespace halv {

void LogNotAvailable(std::string_view what) {
  static std::mutex mutex;
  // Kept for the life of the process; the transparent comparison lets a string_view be looked up
  // without building a string.
  static std::set<std::string, std::less<>> said;
  std::lock_guard lock(mutex);
  if (said.find(what) != said.end()) return;
  said.emplace(what);
  CLogFile::Write(std::string(what) + " is not available yet.");
}

EventLogPort::EventLogPort() : log_(std::make_unique<CEventLog>()) {}
// Defaulted here because unique_ptr needs the complete CEventLog to delete it.
EventLogPort::~EventLogPort() = default;

void EventLogPort::Open(const std::filesystem::path& settings_path,
                        const std::filesystem::path& data_folder) {
  if (log_->Open(settings_path, data_folder) == 0) {
    CLogFile::Write("The event log cannot be used: " + log_->ErrorText());
  }
}
void EventLogPort::Write(EventLogType type, std::string_view text) { log_->Write(type, text); }
void EventLogPort::SetLanguage(const CLanguage* language) { log_->SetLanguage(language); }
void EventLogPort::ShowDialog() {
  if (viewer_) {
    viewer_(*log_);
  } else {
    LogNotAvailable("The log viewer");
  }
}
void EventLogPort::SaveSettings(const std::filesystem::path& settings_path) {
  log_->SaveSettings(settings_path);
}

}  // namespace halv
