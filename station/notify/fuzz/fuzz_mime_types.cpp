// Feeds arbitrary text to the mime.types reader and looks every parsed extension up again; also
// takes the input as a file name to look up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "station/notify/mime_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const halv::MimeTypeMap map = halv::ParseMimeTypes(input);
  for (const auto& [ext, type] : map) {
    if (ext.empty() || ext.size() > 32 || type.find('/') == std::string::npos) std::abort();
    if (ext.find_first_of(" \t\r\n/") != std::string::npos) std::abort();
    if (halv::ContentTypeForName("x." + ext, map).empty()) std::abort();
  }
  if (halv::ContentTypeForName(input, map).empty()) std::abort();
  return 0;
}
