// Hostile request paths: whatever is accepted names a file plainly inside the folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tandrel/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto file = tandrel::FileOfRequestPath(path, "Index.html");
  if (!file) return 0;
  const std::string_view f = *file;
  // Judges the decoded result, not the raw input, so an escaped "%2e%2e" that got through would
  // abort as well. The empty test must stay first, since front() and back() need a character.
  if (f.empty() || f.front() == '/' || f.front() == '.' || f.find("..") != f.npos ||
      f.find("/.") != f.npos || f.find("//") != f.npos || f.find('\\') != f.npos ||
      f.find('\0') != f.npos || f.back() == '/')
    std::abort();
  (void)tandrel::ContentTypeOf(f);
  return 0;
}
