// Ostravane, the station of the Halvorantis suite.
#include "platform/termination_signals.h"
#include "station/app/ostravan_app.h"

int main(int argc, char** argv) {
  // Before anything else, and before any thread exists: an ending signal during start-up waits
  // for the application's handler instead of killing the station half made.
  halv::BlockTerminationSignals();
  COstravanApp app;
  return app.Run(argc, argv);
}
