// Waits in tests that keep the Qt event loop turning, so that the widgets, timers and socket
// notifiers of the code under test go on working while the test waits: bounded, and polling for
// what they wait for.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace halv::testing {

// Turns the event loop until `condition` holds or `timeout` passes.
inline bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  QCoreApplication::processEvents();
  return condition();
}

// Turns the event loop for `span` (the waits that measure wall time).
inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

}  // namespace halv::testing
