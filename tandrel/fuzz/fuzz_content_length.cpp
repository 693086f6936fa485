// Hostile Content-Length values: a value is taken only when it is all digits and says the same
// number as the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tandrel/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto length = tandrel::ParseContentLength(text);
  if (!length) return 0;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  const std::string printed = std::to_string(*length);
  const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.empty() ? *length != 0 : digits != printed) std::abort();
  return 0;
}
