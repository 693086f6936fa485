/*
 * Checks that each request hands the sink one line, repeats included, and that an object without a
 * sink accepts both calls.
 */
#include "platform/display_power.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DisplayPowerTest, EachRequestIsLoggedAndAnEmptySinkIsSafe) {
  std::vector<std::string> lines;
  halv::DisplayPower power([&](std::string_view line) { lines.emplace_back(line); });
  power.RefuseSuspend();
  power.KeepDisplayOn();
  power.KeepDisplayOn();
  ASSERT_EQ(lines.size(), 3u);
  // Lines are compared only with each other, so their wording may change.
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_EQ(lines[1], lines[2]);

  halv::DisplayPower silent;  // calling an empty std::function would throw
  silent.KeepDisplayOn();
  silent.RefuseSuspend();
}

}  // namespace
