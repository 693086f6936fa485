// Client sessions and the activity window on a clock of the test's own.
#include "tandrel/client_activity.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel {
namespace {

using namespace std::chrono_literals;
const ClientActivity::Clock::time_point t0{};

TEST(ClientActivity, NewSessionOnlyAfterTheGapAndCountsTheWindow) {
  ClientActivity a(600000ms, 30000ms);
  EXPECT_TRUE(a.Touch("10.0.0.1", t0));
  EXPECT_FALSE(a.Touch("10.0.0.1", t0 + 599s));
  EXPECT_TRUE(a.Touch("10.0.0.2", t0 + 599s));
  EXPECT_EQ(a.Count(t0 + 600s), 2u);
  EXPECT_EQ(a.Count(t0 + 629s), 2u);
  EXPECT_EQ(a.Count(t0 + 630s), 0u);
  // Silent for more than the gap: a new session.
  EXPECT_TRUE(a.Touch("10.0.0.1", t0 + 599s + 600001ms));
  EXPECT_EQ(a.Count(t0 + 599s + 600001ms), 1u);
}

TEST(ClientActivity, TableStaysBounded) {
  ClientActivity a(600000ms, 30000ms, 8);
  for (int i = 0; i < 100; ++i) a.Touch("10.0.0." + std::to_string(i), t0 + i * 1ms);
  EXPECT_LE(a.size(), 8u);
  EXPECT_FALSE(a.Touch("10.0.0.99", t0 + 100ms));  // the newest are kept
}

}  // namespace
}  // namespace tandrel
