/*
 * Decides how many password bytes to read for a login and whether they match, keeping no state
 * between calls.
 */
#include "protocol/login.h"

#include "protocol/codes.h"

namespace halv::protocol {

std::optional<size_t> LoginPayloadSize(uint32_t length) {
  // Length 5 gives 1 byte and 20 gives 16; 4 and 21 give none. Checking first keeps the
  // subtraction from wrapping.
  if (length <= kRequestLengthBase || length > kRequestLengthBase + kMaxPasswordBytes)
    return std::nullopt;
  return length - kRequestLengthBase;
}

bool LoginAccepted(bool password_required, std::string_view station_password,
                   std::optional<std::span<const uint8_t>> typed) {
  if (!password_required) return true;
  if (!typed || typed->empty() || typed->size() > kMaxPasswordBytes) return false;
  if (station_password.empty()) return false;
  // Every byte position up to the longest password is looked at, whatever differs first.
  unsigned diff = typed->size() != station_password.size() ? 1u : 0u;
  unsigned nul = 0;
  for (size_t i = 0; i < kMaxPasswordBytes; ++i) {
    const unsigned a = i < typed->size() ? (*typed)[i] : 0u;
    const unsigned b = i < station_password.size() ? static_cast<uint8_t>(station_password[i]) : 0u;
    diff |= a ^ b;
    // Refuses a typed NUL even where the station's password has the same one.
    nul |= (i < typed->size() && a == 0) ? 1u : 0u;
  }
  return diff == 0 && nul == 0;
}

}  // namespace halv::protocol
