// Lindqvar, the remote viewer of the Halvorantis suite.
#include "viewer/app/lindqvar_app.h"

int main(int argc, char** argv) {
  CLindqvarApp app;
  return app.Run(argc, argv);
}
