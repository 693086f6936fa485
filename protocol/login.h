// The server's rule for REQ_LOGIN. A request of length 5..20 carries a password of 1..16 bytes,
// which the server reads whole; any other length is answered at once and its payload is left
// to the marker search. The typed bytes must equal the station's password exactly: same length,
// same bytes, no NUL (a NUL does not end the text early), and no login is accepted against an
// empty password while one is required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halv::protocol {

// The password's byte count (1..16) that the server reads for a REQ_LOGIN of `length`; none for
// any other length.
std::optional<size_t> LoginPayloadSize(uint32_t length);

// The SRV_LOGIN_RESULT word: true (1) accepted, false (0) refused. `typed` is the payload the
// server read, none when the length was outside 5..20. With no password required every login is
// accepted. The comparison takes the same time whatever bytes differ.
bool LoginAccepted(bool password_required, std::string_view station_password,
                   std::optional<std::span<const uint8_t>> typed);

}  // namespace halv::protocol
