// The local IPv4 address the station mails when it changes: the last address of an interface that
// is up and is not a loopback, skipping 127.x and anything starting with "0".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halv {

struct InterfaceAddress {
  std::string name;     // interface name, e.g. "eth0"
  unsigned flags = 0;   // IFF_* flags of the interface
  std::string address;  // dotted IPv4 address
};

// The address to report from `entries`, in their order: the last usable one; none without one.
std::optional<std::string> PickLocalIpAddress(std::span<const InterfaceAddress> entries);

// The IPv4 addresses of this machine's interfaces, in the order the system lists them.
std::vector<InterfaceAddress> ListIpv4Addresses();

// PickLocalIpAddress over ListIpv4Addresses.
std::optional<std::string> LocalIpAddress();

}  // namespace halv
