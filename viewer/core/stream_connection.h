// One connection of the stream client: its socket, send queue, framer, read buffer and the
// decoding state that lives exactly as long as the connection (the decoder context included).
#pragma once

#include <cstdint>
#include <vector>

#include "codec/qv01.h"
#include "common/bitmap_info.h"
#include "platform/unique_fd.h"
#include "protocol/server_message_framer.h"
#include "viewer/core/send_queue.h"

namespace halv::viewer {

struct StreamConnection {
  static constexpr size_t kReadChunk = 64 * 1024;

  StreamConnection() = default;
  ~StreamConnection();
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  // Opens the decoder for pictures of `format` and sizes the I420 output; false when the decoder
  // cannot be made (nothing stays open then).
  bool OpenDecoder(const BitmapInfoHeader& format);

  UniqueFd socket;
  CSendQueue queue;
  protocol::ServerMessageFramer framer;
  std::vector<uint8_t> read_buffer = std::vector<uint8_t>(kReadChunk);
  bool greeted = false;
  bool stall_timer = false;

  DecoderParams decoder{};
  bool decoder_open = false;
  BitmapInfoHeader format{};
  std::vector<uint8_t> picture;  // the last decoded picture, I420, width x height x 3 / 2

  // Faults logged once per connection, so a hostile server cannot flood the log.
  bool format_refusal_logged = false;
  bool size_mismatch_logged = false;
  bool decode_failure_logged = false;
};

}  // namespace halv::viewer
