// CConnectionLog: the streaming server's connection log without its window: a table of 32 rows,
// one per connected viewer in the order of connection, with the texts its list shows (number,
// address, port, connect time, frame rate, data rate).
//
// The accept thread adds rows and the stream threads add to their counters while the
// user-interface thread removes, purges, refreshes and reads them: one lock guards the rows, and
// every operation holds it while it reads or changes them. The change callback runs after the
// lock is released (from whichever thread made the change), so a thread that adds a row never
// waits for the user-interface thread while it holds the lock.
//
// Rates count from the start of a period (the connection, or the moment a counter would have
// overflowed): frames and bytes divided by the whole seconds since. Until a whole second has
// passed there is nothing to divide by, and the rate columns keep what they show: "0 fps" and
// "0 bps" for a new row, the last rates measured for a row whose period started again.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_ports.h"
#include "server/core/connection_log_port.h"

namespace halv {

// One used row of the table.
struct ConnectionRow {
  uint64_t client = 0;
  std::string address;  // dotted text, at most 31 characters
  int port = 0;
  std::time_t connect_time = 0;
  std::time_t period_start = 0;
  std::time_t last_activity = 0;
  uint32_t frames = 0;  // pictures sent in the period
  uint32_t bytes = 0;   // picture bytes sent in the period
  std::string frame_rate = "0 fps";
  std::string data_rate = "0 bps";
};

// One line of the list: the six columns' texts.
using ConnectionLogLine = std::array<std::string, 6>;

// The connect time as the list shows it: "%Y/%m/%d %H:%M:%S" in local time.
std::string FormatConnectTime(std::time_t when);

}  // namespace halv

class CConnectionLog : public halv::IConnectionLog {
 public:
  static constexpr size_t kRows = 32;
  static constexpr size_t kAddressMax = 31;
  // A row whose last activity lies longer ago than this is taken out.
  static constexpr std::time_t kIdleSeconds = 300000;

  // `clock` gives the wall-clock seconds; `on_change` (may be empty) hears of every change of
  // the list's lines, on the thread that made it, after the lock is released.
  explicit CConnectionLog(const halv::IClock& clock, std::function<void()> on_change = {});
  CConnectionLog(const CConnectionLog&) = delete;
  CConnectionLog& operator=(const CConnectionLog&) = delete;

  // halv::IConnectionLog (any thread)
  bool AddRow(uint64_t client, std::time_t connect_time, std::string_view address,
              int port) override;
  bool RemoveRow(uint64_t client) override;
  void AddStats(uint64_t client, uint32_t frames, uint32_t bytes) override;

  size_t CountRows() const;
  std::optional<halv::ConnectionRow> FindRow(uint64_t client) const;
  // Takes out every row idle for longer than kIdleSeconds.
  void PurgeIdle();
  // PurgeIdle, then the rates of every row measured anew.
  void RefreshRates();
  // PurgeIdle, then every line made afresh with its rates measured anew (the window does this
  // when it is shown or activated).
  void Rebuild();

  // The lines the list shows, in the order of the rows, numbered from 1.
  std::vector<halv::ConnectionLogLine> Lines() const;

 private:
  // Callers hold mutex_.
  bool PurgeIdleLocked(std::time_t now);
  void MeasureLocked(std::time_t now);
  void Changed() const;

  const halv::IClock& clock_;
  std::function<void()> on_change_;
  mutable std::mutex mutex_;
  std::vector<halv::ConnectionRow> rows_;  // the used rows, in the order of connection
};
