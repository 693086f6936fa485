/*
 * Keeps the viewers' rows in one vector behind a single mutex and turns them into list texts on
 * request. A row is found by a linear search for its client number, and its place in the vector
 * gives its line number. AddStats only moves the counters; the rate texts change when RefreshRates
 * measures them, and Lines copies the texts last measured. Methods that report a change work in an
 * inner block and call Changed after it, so the callback can call Lines without locking the mutex
 * twice.
 */
#include "server/core/connection_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace halv {

std::string FormatConnectTime(std::time_t when) {
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads can format times at once; a time it
  // cannot convert gives an empty text.
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

namespace {

std::string FrameRateText(double per_second) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.1f fps", per_second);
  // snprintf returns the length it wanted to write, which can exceed the buffer, or a negative
  // number on error; the text is therefore cut at 63 characters or left empty.
  return std::string(text, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof text - 1) : 0);
}

std::string DataRateText(double per_second) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.f bps", per_second);
  return std::string(text, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof text - 1) : 0);
}

}  // namespace

}  // namespace halv

CConnectionLog::CConnectionLog(const halv::IClock& clock, std::function<void()> on_change)
    : clock_(clock), on_change_(std::move(on_change)) {
  rows_.reserve(kRows);
}

bool CConnectionLog::AddRow(uint64_t client, std::time_t connect_time, std::string_view address,
                            int port) {
  {
    std::lock_guard lock(mutex_);
    // Together with the reserve in the constructor, this limit means push_back never has to move
    // the rows to new storage.
    if (rows_.size() >= kRows) return false;
    halv::ConnectionRow row;
    row.client = client;
    row.address = std::string(address.substr(0, kAddressMax));
    row.port = port;
    row.connect_time = connect_time;
    row.period_start = connect_time;
    row.last_activity = connect_time;
    rows_.push_back(std::move(row));
  }
  Changed();
  return true;
}

bool CConnectionLog::RemoveRow(uint64_t client) {
  {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(rows_.begin(), rows_.end(),
                     [client](const halv::ConnectionRow& r) { return r.client == client; });
    if (it == rows_.end()) return false;
    rows_.erase(it);  // the later rows move up one place and are numbered anew
  }
  Changed();
  return true;
}

void CConnectionLog::AddStats(uint64_t client, uint32_t frames, uint32_t bytes) {
  const std::time_t now = clock_.WallTime();
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(rows_.begin(), rows_.end(), [client](const halv::ConnectionRow& r) {
    return r.client == client;
  });
  if (it == rows_.end()) return;
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // Compared by subtraction because the sum itself could wrap. With bytes at 4294967000 and 500
  // more, the limit is 4294966795, so both counters restart at 0 and the new period begins with
  // these 500 bytes.
  if (it->frames > kMax - frames || it->bytes > kMax - bytes) {
    it->frames = 0;
    it->bytes = 0;
    it->period_start = now;
  }
  // Set even when frames and bytes are both 0, so such a call still keeps the row from being
  // purged.
  it->last_activity = now;
  it->frames += frames;
  it->bytes += bytes;
}

size_t CConnectionLog::CountRows() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::optional<halv::ConnectionRow> CConnectionLog::FindRow(uint64_t client) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(rows_.begin(), rows_.end(), [client](const halv::ConnectionRow& r) {
    return r.client == client;
  });
  if (it == rows_.end()) return std::nullopt;
  return *it;
}

bool CConnectionLog::PurgeIdleLocked(std::time_t now) {
  const auto idle = [now](const halv::ConnectionRow& r) {
    // A row idle for exactly kIdleSeconds stays, and so does one whose last activity lies ahead of
    // a clock that was set back.
    return now - r.last_activity > kIdleSeconds;
  };
  const size_t before = rows_.size();
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), idle), rows_.end());
  return rows_.size() != before;
}

void CConnectionLog::MeasureLocked(std::time_t now) {
  for (halv::ConnectionRow& row : rows_) {
    const std::time_t seconds = now - row.period_start;
    if (seconds < 1) continue;  // no whole second yet (or the clock went back): keep the texts
    const double s = static_cast<double>(seconds);
    // For example, 300 frames over 10 seconds show as "30.0 fps".
    row.frame_rate = halv::FrameRateText(row.frames / s);
    row.data_rate = halv::DataRateText(row.bytes / s);
  }
}

void CConnectionLog::PurgeIdle() {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = PurgeIdleLocked(clock_.WallTime());
  }
  if (changed) Changed();
}

void CConnectionLog::RefreshRates() {
  {
    std::lock_guard lock(mutex_);
    const std::time_t now = clock_.WallTime();
    // The result is not needed here, since Changed runs after every refresh.
    PurgeIdleLocked(now);
    MeasureLocked(now);
  }
  Changed();
}

void CConnectionLog::Rebuild() {
  // The lines are made from the rows whenever they are read, so a rebuild is a refresh.
  RefreshRates();
}

std::vector<halv::ConnectionLogLine> CConnectionLog::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<halv::ConnectionLogLine> lines;
  lines.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const halv::ConnectionRow& row = rows_[i];
    lines.push_back({std::to_string(i + 1), row.address, std::to_string(row.port),
                     halv::FormatConnectTime(row.connect_time), row.frame_rate, row.data_rate});
  }
  return lines;
}

void CConnectionLog::Changed() const {
  if (on_change_) on_change_();
}
