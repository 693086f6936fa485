// Feeds arbitrary bytes to the bus record decoder. Whatever it accepts must encode back to the
// very same bytes: the record has one form only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bus_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = halv::DecodeBusMessage({data, size});
  if (!message) return 0;
  if (message->sender_class.size() > halv::kBusClassMax || message->text.size() > halv::kBusTextMax)
    std::abort();
  std::vector<uint8_t> again = halv::EncodeBusMessage(*message);
  if (again != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
