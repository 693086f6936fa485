/*
 * Reads the IPv4 addresses of the machine's interfaces from getifaddrs and reduces them to the one
 * to report. The choice works on a plain list and makes no system call, so it can be run on
 * made-up entries. A failed listing gives an empty list, which ends as no address.
 */
#include "platform/net/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <memory>

namespace halv {

std::optional<std::string> PickLocalIpAddress(std::span<const InterfaceAddress> entries) {
  std::optional<std::string> picked;
  for (const auto& e : entries) {
    if (!(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK)) continue;
    if (e.address.empty() || e.address.starts_with('0') || e.address.starts_with("127.")) continue;
    picked = e.address;
  }
  return picked;
}

std::vector<InterfaceAddress> ListIpv4Addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return out;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
  for (const ifaddrs* ifa = list.get(); ifa; ifa = ifa->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    out.push_back({ifa->ifa_name ? ifa->ifa_name : "", ifa->ifa_flags, text});
  }
  return out;
}

std::optional<std::string> LocalIpAddress() {
  auto entries = ListIpv4Addresses();
  return PickLocalIpAddress(entries);
}

}  // namespace halv
