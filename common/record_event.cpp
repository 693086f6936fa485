/*
 * Gathers events in memory and converts the list to and from a flat block: a 32-bit count, then
 * three 32-bit fields per event. Begin and End fill one pending event that Append copies into the
 * list; Write and Read work at the RiffFile's current position.
 */
#include "common/record_event.h"

#include <new>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/riff.h"

CRecordEventList::CRecordEventList() { Reset(); }

int CRecordEventList::Begin(uint32_t type, uint32_t start) {
  current_.type = type;
  current_.start = start;
  return 1;
}

int CRecordEventList::End(uint32_t end) {
  // The pending event keeps its type and start, so another End without a Begin appends a second
  // event with the same start.
  current_.end = end;
  return Append(current_);
}

int CRecordEventList::Append(const RecordEvent& event) {
  try {
    if (events_.size() == events_.capacity()) events_.reserve(events_.capacity() + kGrowBy);
    events_.push_back(event);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  return 1;
}

void CRecordEventList::Reset() {
  // Swapping in a new vector also gives back the memory of a long list, which clear() would keep.
  std::vector<RecordEvent> fresh;
  try {
    fresh.reserve(kGrowBy);
  } catch (const std::bad_alloc&) {
    // Without room the list still works; Append grows it on first use.
  }
  events_.swap(fresh);
}

int CRecordEventList::Write(halv::RiffFile& file) const {
  if (events_.empty()) return 1;
  halv::ByteWriter w;
  w.U32(GetCount());
  for (const RecordEvent& e : events_) {
    w.U32(e.type);
    w.U32(e.start);
    w.U32(e.end);
  }
  return file.Write(w.bytes());
}

int CRecordEventList::Read(halv::RiffFile& file, uint64_t limit) {
  events_.clear();
  uint8_t head[4];
  const uint64_t at = file.Tell();
  if (at > limit || limit - at < 4 || file.Read(head) != 4) return 0;
  // Held in 64 bits so the products below cannot wrap; with 40 bytes left, (40 - 4) / 12 admits 3
  // events.
  const uint64_t count = halv::GetU32(head);
  // The count is checked against the bytes the chunk really holds before it sizes anything.
  if (count > (limit - at - 4) / RecordEvent::kSize) return 0;
  std::vector<uint8_t> bytes(count * RecordEvent::kSize);
  if (file.Read(bytes) != static_cast<int64_t>(bytes.size())) return 0;
  std::vector<RecordEvent> read(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + i * RecordEvent::kSize;
    read[i] = {halv::GetU32(p), halv::GetU32(p + 4), halv::GetU32(p + 8)};
  }
  events_.swap(read);
  return 1;
}

std::optional<RecordEvent> CRecordEventList::GetNext(uint32_t* index) const {
  if (!index || *index >= events_.size()) return std::nullopt;
  return events_[(*index)++];
}
