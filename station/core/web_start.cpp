#include "station/core/web_start.h"

#include <array>
#include <system_error>

namespace halv {

namespace {

// Whether `a` and `b` name the same folder: the same file when both exist, else the same text
// once "." and ".." and a trailing separator are taken out.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  auto plain = [](const std::filesystem::path& p) {
    std::filesystem::path normal = p.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
      normal = normal.parent_path();
    return normal;
  };
  return plain(a) == plain(b);
}

}  // namespace

std::filesystem::path WebRoot(const std::filesystem::path& root,
                              const std::filesystem::path& program_folder,
                              const std::filesystem::path& data_folder) {
  if (root.empty() || SameFolder(root, program_folder)) return data_folder;
  return root;
}

WebStartResult StartWebService(IWebServer& web, WebStartSettings& settings) {
  constexpr int kDefaultPort = 80;
  // 82 as the system always did, then a port that needs no privilege.
  constexpr std::array kFallbackPorts{82, 8080};
  web.Configure(settings.root, settings.port, settings.width, settings.height);
  if (!settings.enabled) return WebStartResult::kNotEnabled;
  if (web.Start()) return WebStartResult::kStarted;
  if (settings.port != kDefaultPort) return WebStartResult::kFailed;
  for (const int port : kFallbackPorts) {
    web.Configure(settings.root, port, settings.width, settings.height);
    if (web.Start()) {
      settings.port = port;
      return WebStartResult::kStarted;
    }
  }
  web.Configure(settings.root, kDefaultPort, settings.width, settings.height);
  return WebStartResult::kFailed;
}

}  // namespace halv
