// The motion events of a clip: `RecordEvent` (12 bytes on disk: type, start, end) and
// `CRecordEventList`, which collects the events of the clip being recorded and is written into,
// and read back from, the clip's trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halv {
class RiffFile;
}

struct RecordEvent {
  static constexpr size_t kSize = 12;
  static constexpr uint32_t kMotion = 0;  // the only type written

  uint32_t type = kMotion;
  uint32_t start = 0;  // time_t seconds
  uint32_t end = 0;

  friend bool operator==(const RecordEvent&, const RecordEvent&) = default;
};

class CRecordEventList {
 public:
  static constexpr size_t kGrowBy = 10;

  CRecordEventList();
  virtual ~CRecordEventList() = default;
  CRecordEventList(const CRecordEventList&) = default;
  CRecordEventList& operator=(const CRecordEventList&) = default;

  // Starts the current event; 1.
  int Begin(uint32_t type, uint32_t start);
  // Ends the current event and appends a copy of it; 1, or 0 when it could not be kept.
  int End(uint32_t end);
  // Appends an event, growing the room by 10 events when it is full; 0 when memory ran out (the
  // event is dropped).
  int Append(const RecordEvent& event);
  uint32_t GetCount() const { return static_cast<uint32_t>(events_.size()); }
  // Drops every event and keeps room for 10.
  void Reset();
  // Writes the count and the events at the file's position; nothing for an empty list. 1 when
  // everything was written.
  int Write(halv::RiffFile& file) const;
  // Replaces the list by a count and that many events read at the file's position, reading no
  // further than `limit` (the end of the enclosing chunk). A short or oversized count fails and
  // leaves the list empty. 1 or 0.
  int Read(halv::RiffFile& file, uint64_t limit);
  // The event at *index, advancing *index; none once *index reaches the count.
  std::optional<RecordEvent> GetNext(uint32_t* index) const;

  // The event being filled (its end is moved when a clip is split inside an event).
  RecordEvent& Current() { return current_; }
  std::span<const RecordEvent> Events() const { return events_; }
  size_t Capacity() const { return events_.capacity(); }

 private:
  RecordEvent current_;
  std::vector<RecordEvent> events_;
};
