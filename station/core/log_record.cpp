/*
 * Converts event log records between the LogRecord the program uses and the fixed 268-byte slot
 * stored on disk, and judges whether a stored slot holds a record. Encoding cuts the text so that
 * a NUL follows it; decoding keeps its search inside the text field and turns Windows-1252 text
 * into UTF-8. Salvage joins both directions: it copies a whole record unchanged, and decodes and
 * re-encodes one without a terminator. The functions share no state.
 */
#include "station/core/log_record.h"

#include <algorithm>

#include "common/byte_order.h"
#include "platform/ini_document.h"
#include "station/core/station_ports.h"

namespace halv {

LogSlot EncodeLogRecord(int32_t time, int32_t type, std::string_view text) {
  LogSlot slot{};
  PutI32(slot.data(), time);
  PutI32(slot.data() + 4, type);
  // Without a NUL, find gives npos and min turns that into the whole length.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  const std::string_view cut = ini::CutUtf8(text, kLogTextMaxBytes);
  // At most 259 bytes land at offsets 8 to 266, so byte 267 keeps its zero from the initialisation
  // and ends the text.
  std::copy(cut.begin(), cut.end(), slot.begin() + 8);
  return slot;
}

int32_t LogSlotTime(LogSlotView slot) { return GetI32(slot.data()); }

namespace {

bool HasRecordHead(LogSlotView slot) {
  const int32_t type = GetI32(slot.data() + 4);
  return LogSlotTime(slot) != 0 && type >= LOG_OPERATION && type <= LOG_CONNECTION;
}

bool HasTerminatedText(LogSlotView slot) {
  const auto text = slot.subspan<8, kLogTextField>();
  return std::find(text.begin(), text.end(), uint8_t{0}) != text.end();
}

}  // namespace

bool IsLogRecordSlot(LogSlotView slot) { return HasRecordHead(slot) && HasTerminatedText(slot); }

std::optional<LogSlot> SalvageLogSlot(LogSlotView slot) {
  if (!HasRecordHead(slot)) return std::nullopt;
  if (HasTerminatedText(slot)) {
    LogSlot kept;
    std::copy(slot.begin(), slot.end(), kept.begin());
    return kept;
  }
  const LogRecord record = DecodeLogRecord(slot);
  // Decoding may lengthen the text, since one Windows-1252 byte can become two or three UTF-8
  // bytes; encoding cuts it to 259 again.
  return EncodeLogRecord(record.time, record.type, record.text);
}

LogRecord DecodeLogRecord(LogSlotView slot) {
  LogRecord record;
  record.time = GetI32(slot.data());
  record.type = GetI32(slot.data() + 4);
  record.text = DecodeStoredText(slot.subspan<8, kLogTextField>());
  return record;
}

std::string DecodeStoredText(std::span<const uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(field.data()),
                             static_cast<std::size_t>(end - field.begin()));
  if (IsValidUtf8(raw)) return std::string(ini::CutUtf8(raw, kLogTextMaxBytes));
  return DecodeWindows1252(raw.substr(0, std::min(raw.size(), kLogTextMaxBytes)));
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // i is below the size here, so the subtraction cannot wrap; a sequence that the end of the
    // text cuts off is refused before its bytes are read.
    if (length > text.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3Fu);
    }
    // C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, so it is refused as
    // overlong.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes reach 0xFFFF, which is enough here: the largest code passed in is 0x2122, from the
// table.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::string DecodeWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // 0xE9 is outside the table and passes through as U+00E9, giving C3 A9; 0x80 becomes 0x20AC
    // and takes three bytes.
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
  }
  return out;
}

}  // namespace halv
