#include "server/app/stream_server_slot.h"

namespace halv {

std::unique_ptr<IStreamServerControl> MakeStreamServer(const StreamServerParts& parts) {
  (void)parts;
  // The socket side is made here: return std::make_unique<CStreamServer>(parts...).
  return nullptr;
}

}  // namespace halv
