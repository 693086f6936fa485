/*
 * Converts the blocks exchanged through the shared frame buffer to bytes and back, and wipes
 * memory that held secrets. The two payload codecs produce blocks without the 12-byte header,
 * which CSharedFrameBuffer::Write puts in front. Input of an unusable length gives an empty
 * optional instead of a partial result. No state is kept between calls.
 */
#include "common/shared_blocks.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <limits>

#include "common/byte_order.h"

void SharedBlockHeader::Store(std::span<uint8_t, kSize> out) const {
  halv::PutU32(out.data() + 0, dwStamp1);
  halv::PutU32(out.data() + 4, dwStamp2);
  // CSharedFrameBuffer also reads and zeroes the length directly at offset 8, so this field cannot
  // move on its own.
  halv::PutU32(out.data() + 8, dwLength);
}

SharedBlockHeader SharedBlockHeader::Load(std::span<const uint8_t, kSize> in) {
  SharedBlockHeader h;
  h.dwStamp1 = halv::GetU32(in.data() + 0);
  h.dwStamp2 = halv::GetU32(in.data() + 4);
  h.dwLength = halv::GetU32(in.data() + 8);
  return h;
}

std::optional<SharedBlockHeader> SharedBlockHeader::Parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  // dwLength is passed on as stored; the caller has to compare it with the bytes that follow.
  return Load(bytes.first<kSize>());
}

std::optional<std::vector<uint8_t>> FormatBlock::Encode(const halv::BitmapInfoHeader& header,
                                                        const halv::Guid& subtype,
                                                        std::span<const uint8_t> headerTail) {
  constexpr size_t kBase = halv::BitmapInfoHeader::kSize;
  // The first test keeps the subtraction from wrapping. With biSize 44 and a 4-byte tail, the
  // block is 60 bytes and the GUID starts at 44.
  if (header.biSize < kBase || header.biSize - kBase != headerTail.size()) return std::nullopt;
  std::vector<uint8_t> block(size_t{header.biSize} + halv::Guid::kSize);
  header.Store(block.data());
  std::copy(headerTail.begin(), headerTail.end(), block.begin() + kBase);
  const auto guid = subtype.ToBytes();
  std::copy(guid.begin(), guid.end(), block.begin() + header.biSize);
  return block;
}

std::optional<FormatBlock> FormatBlock::Decode(std::span<const uint8_t> block) {
  constexpr size_t kBase = halv::BitmapInfoHeader::kSize;
  auto header = halv::BitmapInfoHeader::Load(block);
  if (!header || header->biSize < kBase) return std::nullopt;
  // Written so that a huge biSize cannot wrap: the GUID must fit in what follows biSize.
  if (header->biSize > block.size() || block.size() - header->biSize < halv::Guid::kSize)
    return std::nullopt;
  FormatBlock out;
  out.header = *header;
  auto tail = block.subspan(kBase, header->biSize - kBase);
  out.headerTail.assign(tail.begin(), tail.end());
  out.subtype = halv::Guid::FromBytes(block.subspan(header->biSize).first<halv::Guid::kSize>());
  return out;
}

std::optional<std::vector<uint8_t>> PasswordBlock::Encode(std::string_view password) {
  if (password.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kOverhead)
    return std::nullopt;
  // The zero fill supplies the closing bytes: 4 characters make 10 bytes, text at 4..7, zeros at 8
  // and 9.
  std::vector<uint8_t> block(password.size() + kOverhead, 0);
  halv::PutI32(block.data(), static_cast<int32_t>(password.size()));
  std::copy(password.begin(), password.end(), block.begin() + 4);
  return block;
}

std::optional<std::string> PasswordBlock::Decode(std::span<const uint8_t> block) {
  if (block.size() < kMinDecodeSize || block.size() > kMaxDecodeSize) return std::nullopt;
  // The count is skipped, not compared with the text. A 4-byte block yields an empty string, not
  // none.
  auto text = block.subspan(4);
  size_t n = 0;
  while (n < text.size() && text[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(text.data()), n);
}

namespace halv {

void WipeBytes(std::span<uint8_t> bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

void WipeString(std::string& text) {
  // Must precede clear(), which sets the size to 0.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace halv
