// Reads arbitrary bytes as the SMTP server field and checks what the parser gives: either nothing,
// or a host without blanks, line breaks or brackets and a port from 1 to 65535 that the field
// names (or the default port when it names none). Input: one byte choosing implicit TLS, then the
// field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "station/core/mail_fields.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool implicit_tls = (data[0] & 1) != 0;
  const std::string_view field(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto address = halv::ParseMailServer(field, implicit_tls);
  if (!address) return 0;
  Check(!address->host.empty());
  Check(address->host.find_first_of(std::string_view(" \t\r\n\0[]/@", 10)) == std::string::npos);
  Check(!halv::HasCommandBreak(address->host));
  Check(address->port >= 1 && address->port <= 65535);
  Check(field.find(address->host) != std::string_view::npos);
  // No port named: the default of the connection kind.
  const bool bracketed = address->host.find(':') != std::string::npos;
  const bool names_port = bracketed ? field.find("]:") != std::string_view::npos
                                    : field.find(':') != std::string_view::npos;
  if (!names_port) Check(address->port == (implicit_tls ? 465 : 25));
  return 0;
}
