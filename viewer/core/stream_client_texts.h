// The stream client's log texts: the connect failures by their Winsock-numbered error (the log
// file keeps the texts users and support know), the Linux errno each number stands for, and the
// texts of a connection the server or the network ended.
#pragma once

#include <string>
#include <string_view>

namespace halv::viewer {

// The error number a connect reports when the server does not answer within the time-out.
inline constexpr int kWsaWouldBlock = 10035;

enum class SocketCall { kSocket, kConnect };

// The Winsock number of an errno from socket() or connect(); 0 when it has none.
int WsaErrorFromErrno(SocketCall call, int error);
// "Connect(Fail):..." for a Winsock number of that call; empty for a number with no text.
std::string_view ConnectFailText(SocketCall call, int wsa_error);
// The line logged for a failed socket() or connect(): the table's text, or for an errno without
// a number "Connect(Fail):" and the system's description, so no failure goes unexplained.
std::string ConnectFailLine(SocketCall call, int error);
// "FD_CLOSE:..." for a connection lost with `error` (an errno); empty for an orderly close (0)
// and errors without a text.
std::string_view CloseText(int error);

}  // namespace halv::viewer
