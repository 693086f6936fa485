// Hostile bytes as the block header, a format block and a password block. Whatever decodes must
// re-encode to the bytes it came from.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/shared_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  if (auto header = SharedBlockHeader::Parse(bytes)) {
    std::array<uint8_t, SharedBlockHeader::kSize> again{};
    header->Store(again);
    if (!std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
  }

  if (auto format = FormatBlock::Decode(bytes)) {
    auto again = format->Encode();
    if (!again || again->size() != size_t{format->header.biSize} + 16 || again->size() > size ||
        !std::equal(again->begin(), again->end(), bytes.begin()))
      std::abort();
  }

  if (auto password = PasswordBlock::Decode(bytes)) {
    if (password->size() > PasswordBlock::kMaxDecodeSize - 4 ||
        password->find('\0') != std::string::npos)
      std::abort();
    // Up to 16 characters fit a block the server takes (an unterminated block holds 18).
    auto again = PasswordBlock::Encode(*password);
    if (!again || (password->size() <= 16 && PasswordBlock::Decode(*again) != *password))
      std::abort();
  }
  return 0;
}
