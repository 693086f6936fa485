/*
 * Converts a message to and from its byte record. Encoder and decoder apply the same class name
 * and text checks, and integers go through a pair of helpers that shift bytes explicitly, so the
 * host's byte order does not matter. Failure is an empty vector on one side and nullopt on the
 * other, never a partial result.
 */
#include "platform/bus_message.h"

#include <algorithm>

namespace halv {

namespace {

constexpr uint8_t kMagic[4] = {'H', 'L', 'V', 'B'};
constexpr uint16_t kVersion = 1;

// Lowest byte first: 0xC001 in 4 bytes becomes 01 C0 00 00. Higher bytes that do not fit are
// dropped silently, so lengths must be checked before.
void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads without a bounds check; the caller must have made sure that `bytes` bytes are there.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

bool IsValidText(std::string_view text) {
  return text.size() <= kBusTextMax && text.find('\0') == std::string_view::npos;
}

}  // namespace

bool IsValidClassName(std::string_view name) {
  if (name.empty() || name.size() > kBusClassMax) return false;
  // The ranges are spelled out so that the locale has no say. With "/" and "." excluded, a name
  // cannot lead out of its folder.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::vector<uint8_t> EncodeBusMessage(const BusMessage& m) {
  if ((!m.sender_class.empty() && !IsValidClassName(m.sender_class)) || !IsValidText(m.text))
    return {};
  if (m.kind != BusKind::kPost && m.kind != BusKind::kSend && m.kind != BusKind::kReply) return {};
  std::vector<uint8_t> out;
  out.reserve(kBusHeaderSize + 3 + m.sender_class.size() + m.text.size());
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  Put(out, kVersion, 2);
  Put(out, static_cast<uint8_t>(m.kind), 1);
  Put(out, 0, 1);
  Put(out, m.seq, 4);
  Put(out, m.msg, 4);
  Put(out, m.wParam, 8);
  // A negative value travels as two's complement: -1 is eight 0xFF bytes, and the decoder's cast
  // back restores it.
  Put(out, static_cast<uint64_t>(m.lParam), 8);
  Put(out, m.sender_class.size(), 1);
  out.insert(out.end(), m.sender_class.begin(), m.sender_class.end());
  Put(out, m.text.size(), 2);
  out.insert(out.end(), m.text.begin(), m.text.end());
  return out;
}

std::optional<BusMessage> DecodeBusMessage(std::span<const uint8_t> bytes) {
  // The smallest record: header, empty class, empty text.
  if (bytes.size() < kBusHeaderSize + 3 || bytes.size() > kBusRecordMax) return std::nullopt;
  const uint8_t* p = bytes.data();
  if (!std::equal(std::begin(kMagic), std::end(kMagic), p) || Get(p + 4, 2) != kVersion ||
      p[7] != 0)
    return std::nullopt;
  BusMessage m;
  uint8_t kind = p[6];
  // Checked before the cast, so `kind` only ever holds a named enumerator.
  if (kind < 1 || kind > 3) return std::nullopt;
  m.kind = static_cast<BusKind>(kind);
  m.seq = static_cast<uint32_t>(Get(p + 8, 4));
  m.msg = static_cast<uint32_t>(Get(p + 12, 4));
  m.wParam = Get(p + 16, 8);
  m.lParam = static_cast<int64_t>(Get(p + 24, 8));

  size_t pos = kBusHeaderSize;
  size_t class_len = p[pos++];
  // Room for the class and the two bytes of the text length.
  if (class_len > kBusClassMax || bytes.size() - pos < class_len + 2) return std::nullopt;
  m.sender_class.assign(reinterpret_cast<const char*>(p + pos), class_len);
  pos += class_len;
  if (!m.sender_class.empty() && !IsValidClassName(m.sender_class)) return std::nullopt;
  size_t text_len = static_cast<size_t>(Get(p + pos, 2));
  pos += 2;
  // The text must fill the rest exactly: with a class of 3 and a text of 5, only 32 + 1 + 3 + 2 +
  // 5 = 43 bytes pass.
  if (text_len > kBusTextMax || bytes.size() - pos != text_len) return std::nullopt;
  m.text.assign(reinterpret_cast<const char*>(p + pos), text_len);
  if (!IsValidText(m.text)) return std::nullopt;
  return m;
}

}  // namespace halv
