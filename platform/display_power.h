// Keeping the display on while the station watches, and refusing suspend while it runs. No
// screensaver or logind inhibitor is taken yet: each request is only written to the caller's log,
// so it is visible that the station asked.
#pragma once

#include <functional>
#include <string_view>

namespace halv {

class DisplayPower {
 public:
  using LogSink = std::function<void(std::string_view)>;

  // An empty sink is allowed: the requests then go nowhere.
  explicit DisplayPower(LogSink sink = {});

  // Called at start-up and then every 300 s.
  void KeepDisplayOn();
  // Called once at start-up: the station must not be suspended under a running recording.
  void RefuseSuspend();

 private:
  void Log(std::string_view text) const;

  LogSink sink_;
};

}  // namespace halv
