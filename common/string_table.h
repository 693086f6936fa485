// Built-in string tables: each program carries its own English texts by string id (the same id can
// carry another text in another program), with the IDS_* key a language file uses for the same
// text.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace halv {

struct StringTableEntry {
  int id;
  std::string_view key;   // the IDS_* name, empty where the text has none
  std::string_view text;  // UTF-8
};

using StringTable = std::span<const StringTableEntry>;

// The text of `id` in a table sorted by id; none when the id is missing.
inline std::optional<std::string_view> FindStringText(StringTable table, int id) {
  const auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const StringTableEntry& e, int v) { return e.id < v; });
  if (it == table.end() || it->id != id) return std::nullopt;
  return it->text;
}

// True when the ids rise strictly, which the binary search above relies on.
inline bool IsStrictlySorted(StringTable table) {
  return std::adjacent_find(table.begin(), table.end(),
                            [](const StringTableEntry& a, const StringTableEntry& b) {
                              return a.id >= b.id;
                            }) == table.end();
}

// The station's (Ostravane's) table, sorted by id.
StringTable OstravaneStringTable();
// The streaming server's (Castrelle's) table, sorted by id.
StringTable CastrelleStringTable();
// The player's (Pelmoray's) table, sorted by id.
StringTable PelmorayStringTable();
// The viewer's (Lindqvar's) table, sorted by id.
StringTable LindqvarStringTable();

// Station string ids for the texts that have an IDS_* key, so that callers write
// `GetLangText("IDS_LOG_CLOSE", ostravane::IDS_LOG_CLOSE)`. The last group had a key but no
// number in the original design; they were given ids above the station's own range.
namespace ostravane {
inline constexpr int IDS_MSG_PW_INCORRECT = 61206;
inline constexpr int IDS_MSG_STOP_RECORDING = 61215;
inline constexpr int IDS_MSG_NO_MORE_STORAGE = 61216;
inline constexpr int IDS_MSG_DISABLE_EVENT_ONLY = 61218;
inline constexpr int IDS_STRING_SNAP = 61220;
inline constexpr int IDS_STRING_SEARCH = 61221;
inline constexpr int IDS_STRING_START_RECORD = 61222;
inline constexpr int IDS_STRING_STOP_RECORD = 61223;
inline constexpr int IDS_STRING_ENABLE_MOTION = 61224;
inline constexpr int IDS_STRING_DISABLE_MOTION = 61225;
inline constexpr int IDS_STRING_CLOSE = 61226;
inline constexpr int IDS_STRING_NORMAL_RECORD = 61236;
inline constexpr int IDS_STRING_EVENT_RECORD = 61237;
inline constexpr int IDS_STRING_SCHEDULE_NORMAL_RECORD = 61238;
inline constexpr int IDS_STRING_SCHEDULE_EVENT_RECORD = 61239;
inline constexpr int IDS_STRING_RESTORE = 61240;
inline constexpr int IDS_STRING_MINIMIZE = 61241;
inline constexpr int IDS_STRING_SHOW_MENU = 61242;
inline constexpr int IDS_LOG_CLOSE = 61243;
inline constexpr int IDS_LOG_MOTION_EVENT = 61244;
inline constexpr int IDS_LOG_MODIFY_VIDEO_SERVER = 61245;
inline constexpr int IDS_LOG_MODIFY_MOTION = 61246;
inline constexpr int IDS_LOG_MODIFY_MOTION_AREA = 61247;
inline constexpr int IDS_LOG_CHANGE_VIDEO_SOURCE = 61248;
inline constexpr int IDS_LOG_CHANGE_AUDIO_SOURCE = 61249;
inline constexpr int IDS_LOG_MODIFY_VIDEO_SOURCE_OPTION = 61250;
inline constexpr int IDS_LOG_LOGIN = 61251;
inline constexpr int IDS_LOG_LOGOUT = 61252;
inline constexpr int IDS_LOG_START_VIDEO_SERVER = 61253;
inline constexpr int IDS_LOG_NORMAL_RECORD_START = 61255;
inline constexpr int IDS_LOG_NORMAL_RECORD_STOP = 61256;
inline constexpr int IDS_LOG_EVENT_RECORD_START = 61257;
inline constexpr int IDS_LOG_EVENT_RECORD_STOP = 61258;
inline constexpr int IDS_LOG_SCHEDULE_RECORD_START = 61259;
inline constexpr int IDS_LOG_SCHEDULE_RECORD_STOP = 61260;
inline constexpr int IDS_LOG_SCHEDULE_EVENT_RECORD_START = 61261;
inline constexpr int IDS_LOG_SCHEDULE_EVENT_RECORD_STOP = 61262;
inline constexpr int IDS_LOG_MODIFY_PREF = 61263;
inline constexpr int IDS_MSG_NOT_WELL_INSTALLED = 61264;
inline constexpr int IDS_LOG_STOP_RECORD_SINCE_NO_SPACE = 61265;
inline constexpr int IDS_MSG_ERR_WEB_RUN = 61266;

inline constexpr int IDS_MSG_ERR_LOG_READ_COUNT = 61401;
inline constexpr int IDS_MSG_ERR_LOG_DELETE = 61402;
inline constexpr int IDS_MSG_ERR_MOTION_MASK = 61403;
inline constexpr int IDS_MSG_ERR_MOTION_VALUE = 61404;
inline constexpr int IDS_MSG_ERR_MOTION_VOLUME = 61405;
inline constexpr int IDS_MSG_RECEIVER_ADDRESS_INCORRECT = 61406;
inline constexpr int IDS_MSG_SENDER_ADDRESS_INCORRECT = 61407;
inline constexpr int IDS_STRING_OPERATION_LOG = 61408;
inline constexpr int IDS_STRING_EVENT_LOG = 61409;
inline constexpr int IDS_STRING_OPTION_LOG = 61410;
inline constexpr int IDS_STRING_CONNECTION_LOG = 61411;
inline constexpr int IDS_STRING_ALL_LOG = 61412;
inline constexpr int IDS_STRING_OPERATION = 61413;
inline constexpr int IDS_STRING_EVENT = 61414;
inline constexpr int IDS_STRING_OPTION = 61415;
inline constexpr int IDS_STRING_CONNECTION = 61416;
inline constexpr int IDS_STRING_LIVE = 61417;
inline constexpr int IDS_STRING_SNAP1 = 61418;
inline constexpr int IDS_STRING_ORG_VIDEO = 61419;

// The e-mail settings dialog's TLS check boxes, and its refusals of a field holding a line break
// or a NUL ("%s": the field's name) and of an SMTP server that is no "host[:port]".
inline constexpr int kTextImplicitTls = 61430;
inline constexpr int kTextAcceptUntrusted = 61431;
inline constexpr int kMsgCommandBreak = 61432;
inline constexpr int kMsgSmtpServerIncorrect = 61433;

// The dialogs' field checks (an integer out of its bounds, no integer, a text too long): texts of
// the table only, looked up by id.
inline constexpr int kMsgIntegerRange = 61440;
inline constexpr int kMsgInteger = 61441;
inline constexpr int kMsgMaxLength = 61442;
}  // namespace ostravane

}  // namespace halv
