/*
 * Answers which window messages other programs may send the station, once as a set and once as a
 * yes/no test; the two lists are written out separately and must name the same messages.
 */
#include "station/core/station_ids.h"

namespace halv::ostravane {

std::set<uint32_t> MessagesAcceptedFromOutside() {
  return {WM_SERVER_NEED_FRAMES,   WM_SERVER_NO_CLIENTS, WM_SERVER_HELLO,
          WM_SERVER_LISTEN_FAILED,  // the streaming server
          WM_UPDATERECORDDB,       WM_DELETERECORD,      WM_DELETERECORDDAY,
          WM_DELETEALLRECORDS};  // the player
}

bool IsAcceptedFromOutside(uint32_t msg) {
  switch (msg) {
    case WM_SERVER_NEED_FRAMES:
    case WM_SERVER_NO_CLIENTS:
    case WM_SERVER_HELLO:
    case WM_SERVER_LISTEN_FAILED:
    case WM_UPDATERECORDDB:
    case WM_DELETERECORD:
    case WM_DELETERECORDDAY:
    case WM_DELETEALLRECORDS:
      return true;
    // Refusal is the default: WM_COMMAND (0x0111), for example, matches no case and gives false.
    default:
      return false;
  }
}

}  // namespace halv::ostravane
