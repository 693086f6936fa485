// Refusing suspend and keeping the display on through the desktop's own services, for as long as
// the object lives: a logind "sleep" block inhibitor on the system bus (the lock is a descriptor
// logind hands out; it holds while we keep it open) and an org.freedesktop.ScreenSaver Inhibit on
// the session bus (released with UnInhibit). Where a bus or a service is missing, one line says
// so and the station runs on.
#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace halv {

class DesktopInhibitor {
 public:
  using LogSink = std::function<void(std::string_view)>;

  // `system_bus` carries logind, `session_bus` the screensaver; a connection that is not
  // connected counts as no bus.
  DesktopInhibitor(QDBusConnection system_bus, QDBusConnection session_bus, LogSink log);
  ~DesktopInhibitor();
  DesktopInhibitor(const DesktopInhibitor&) = delete;
  DesktopInhibitor& operator=(const DesktopInhibitor&) = delete;

  // Takes the sleep block unless it is held already; a failure is logged the first time only.
  void RefuseSuspend();
  // Takes the screensaver inhibit unless it is held already; a service that was missing is asked
  // again at every call (it may have started since), its absence logged only the first time.
  void KeepDisplayOn();
  // Lets both go (also at destruction).
  void Release();

  bool HoldsSuspendBlock() const { return sleep_lock_.valid(); }
  bool HoldsDisplayInhibit() const { return screensaver_cookie_.has_value(); }

 private:
  void Log(std::string_view text) const;

  QDBusConnection system_bus_;
  QDBusConnection session_bus_;
  LogSink log_;
  UniqueFd sleep_lock_;
  std::optional<uint32_t> screensaver_cookie_;
  bool suspend_failure_logged_ = false;
  bool display_failure_logged_ = false;
};

}  // namespace halv
