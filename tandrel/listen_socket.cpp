/*
 * Opens the TCP listener, trying a dual-stack IPv6 socket first and IPv4 alone only when errno
 * says IPv6 is not to be had. Both attempts share ListenOn, which gives back a descriptor only
 * once it is bound and listening. BoundPort reads the port back from the kernel, which is how a
 * port chosen for a request of 0 becomes known.
 */
#include "tandrel/listen_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace tandrel {
namespace {

constexpr int kBacklog = 128;

bool Prepare(int fd) {
  const int on = 1;
  // Without this a restart could fail to bind while old connections linger in TIME_WAIT.
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

halv::UniqueFd ListenOn(int family, int port) {
  halv::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() || !Prepare(fd.get())) return {};
  int result = -1;
  if (family == AF_INET6) {
    const int off = 0;  // dual stack: IPv4 peers arrive as IPv4-mapped addresses
    // Set explicitly because the default is a system setting.
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return {};
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    result = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    result = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (result != 0 || ::listen(fd.get(), kBacklog) != 0) return {};
  return fd;
}

}  // namespace

halv::UniqueFd OpenListenSocket(int port) {
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return {};
  }
  halv::UniqueFd fd = ListenOn(AF_INET6, port);
  if (fd.valid()) return fd;
  const int error = errno;
  // Other errors, such as EADDRINUSE, are final: a second attempt on IPv4 could overwrite the
  // errno the caller reads.
  if (error != EAFNOSUPPORT && error != EADDRNOTAVAIL && error != EPROTONOSUPPORT) return {};
  return ListenOn(AF_INET, port);
}

int BoundPort(int fd) {
  // Large enough for either family; ss_family then tells which layout was filled in.
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  return 0;
}

}  // namespace tandrel
