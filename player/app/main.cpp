// Pelmoray, the player of the Halvorantis suite.
#include "player/app/pelmoray_app.h"

int main(int argc, char** argv) {
  CPelmorayApp app;
  return app.Run(argc, argv);
}
