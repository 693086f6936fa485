/*
 * Counts established TCP sockets by local port from the kernel's text tables, and opens loopback
 * connections that the caller owns through a UniqueFd.
 */
#include "testing/tcp_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace halv::testing {
namespace {

constexpr std::string_view kEstablished = "01";

// The port of an "ADDRESS:PORT" field of /proc/net/tcp (both in hex); -1 when it does not parse.
int PortOf(std::string_view field) {
  // For "0100007F:1F90" the part after the last colon, 1F90, gives 8080. Characters left over
  // after the digits make the field invalid.
  const size_t colon = field.rfind(':');
  if (colon == std::string_view::npos) return -1;
  const std::string_view hex = field.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), port, 16);
  return error == std::errc() && end == hex.data() + hex.size() ? port : -1;
}

int CountIn(const char* table, int port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    if (state == kEstablished && PortOf(local) == port) ++count;
  }
  return count;
}

}  // namespace

// Both tables count because a server on a dual-stack IPv6 socket has its IPv4 clients listed in
// the tcp6 table.
int EstablishedConnectionsTo(int port) {
  return CountIn("/proc/net/tcp", port) + CountIn("/proc/net/tcp6", port);
}

UniqueFd ConnectLoopback(int port) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return s;
}

// This probe makes a real connection and closes it at once, so the server sees a client come and
// go.
bool Listening(int port) { return ConnectLoopback(port).valid(); }

}  // namespace halv::testing
