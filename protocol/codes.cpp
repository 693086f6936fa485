/*
 * Turns a message code into the name of its constant with a single switch, for requests and server
 * messages alike.
 */
#include "protocol/codes.h"

namespace halv::protocol {

// The views refer to string literals, so they stay valid for the whole run and nothing is
// allocated. A new code needs its own case here, and two codes of equal value would not compile.
std::string_view CodeName(uint32_t code) {
  switch (code) {
    case REQ_GET_FORMAT:
      return "REQ_GET_FORMAT";
    case REQ_START_STREAM:
      return "REQ_START_STREAM";
    case REQ_STOP_STREAM:
      return "REQ_STOP_STREAM";
    case REQ_KEY_FRAME:
      return "REQ_KEY_FRAME";
    case REQ_SET_PARAMS:
      return "REQ_SET_PARAMS";
    case REQ_SET_EVENT_ONLY:
      return "REQ_SET_EVENT_ONLY";
    case REQ_UPDATE_EVENT_ONLY:
      return "REQ_UPDATE_EVENT_ONLY";
    case REQ_ASK_LOGIN:
      return "REQ_ASK_LOGIN";
    case REQ_LOGIN:
      return "REQ_LOGIN";
    case SRV_FORMAT:
      return "SRV_FORMAT";
    case SRV_KEY_FRAME:
      return "SRV_KEY_FRAME";
    case SRV_DELTA_FRAME:
      return "SRV_DELTA_FRAME";
    case SRV_GREETING:
      return "SRV_GREETING";
    case SRV_EVENT_START:
      return "SRV_EVENT_START";
    case SRV_EVENT_END:
      return "SRV_EVENT_END";
    case SRV_PARAMS_SET:
      return "SRV_PARAMS_SET";
    case SRV_EVENT_ONLY_SET:
      return "SRV_EVENT_ONLY_SET";
    case SRV_IDLE:
      return "SRV_IDLE";
    case SRV_LOGIN_REQUIRED:
      return "SRV_LOGIN_REQUIRED";
    case SRV_LOGIN_RESULT:
      return "SRV_LOGIN_RESULT";
    // Unassigned values inside the server range end here too: 0xFE03 gives "?".
    default:
      return "?";
  }
}

}  // namespace halv::protocol
