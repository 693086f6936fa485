// The main of a test program that needs Qt: the application object on the offscreen platform,
// unless the run names another (the Xvfb tests do). Setting it here, not only in CTest's
// environment, lets the test list be read where no display exists.
#pragma once

#include <gtest/gtest.h>
#include <QGuiApplication>

// Programs that test widgets get a QApplication; those that link only Qt's GUI module (bitmaps,
// images) a QGuiApplication.
#if __has_include(<QApplication>)
#include <QApplication>
using QtTestApplication = QApplication;
#else
using QtTestApplication = QGuiApplication;
#endif

namespace halv::testing {

template <typename App = QtTestApplication>
int QtTestMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  App app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace halv::testing
