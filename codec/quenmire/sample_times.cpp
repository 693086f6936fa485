#include "codec/quenmire/sample_times.h"

#include <limits>

namespace halv::codec {
namespace {

// +1 that stops at the top of the range instead of wrapping to the start of time.
uint64_t Next(uint64_t v) { return v == std::numeric_limits<uint64_t>::max() ? v : v + 1; }

}  // namespace

std::optional<TimeSpan> OutputTimeRepair::Sample(std::optional<TimeSpan> in) {
  if (!in) return std::nullopt;
  TimeSpan out = *in;
  if (out.start < last_end_) out.start = Next(last_end_);
  if (out.end < out.start) out.end = Next(out.start);
  last_end_ = out.end;
  return out;
}

std::optional<TimeSpan> OutputTimeRepair::Media(std::optional<TimeSpan> in) {
  if (!in) {
    last_media_end_ = last_media_end_ == 0 ? 2 : Next(last_media_end_);
    return std::nullopt;
  }
  TimeSpan out = *in;
  if (out.start < last_media_end_) {
    out.start = last_media_end_;
    out.end = Next(last_media_end_);
  }
  // An inverted span would pull the clock back below its own start.
  if (out.end < out.start) out.end = Next(out.start);
  last_media_end_ = out.end;
  return out;
}

}  // namespace halv::codec
