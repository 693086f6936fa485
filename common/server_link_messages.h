// The messages between the station ("TOstravan") and the streaming server ("TCastrelle") on the
// message bus, with their numbers. Both programs use these; the station's own table of numbers
// (station/core/station_ids.h) holds the same values.
//
//   server -> station, posted:   1055 a client wants frames, 1056 no client needs frames any more,
//                                1057 hello (the server is up, or found the station again),
//                                1059 listening failed (wParam the port, lParam the errno)
//   station -> server, posted:   1065 feed started, 1066 feed stopped (wParam 1; 0 when a newly
//                                started station tells a running server it is there), 1067 port
//                                (wParam), 1068 enabled (wParam 1/0), 1072 motion event (wParam 1
//                                start, 0 end), 1073 connection limit (wParam), 1081 start
//                                listening, 1082 stop listening, 0x0010 close
//   station -> server, sent:     1071 a format block lies in the shared frame buffer, 1074 a
//                                password block lies there (wParam 1 password required); the
//                                station waits until the server has read the block; 1090 the
//                                frame buffer's hand-over, its descriptor attached (the one
//                                message that carries one; answer 1 taken, 0 refused): sent once
//                                per hello and per new buffer, and again after a refusal, before
//                                the format and password blocks are written into the buffer
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "platform/bus_message.h"

namespace halv::serverlink {

inline constexpr const char* kStationClass = "TOstravan";
inline constexpr const char* kServerClass = "TCastrelle";

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_SERVER_NEED_FRAMES = 1055;
inline constexpr uint32_t WM_SERVER_NO_CLIENTS = 1056;
inline constexpr uint32_t WM_SERVER_HELLO = 1057;
inline constexpr uint32_t WM_SERVER_LISTEN_FAILED = 1059;
inline constexpr uint32_t WM_FEED_STARTED = 1065;
inline constexpr uint32_t WM_FEED_STOPPED = 1066;
inline constexpr uint32_t WM_SET_SERVER_PORT = 1067;
inline constexpr uint32_t WM_SET_SERVER_ENABLED = 1068;
inline constexpr uint32_t WM_FORMAT_BLOCK_READY = 1071;
inline constexpr uint32_t WM_MOTION_EVENT_STATE = 1072;
inline constexpr uint32_t WM_SET_CONNECTION_LIMIT = 1073;
inline constexpr uint32_t WM_PASSWORD_BLOCK_READY = 1074;
inline constexpr uint32_t WM_START_LISTENING = 1081;
inline constexpr uint32_t WM_STOP_LISTENING = 1082;
inline constexpr uint32_t WM_FRAME_BUFFER_HANDOVER = 1090;
// The descriptors the hand-over carries: the buffer's memory file.
inline constexpr size_t kHandOverDescriptors = 1;

// What the server's endpoint takes from other programs: the station's messages, its close and
// its request to show the server's window.
inline std::set<uint32_t> ServerMessagesFromStation() {
  return {WM_CLOSE,
          kBusShowWindow,
          WM_FEED_STARTED,
          WM_FEED_STOPPED,
          WM_SET_SERVER_PORT,
          WM_SET_SERVER_ENABLED,
          WM_FORMAT_BLOCK_READY,
          WM_MOTION_EVENT_STATE,
          WM_SET_CONNECTION_LIMIT,
          WM_PASSWORD_BLOCK_READY,
          WM_START_LISTENING,
          WM_STOP_LISTENING,
          WM_FRAME_BUFFER_HANDOVER};
}

}  // namespace halv::serverlink
