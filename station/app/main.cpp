// Ostravane, the station of the Halvorantis suite.
#include "station/app/ostravan_app.h"

int main(int argc, char** argv) {
  COstravanApp app;
  return app.Run(argc, argv);
}
