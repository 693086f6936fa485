/*
 * Turns a clip's event marks into a small checked file beside the clip and back again. Writing
 * goes from StoreEventJournal through a temporary file to a rename; reading checks the file's kind
 * and size before ParseEventJournal judges its content. JournalEvents then turns the result into
 * the list a trailer takes. The functions share no state and derive the file's place from the clip
 * path on each call, so callers must pass the path the clip had while it was written, even after
 * renaming it.
 */
#include "common/clip_event_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/byte_order.h"
#include "platform/unique_fd.h"

namespace halv {
namespace {

constexpr uint32_t kMagic = 0x4A564548;  // "HEVJ"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFlagHoldsEvent = 1;
constexpr uint32_t kFlagOpenEvent = 2;
constexpr std::string_view kClipExtension = ".avi";
// 20 + 86400 x 12 = 1036820 bytes. The 12 must stay equal to RecordEvent::kSize, or
// ReadEventJournal would refuse full journals or admit oversized ones.
constexpr size_t kMaxJournalBytes = kJournalHeaderBytes + size_t{kMaxJournalEvents} * 12;

}  // namespace

std::string EventJournalPath(std::string_view clip_path) {
  // The match is case-sensitive, so "a.AVI" has no journal; a bare ".avi" is refused too, as no
  // name would be left.
  if (!clip_path.ends_with(kClipExtension) || clip_path.size() == kClipExtension.size()) return {};
  std::string out(clip_path.substr(0, clip_path.size() - kClipExtension.size()));
  out += kJournalExtension;
  return out;
}

std::string ClipPathOfJournal(std::string_view journal_path) {
  if (!journal_path.ends_with(kJournalExtension) || journal_path.size() == kJournalExtension.size())
    return {};
  std::string out(journal_path.substr(0, journal_path.size() - kJournalExtension.size()));
  out += kClipExtension;
  return out;
}

std::vector<uint8_t> StoreEventJournal(const ClipEventJournal& journal) {
  // Capped because ParseEventJournal rejects a larger count, which would lose every event instead
  // of the oldest.
  const size_t n = std::min<size_t>(journal.events.size(), kMaxJournalEvents);
  std::vector<uint8_t> out(kJournalHeaderBytes + n * RecordEvent::kSize);
  uint32_t flags = journal.holds_event ? kFlagHoldsEvent : 0;
  // The flag, not the value, marks an event going on: a start of 0 with the flag set reads back as
  // an event that began at 0.
  if (journal.open_event_start) flags |= kFlagOpenEvent;
  PutU32(out.data(), kMagic);
  PutU32(out.data() + 4, kVersion);
  PutU32(out.data() + 8, flags);
  PutU32(out.data() + 12, journal.open_event_start.value_or(0));
  PutU32(out.data() + 16, static_cast<uint32_t>(n));
  // The newest events are kept when there are more than a journal holds.
  const size_t first = journal.events.size() - n;
  // With 86402 events, first is 2 and the two oldest are left out.
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = out.data() + kJournalHeaderBytes + i * RecordEvent::kSize;
    const RecordEvent& e = journal.events[first + i];
    PutU32(p, e.type);
    PutU32(p + 4, e.start);
    PutU32(p + 8, e.end);
  }
  return out;
}

std::optional<ClipEventJournal> ParseEventJournal(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  // Declarators are initialised from left to right, so these reads follow the file's field order.
  const uint32_t magic = r.U32(), version = r.U32(), flags = r.U32(), open_start = r.U32();
  const uint32_t n = r.U32();
  if (!r.ok() || magic != kMagic || version != kVersion ||
      (flags & ~(kFlagHoldsEvent | kFlagOpenEvent)) != 0 || n > kMaxJournalEvents ||
      // The writer leaves the start 0 when no event is going on: anything else is not ours.
      ((flags & kFlagOpenEvent) == 0 && open_start != 0) ||
      r.remaining() != size_t{n} * RecordEvent::kSize)
    return std::nullopt;
  ClipEventJournal out;
  out.holds_event = (flags & kFlagHoldsEvent) != 0;
  if ((flags & kFlagOpenEvent) != 0) out.open_event_start = open_start;
  out.events.reserve(n);  // bounded: n events are present in the bytes
  // The size check above matched n exactly, so these reads need no check of their own.
  for (uint32_t i = 0; i < n; ++i) {
    RecordEvent e;
    e.type = r.U32();
    e.start = r.U32();
    e.end = r.U32();
    out.events.push_back(e);
  }
  return out;
}

bool WriteEventJournal(std::string_view clip_path, const ClipEventJournal& journal) {
  const std::string path = EventJournalPath(clip_path);
  if (path.empty()) return false;
  const std::vector<uint8_t> bytes = StoreEventJournal(journal);
  // Written beside it and renamed over it: a crash leaves the old journal or the new one. Not
  // flushed: the journal guards against the process dying, and a power cut that loses it only
  // loses the clip's event marks.
  const std::string temp = path + ".new";
  {
    // O_TRUNC empties a temporary file left by an interrupted write. The name is fixed per clip,
    // so writes for one clip must not overlap.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) return false;
    if (!WriteAll(fd.get(), bytes)) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<ClipEventJournal> ReadEventJournal(std::string_view clip_path) {
  const std::string path = EventJournalPath(clip_path);
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a FIFO, which S_ISREG then rejects.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxJournalBytes)
    return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file became shorter after fstat; a partial journal is not parsed.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return ParseEventJournal(bytes);
}

bool RemoveEventJournal(std::string_view clip_path) {
  const std::string path = EventJournalPath(clip_path);
  if (path.empty()) return true;
  // A journal already gone counts as success, so removal can be repeated.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

CRecordEventList JournalEvents(const ClipEventJournal& journal, uint32_t clip_end) {
  CRecordEventList out;
  for (const RecordEvent& e : journal.events) out.Append(e);
  if (journal.open_event_start) {
    RecordEvent e;
    e.start = *journal.open_event_start;
    // With start 1000 and clip_end 990 the event ends at 1000, never before it began.
    e.end = std::max(clip_end, e.start);
    out.Append(e);
  }
  return out;
}

}  // namespace halv
