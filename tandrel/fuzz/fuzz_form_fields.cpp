// Hostile command bodies: decoding stays inside the body and never yields more than it held.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tandrel/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto fields = tandrel::DecodeCommandFields(body);
  if ((fields.cmd && fields.cmd->size() > size) ||
      (fields.password && fields.password->size() > size))
    std::abort();
  return 0;
}
