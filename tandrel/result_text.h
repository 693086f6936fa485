// The callback's result buffer: a zero-terminated text of at most kResultSize bytes.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace tandrel {

// Writes `text` into `result`, cut to leave room for the terminating zero; an empty buffer is
// left alone.
inline void FillResult(std::span<char> result, std::string_view text) {
  if (result.empty()) return;
  const size_t n = std::min(text.size(), result.size() - 1);
  std::copy_n(text.begin(), n, result.begin());
  result[n] = '\0';
}

}  // namespace tandrel
