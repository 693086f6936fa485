// The event journal of the clip being written: its event flag, the events that ended in it and
// the one still going on, kept beside the clip so that a clip cut by a crash comes back with
// them. The file is the clip's name with ".evj" for ".avi" (kx1000001000000.evj beside
// kx1000001000000.avi), replaced whole at every change, and removed once the clip is finished.
//
// Layout, little-endian:
//   0  "HEVJ"
//   4  uint32 version, 1
//   8  uint32 flags: bit 0 the clip holds an event, bit 1 an event is going on
//  12  uint32 start of the event going on (time_t seconds; 0 without one)
//  16  uint32 n, the events that ended (at most kMaxJournalEvents)
//  20  n x 12 bytes: RecordEvent (type, start, end), in the order they ended
// The file is exactly 20 + 12 x n bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_event.h"

namespace halv {

inline constexpr std::string_view kJournalExtension = ".evj";
inline constexpr size_t kJournalHeaderBytes = 20;
// Far more than a clip can hold (one event per second for a day), small enough to read whole.
inline constexpr uint32_t kMaxJournalEvents = 86400;

struct ClipEventJournal {
  bool holds_event = false;
  std::optional<uint32_t> open_event_start;  // an event going on when the journal was written
  std::vector<RecordEvent> events;           // the events that ended
  friend bool operator==(const ClipEventJournal&, const ClipEventJournal&) = default;
};

// The journal's path for a clip path ending in ".avi"; "" otherwise.
std::string EventJournalPath(std::string_view clip_path);
// The clip path a journal path belongs to; "" when it is no journal name.
std::string ClipPathOfJournal(std::string_view journal_path);

std::vector<uint8_t> StoreEventJournal(const ClipEventJournal& journal);
// None when the bytes are not a whole journal: wrong magic or version, unknown flags, a count
// above kMaxJournalEvents, or a size other than 20 + 12 x n.
std::optional<ClipEventJournal> ParseEventJournal(std::span<const uint8_t> bytes);

// Replaces the clip's journal (a temporary file renamed over it, so a reader only ever sees a
// whole one). False when it could not be written; the old one then stays.
bool WriteEventJournal(std::string_view clip_path, const ClipEventJournal& journal);
// The clip's journal; none when there is none or it is damaged (a file larger than the largest
// journal is not read).
std::optional<ClipEventJournal> ReadEventJournal(std::string_view clip_path);
// Removes the clip's journal; true when there is none afterwards.
bool RemoveEventJournal(std::string_view clip_path);

// The clip's events as its trailer lists them: the ended ones, then the one going on ended at
// `clip_end` (not before its start).
CRecordEventList JournalEvents(const ClipEventJournal& journal, uint32_t clip_end);

}  // namespace halv
