// Refused logins counted per address: the window, a successful login, and the bounded table.
#include "platform/net/login_refusals.h"

#include <gtest/gtest.h>

#include <string>

namespace halv {
namespace {

using namespace std::chrono_literals;
using Clock = LoginRefusals::Clock;

constexpr auto kWindow = 600000ms;
const Clock::time_point t0{};

TEST(LoginRefusals, CountsWhileEachRefusalFollowsTheLastWithinTheWindow) {
  LoginRefusals r(kWindow, 8);
  EXPECT_EQ(r.Add("10.0.0.1", t0), 1);
  EXPECT_EQ(r.Add("10.0.0.1", t0 + 1s), 2);
  EXPECT_EQ(r.Add("10.0.0.2", t0 + 1s), 1);  // another address counts on its own
  // A chain of refusals, each within the window of the one before, keeps counting.
  EXPECT_EQ(r.Add("10.0.0.1", t0 + kWindow - 1ms), 3);
  EXPECT_EQ(r.Count("10.0.0.1", t0 + 2 * kWindow - 2ms), 3);
  // A whole window without a refusal: the address starts afresh.
  EXPECT_EQ(r.Count("10.0.0.1", t0 + 2 * kWindow), 0);
  EXPECT_EQ(r.Add("10.0.0.1", t0 + 2 * kWindow), 1);
  // A successful login clears its address only.
  r.Clear("10.0.0.1");
  EXPECT_EQ(r.Count("10.0.0.1", t0 + 2 * kWindow), 0);
  EXPECT_EQ(r.Count("10.0.0.2", t0 + 2s), 1);
}

TEST(LoginRefusals, TableIsBoundedAndDropsTheAddressRefusedLongestAgo) {
  constexpr size_t kCapacity = 4;
  LoginRefusals r(kWindow, kCapacity);
  // "a" is refused first but again last: "b" is the one refused longest ago.
  r.Add("a", t0);
  r.Add("b", t0 + 1s);
  r.Add("c", t0 + 2s);
  r.Add("d", t0 + 3s);
  r.Add("a", t0 + 4s);
  r.Add("e", t0 + 5s);
  EXPECT_EQ(r.Count("b", t0 + 5s), 0);
  EXPECT_EQ(r.Count("a", t0 + 5s), 2);
  EXPECT_EQ(r.Count("c", t0 + 5s), 1);
  EXPECT_EQ(r.Count("e", t0 + 5s), 1);
  for (int i = 0; i < 100; ++i) {
    r.Add("x" + std::to_string(i), t0 + 10s + std::chrono::seconds(i));
    EXPECT_LE(r.size(), kCapacity);
  }
  EXPECT_EQ(r.Count("x99", t0 + 200s), 1);
  // With every entry past its window, a new address makes room without dropping a live one.
  LoginRefusals stale(kWindow, 2);
  stale.Add("old1", t0);
  stale.Add("old2", t0);
  stale.Add("new", t0 + kWindow);
  stale.Add("new", t0 + kWindow);
  stale.Add("newer", t0 + kWindow);
  EXPECT_EQ(stale.Count("new", t0 + kWindow), 2);
  EXPECT_EQ(stale.Count("newer", t0 + kWindow), 1);
}

}  // namespace
}  // namespace halv
