#include "station/core/web_start.h"

namespace halv {

std::filesystem::path WebRoot(const std::filesystem::path& root,
                              const std::filesystem::path& program_folder) {
  return root.empty() ? program_folder : root;
}

WebStartResult StartWebService(IWebServer& web, WebStartSettings& settings) {
  constexpr int kDefaultPort = 80;
  constexpr int kFallbackPort = 82;
  web.Configure(settings.root, settings.port, settings.width, settings.height);
  if (!settings.enabled) return WebStartResult::kNotEnabled;
  if (web.Start()) return WebStartResult::kStarted;
  if (settings.port != kDefaultPort) return WebStartResult::kFailed;
  web.Configure(settings.root, kFallbackPort, settings.width, settings.height);
  if (web.Start()) {
    settings.port = kFallbackPort;
    return WebStartResult::kStarted;
  }
  web.Configure(settings.root, kDefaultPort, settings.width, settings.height);
  return WebStartResult::kFailed;
}

}  // namespace halv
