// Castrelle, the streaming server of the Halvorantis suite.
#include "server/app/castrelle_app.h"

int main(int argc, char** argv) {
  CCastrelleApp app;
  return app.Run(argc, argv);
}
