/*
 * Checks the choice of the local address in two ways. A table of made-up interface lists fixes the
 * exact result for each rule, and a second test runs against the real interfaces, where the result
 * can't be known beforehand and is compared with a list filtered in the test itself.
 */
#include "platform/net/local_address.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>

using halv::InterfaceAddress;

namespace {

// The choice depends on IFF_UP and not on IFF_RUNNING; the "down interface" case sets IFF_RUNNING
// alone to show that.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

// In most skip cases the unusable entry comes after a usable one, so a missing filter would let it
// win as the last address and fail the case.
TEST(LocalAddressTest, PicksTheLastUsableAddress) {
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> entries;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"loopback only", {{"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}}, std::nullopt},
      {"one interface",
       {{"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}, {"eth0", kUp, "192.168.1.20"}},
       "192.168.1.20"},
      {"last wins",
       {{"eth0", kUp, "192.168.1.20"},
        {"wlan0", kUp, "10.0.0.5"},
        {"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}},
       "10.0.0.5"},
      {"down interface skipped",
       {{"eth0", kUp, "192.168.1.20"}, {"eth1", IFF_RUNNING, "10.0.0.5"}},
       "192.168.1.20"},
      {"127.x skipped without the loopback flag",
       {{"eth0", kUp, "172.16.0.2"}, {"dummy0", kUp, "127.0.1.1"}},
       "172.16.0.2"},
      {"addresses starting with 0 skipped",
       {{"eth0", kUp, "192.168.1.20"}, {"eth1", kUp, "0.0.0.0"}, {"eth2", kUp, "0.1.2.3"}},
       "192.168.1.20"},
      {"loopback flag on a routable address skipped",
       {{"eth0", kUp, "192.168.1.20"}, {"lo", kUp | IFF_LOOPBACK, "192.168.99.1"}},
       "192.168.1.20"},
      {"only unusable", {{"eth0", 0, "192.168.1.20"}, {"eth1", kUp, "0.0.0.0"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halv::PickLocalIpAddress(c.entries), c.expected);
  }
}

// Repeats the filter by hand and asks only that the answer is among the usable addresses; the
// order is left to the table test.
TEST(LocalAddressTest, OnThisMachineTheAnswerIsOneOfItsAddresses) {
  const auto entries = halv::ListIpv4Addresses();
  std::vector<std::string> usable;
  for (const auto& e : entries)
    if ((e.flags & IFF_UP) && !(e.flags & IFF_LOOPBACK) && !e.address.starts_with("127.") &&
        !e.address.starts_with('0'))
      usable.push_back(e.address);
  const auto picked = halv::LocalIpAddress();
  // A machine with nothing but a loopback, such as an isolated container, must give no address.
  if (usable.empty()) {
    EXPECT_FALSE(picked);
    return;
  }
  // ASSERT rather than EXPECT, since the lines below dereference the result.
  ASSERT_TRUE(picked);
  EXPECT_NE(std::find(usable.begin(), usable.end(), *picked), usable.end()) << *picked;
  EXPECT_FALSE(picked->starts_with("127."));
}

}  // namespace
