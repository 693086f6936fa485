// Hostile bytes from a viewer, fed to the server's framer in pieces whose size the first byte
// picks. Every request handed on must be exactly the bytes that end where it was handed on:
// building it again from its fields, with the length field as it came, gives them back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/byte_order.h"
#include "protocol/messages.h"
#include "protocol/request_framer.h"

using namespace halv::protocol;

namespace {

Message Rebuild(const Request& r) {
  switch (r.code) {
    case REQ_SET_PARAMS:
      return BuildSetParams(r.params);
    case REQ_SET_EVENT_ONLY:
      return BuildSetEventOnly(r.flag);
    case REQ_UPDATE_EVENT_ONLY:
      return BuildUpdateEventOnly(r.flag);
    case REQ_LOGIN:
      if (auto typed = r.typed()) return *BuildRequest(REQ_LOGIN, *typed);
      return *BuildRequest(REQ_LOGIN);  // header only
    default:
      return *BuildRequest(r.code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = size_t{data[0]} + 1;
  const std::span<const uint8_t> input(data + 1, size - 1);
  RequestFramer framer;
  size_t pos = 0;
  while (pos < input.size()) {
    const auto chunk = input.subspan(pos, std::min(piece, input.size() - pos));
    auto step = framer.Feed(chunk);
    if (step.consumed == 0 || step.consumed > chunk.size()) std::abort();
    pos += step.consumed;
    if (!step.request) continue;
    const Request& r = *step.request;
    if (!IsRequestCode(r.code)) std::abort();
    if (r.typed() && (r.typed()->empty() || r.typed()->size() > kMaxPasswordBytes)) std::abort();
    Message again = Rebuild(r);
    // Only a read REQ_LOGIN's length is bound to its payload; any other length came as it was.
    if (r.typed()) {
      if (r.length != again.size() - 5) std::abort();
    } else {
      halv::PutU32(again.data() + 1, r.length);
    }
    if (again.size() > pos ||
        !std::equal(again.begin(), again.end(), input.begin() + (pos - again.size())))
      std::abort();
  }
  return 0;
}
