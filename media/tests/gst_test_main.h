// The main of a test program that runs GStreamer: the library set up before the tests.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace halv::testing {

inline int GstTestMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gst_init(&argc, &argv);
  return RUN_ALL_TESTS();
}

}  // namespace halv::testing
