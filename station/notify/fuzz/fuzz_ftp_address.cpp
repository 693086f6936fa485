// Hostile text as the FTP address setting: what parses names a server, a port in range and a
// folder without control characters (which would start a second FTP command), and the folder
// the upload changes to is always a tail of that path.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "station/notify/ftp_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\n');
  const std::string_view address = text.substr(0, split);
  const std::optional<halv::FtpAddress> parsed = halv::ParseFtpAddress(address);
  if (!parsed) return 0;
  if (parsed->host.empty() || parsed->port < 1 || parsed->port > 65535) std::abort();
  for (const char c : parsed->path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  // The rest of the input plays the folder the server reports after the login.
  const std::string_view current =
      split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  const std::string folder = halv::FtpTargetFolder(parsed->path, current);
  if (folder.size() > parsed->path.size() ||
      std::string_view(parsed->path).substr(parsed->path.size() - folder.size()) != folder)
    std::abort();
  return 0;
}
