// Feeds arbitrary bytes to the event journal reader: it must never read outside the data or size
// anything from an unchecked count, and a journal it accepts must store back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/clip_event_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto journal = halv::ParseEventJournal(bytes);
  if (!journal) return 0;
  const std::vector<uint8_t> again = halv::StoreEventJournal(*journal);
  if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
  const CRecordEventList events = halv::JournalEvents(*journal, 0xFFFFFFFFu);
  if (events.GetCount() != journal->events.size() + (journal->open_event_start ? 1 : 0))
    std::abort();
  return 0;
}
