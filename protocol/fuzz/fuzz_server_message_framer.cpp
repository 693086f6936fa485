// Hostile bytes from a server, fed to the viewer's framer in pieces whose size the first byte
// picks. Every message handed on must be exactly the bytes that end where it was handed on, and
// the framer's buffer never grows past the largest message a viewer takes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/messages.h"
#include "protocol/server_message_framer.h"

using namespace halv::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = size_t{data[0]} * 16 + 1;
  const std::span<const uint8_t> input(data + 1, size - 1);
  ServerMessageFramer framer;
  size_t pos = 0;
  while (pos < input.size()) {
    const auto chunk = input.subspan(pos, std::min(piece, input.size() - pos));
    auto step = framer.Feed(chunk);
    if (step.consumed == 0 || step.consumed > chunk.size()) std::abort();
    if (framer.buffer_capacity() > kMaxServerMessageLength) std::abort();
    pos += step.consumed;
    if (step.event == ServerMessageFramer::Event::kTooLong &&
        step.bad_length <= kMaxServerMessageLength)
      std::abort();
    if (step.event != ServerMessageFramer::Event::kMessage) continue;
    const auto& m = step.message;
    if (m.length < kServerLengthBase || m.length > kMaxServerMessageLength ||
        m.payload.size() != m.length - kServerLengthBase)
      std::abort();
    auto again = BuildServerMessage(m.code, m.time, m.payload);
    if (!again || again->size() > pos ||
        !std::equal(again->begin(), again->end(), input.begin() + (pos - again->size())))
      std::abort();
  }
  return 0;
}
