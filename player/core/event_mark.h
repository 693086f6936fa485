// One motion event of the open clip as the seek bar marks it: its first and last picture,
// 0-based.
#pragma once

#include <cstdint>

namespace halv {

struct EventMark {
  uint32_t first = 0;
  uint32_t last = 0;
  friend bool operator==(const EventMark&, const EventMark&) = default;
};

}  // namespace halv
