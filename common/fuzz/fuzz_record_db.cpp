// Feeds arbitrary bytes to the rdb.ndx reader. What it accepts must be a consistent tree: written
// out and read again it gives the same bytes, and every record lies where a lookup looks for it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/record_db_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = halv::ParseRecordDb(std::span(data, size));
  if (!root) return 0;
  const auto bytes = halv::SerializeRecordDb(*root);
  auto again = halv::ParseRecordDb(bytes);
  if (!again || halv::SerializeRecordDb(*again) != bytes) std::abort();

  uint64_t total = 0;
  for (const auto& year : root->years) {
    if (year.children.size() > year.capacity) std::abort();
    for (const auto& month : year.children)
      for (const auto& day : month.children) {
        if (day.records.size() > day.capacity) std::abort();
        for (size_t i = 1; i < day.records.size(); ++i)
          if (day.records[i - 1].start > day.records[i].start) std::abort();
        for (const auto& e : day.records) {
          total += e.size;
          if (e.Path().size() >= kRecordPathSize) std::abort();
        }
      }
  }
  if (total != root->bytes) std::abort();
  return 0;
}
