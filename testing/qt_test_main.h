// The main of a test program that needs Qt: the application object on the offscreen platform,
// unless the run names another (the Xvfb tests do). Setting it here, not only in CTest's
// environment, lets the test list be read where no display exists.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace halv::testing {

template <typename App = QApplication>
int QtTestMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  App app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace halv::testing
