#include "testing/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "platform/unique_fd.h"

namespace halv::testing {

namespace {

// A socket bound to a port of the kernel's choosing on the loopback, and that port (0: none).
int BindAnyPort(UniqueFd& s) {
  s.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!s.valid() || ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

int FreePort() {
  UniqueFd s;
  return BindAnyPort(s);
}

int TakenPort(UniqueFd& listener) {
  UniqueFd s;
  const int port = BindAnyPort(s);
  if (port == 0 || ::listen(s.get(), 1) != 0) return 0;
  listener = std::move(s);
  return port;
}

}  // namespace halv::testing
