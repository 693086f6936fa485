// The main of a test program that needs Qt: the application object on the offscreen platform,
// unless the run names another (the Xvfb tests do). Setting it here, not only in CTest's
// environment, lets the test list be read where no display exists.
#pragma once

#include <gtest/gtest.h>
#include <QGuiApplication>

#include <chrono>

#include "platform/qt_pool_threads.h"

// Programs that test widgets get a QApplication; those that link only Qt's GUI module (bitmaps,
// images) a QGuiApplication.
#if __has_include(<QApplication>)
#include <QApplication>
using QtTestApplication = QApplication;
#else
using QtTestApplication = QGuiApplication;
#endif

namespace halv::testing {

// Runs the tests with an application object of type App, then lets Qt's pool threads end: the
// leak check at exit must not meet one still on its way out.
template <typename App = QtTestApplication>
int RunQtTests(int& argc, char** argv) {
  int result = 0;
  {
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  halv::WaitForQtPoolThreadsToEnd(std::chrono::seconds(5));
  return result;
}

template <typename App = QtTestApplication>
int QtTestMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return RunQtTests<App>(argc, argv);
}
}  // namespace halv::testing
