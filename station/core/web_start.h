// Starting the web service at station start-up: port 80 is often taken (or privileged), so a
// failed start on 80 is tried once more on 82, which then becomes the setting.
#pragma once

#include <filesystem>

#include "station/core/station_ports.h"

namespace halv {

struct WebStartSettings {
  bool enabled = false;
  std::filesystem::path root;  // empty: the program folder
  int port = 80;
  int width = 320;
  int height = 240;
};

// The web folder: `root`, or the program folder when it is empty.
std::filesystem::path WebRoot(const std::filesystem::path& root,
                              const std::filesystem::path& program_folder);

enum class WebStartResult { kNotEnabled, kStarted, kFailed };

// Configures the service with the settings, then starts it when enabled. A failure on port 80 is
// retried on 82; when that works the port in `settings` becomes 82, otherwise the service is
// configured for 80 again. Any other port gets no second try. kFailed means the user must be
// told.
WebStartResult StartWebService(IWebServer& web, WebStartSettings& settings);

}  // namespace halv
