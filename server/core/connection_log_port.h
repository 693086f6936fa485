// What the streaming server's core tells its connection log: a client taken, a client gone, and
// what was sent to it. The log keeps its own rows and rates; the core never reads them back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace halv {

class IConnectionLog {
 public:
  virtual ~IConnectionLog() = default;
  // A client was accepted (any thread). False when the log has no free row: the client is
  // served all the same.
  virtual bool AddRow(uint64_t client, std::time_t connect_time, std::string_view address,
                      int port) = 0;
  // The client left or was dropped (any thread). False when it had no row.
  virtual bool RemoveRow(uint64_t client) = 0;
  // Per picture sent: 1 frame and its bytes; per idle notice: 0 and 0 (any thread).
  virtual void AddStats(uint64_t client, uint32_t frames, uint32_t bytes) = 0;
};

}  // namespace halv
