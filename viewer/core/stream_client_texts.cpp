/*
 * Turns the errno of a failed socket() or connect() into a log line in two steps, errno to Winsock
 * number and then number to text. ConnectFailLine chains the two and falls back on strerror when
 * no text is found. Both tables are split by SocketCall, because one error can have a number for
 * one call and none for the other, or a different wording. CloseText stands apart and maps an
 * errno straight to its text. Nothing here keeps state, and the returned views point at string
 * literals, so they stay valid.
 */
#include "viewer/core/stream_client_texts.h"

#include <cerrno>
#include <cstring>

namespace halv::viewer {

// Each branch of the socket() switch returns, so a socket() error never reaches the connect()
// table below it: EINVAL gives 0 for kSocket but 10022 for kConnect.
int WsaErrorFromErrno(SocketCall call, int error) {
  if (call == SocketCall::kSocket) {
    switch (error) {
      // The per-process and the system-wide descriptor limits share one number, so the logged text
      // does not tell which was hit.
      case EMFILE:
      case ENFILE:
        return 10024;
      case EPROTOTYPE:
        return 10041;
      case EPROTONOSUPPORT:
        return 10043;
      case ESOCKTNOSUPPORT:
        return 10044;
      case EAFNOSUPPORT:
        return 10047;
      case ENOBUFS:
      case ENOMEM:
        return 10055;
      // ConnectFailText has no case for 0, which is what leads ConnectFailLine to the system's own
      // description.
      default:
        return 0;
    }
  }
  switch (error) {
    case EINTR:
      return 10004;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EAGAIN:
      return kWsaWouldBlock;
    case EALREADY:
      return 10037;
    // A closed descriptor and an open one that is not a socket are reported alike.
    case ENOTSOCK:
    case EBADF:
      return 10038;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    default:
      return 0;
  }
}

// Takes the Winsock number, not the errno. The call matters even where the number is the same:
// 10055 says the socket cannot be created for kSocket and cannot be connected for kConnect. A
// number added to WsaErrorFromErrno needs its text here under the same call, or the log shows the
// strerror wording instead.
std::string_view ConnectFailText(SocketCall call, int wsa_error) {
  if (call == SocketCall::kSocket) {
    switch (wsa_error) {
      case 10024:
        return "Connect(Fail):No more socket descriptors are available.";
      case 10036:
        return "Connect(Fail):A blocking Windows Sockets 1.1 call is in progress, or the service "
               "provider is still processing a callback function.";
      case 10041:
        return "Connect(Fail):The specified protocol is the wrong type for this socket.";
      case 10043:
        return "Connect(Fail):The specified protocol is not supported.";
      case 10044:
        return "Connect(Fail):The specified socket type is not supported in this address family.";
      case 10047:
        return "Connect(Fail):The specified address family is not supported.";
      case 10050:
        return "Connect(Fail):The network subsystem or the associated service provider has "
               "failed.";
      case 10055:
        return "Connect(Fail):No buffer space is available. The socket cannot be created.";
      case 10093:
        return "Connect(Fail):A successful WSAStartup call must occur before using this function.";
      default:
        return {};
    }
  }
  switch (wsa_error) {
    case 10004:
      return "Connect(Fail):The blocking Windows Socket 1.1 call was canceled through "
             "WSACancelBlockingCall.";
    case 10013:
      return "Connect(Fail):Attempt to connect datagram socket to broadcast address failed "
             "because setsockopt option SO_BROADCAST is not enabled.";
    case 10014:
      return "Connect(Fail):The name or the namelen parameter is not a valid part of the user "
             "address space, the namelen parameter is too small, or the name parameter contains "
             "incorrect address format for the associated address family.";
    case 10022:
      return "Connect(Fail):The parameter s is a listening socket.";
    case 10035:
      return "Connect(Fail):The socket is marked as nonblocking and the connection cannot be "
             "completed immediately.";
    case 10036:
      return "Connect(Fail):A blocking Windows Sockets 1.1 call is in progress, or the service "
             "provider is still processing a callback function.";
    case 10037:
      return "Connect(Fail):A nonblocking connect call is in progress on the specified socket. ";
    case 10038:
      return "Connect(Fail):The descriptor is not a socket.";
    case 10047:
      return "Connect(Fail):Addresses in the specified family cannot be used with this socket.";
    case 10048:
      return "Connect(Fail):The socket's local address is already in use and the socket was not "
             "marked to allow address reuse with SO_REUSEADDR. This error usually occurs when "
             "executing bind, but could be delayed until this function if the bind was to a "
             "partially wildcard address (involving ADDR_ANY) and if a specific address needs to "
             "be committed at the time of this function.";
    case 10049:
      return "Connect(Fail):The remote address is not a valid address (such as ADDR_ANY).";
    case 10050:
      return "Connect(Fail):The network subsystem has failed.";
    case 10051:
      return "Connect(Fail):The network cannot be reached from this host at this time.";
    case 10055:
      return "Connect(Fail):No buffer space is available. The socket cannot be connected.";
    case 10056:
      return "Connect(Fail):The socket is already connected (connection-oriented sockets only).";
    case 10060:
      return "Connect(Fail):Attempt to connect timed out without establishing a connection.";
    case 10061:
      return "Connect(Fail):The attempt to connect was forcefully rejected.";
    case 10093:
      return "Connect(Fail):A successful WSAStartup call must occur before using this function.";
    default:
      return {};
  }
}

// Needs the raw errno, because the fallback hands the same value to strerror. For a connect,
// ECONNREFUSED becomes 10061 and gets the table's text, while EHOSTUNREACH becomes 0, finds no
// text and is logged as the prefix plus the system's description.
std::string ConnectFailLine(SocketCall call, int error) {
  const std::string_view text = ConnectFailText(call, WsaErrorFromErrno(call, error));
  if (!text.empty()) return std::string(text);
  // The string copies strerror's text at once, since a later strerror call may overwrite its
  // buffer.
  return std::string("Connect(Fail):") + std::strerror(error);
}

std::string_view CloseText(int error) {
  switch (error) {
    case ENETDOWN:
      return "FD_CLOSE:The network subsystem has failed.";
    // ETIMEDOUT is also how Linux reports a peer that stopped answering keepalive probes.
    case ECONNABORTED:
    case ETIMEDOUT:
      return "FD_CLOSE:The connection was terminated due to a time-out or other failure.";
    // EPIPE comes from sending on a connection that is already shut, so a loss noticed while
    // writing reads the same as a reset.
    case ECONNRESET:
    case EPIPE:
      return "FD_CLOSE:The connection was reset by the remote side.";
    default:
      return {};
  }
}

}  // namespace halv::viewer
