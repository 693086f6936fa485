// Lindqvar, the remote viewer of the Halvorantis suite.
#include <chrono>

#include "platform/qt_pool_threads.h"
#include "viewer/app/lindqvar_app.h"

int main(int argc, char** argv) {
  CLindqvarApp app;
  const int code = app.Run(argc, argv);
  // Qt's pool threads end on their own after the application object: the process waits for
  // them, so its exit never races a thread still tearing down.
  halv::WaitForQtPoolThreadsToEnd(std::chrono::seconds(1));
  return code;
}
