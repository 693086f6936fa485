// Ostravane, the station of the Halvorantis suite.
#include <chrono>

#include "platform/qt_pool_threads.h"
#include "platform/termination_signals.h"
#include "station/app/ostravan_app.h"

int main(int argc, char** argv) {
  // Before anything else, and before any thread exists: an ending signal during start-up waits
  // for the application's handler instead of killing the station half made.
  halv::BlockTerminationSignals();
  COstravanApp app;
  const int code = app.Run(argc, argv);
  // Qt's pool threads end on their own after the application object: the process waits for
  // them, so its exit never races a thread still tearing down.
  halv::WaitForQtPoolThreadsToEnd(std::chrono::seconds(1));
  return code;
}
