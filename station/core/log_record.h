// One slot of the event log file Log.Dat, and the file's fixed layout: a 4-byte little-endian
// header holding the slot of the newest record (-1 while the log is empty), then the slots, each
// {int32 time, int32 type, char[260] text}. A slot whose time is 0 is empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A record as the program sees it: the text decoded to UTF-8.
struct LogRecord {
  int32_t time = 0;  // seconds since 1970 (time_t cut to 32 bits as stored); 0 = empty slot
  int32_t type = 0;  // LOG_OPERATION, LOG_EVENT, LOG_OPTION or LOG_CONNECTION
  std::string text;
};

namespace halv {

inline constexpr std::size_t kLogHeaderBytes = 4;
inline constexpr std::size_t kLogRecordBytes = 268;
inline constexpr std::size_t kLogTextField = 260;
inline constexpr std::size_t kLogTextMaxBytes = kLogTextField - 1;

using LogSlot = std::array<uint8_t, kLogRecordBytes>;
using LogSlotView = std::span<const uint8_t, kLogRecordBytes>;

// Byte size of a Log.Dat of `slotCount` slots.
constexpr uint64_t LogFileBytes(uint64_t slotCount) {
  return kLogHeaderBytes + kLogRecordBytes * slotCount;
}
// Where slot `slot` starts in Log.Dat.
constexpr uint64_t LogSlotOffset(uint64_t slot) { return LogFileBytes(slot); }

// The stored slot; the text is cut to 259 bytes on a UTF-8 character boundary (an embedded NUL
// ends it, as it would for any reader of the field) and zero-padded.
LogSlot EncodeLogRecord(int32_t time, int32_t type, std::string_view text);

// The time field of a stored slot (0 for an empty one).
int32_t LogSlotTime(LogSlotView slot);

// True for a slot that holds a record: a time other than 0, a type LOG_OPERATION..LOG_CONNECTION
// and a text field with its terminator. An empty slot (time 0) is not a record; anything else is
// damage.
bool IsLogRecordSlot(LogSlotView slot);

// What a repair keeps of a stored slot: a record as it is; a record whose text lacks its
// terminator with the text cut to 259 bytes on a character boundary; nothing for an empty or a
// damaged slot.
std::optional<LogSlot> SalvageLogSlot(LogSlotView slot);

// A stored slot as a record. Never reads past the slot: a text field without a terminator ends
// with the field.
LogRecord DecodeLogRecord(LogSlotView slot);

// The text of a stored field up to its first NUL, as UTF-8: kept when it is valid UTF-8 (cut to
// 259 bytes on a character boundary), else read as Windows-1252, the code page the older files
// were written in.
std::string DecodeStoredText(std::span<const uint8_t> field);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined map to the control
// characters of the same number, as the platform the files come from does.
std::string DecodeWindows1252(std::string_view text);

}  // namespace halv
