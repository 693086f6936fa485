// Starting the web service at station start-up. Port 80 is often taken, and Linux refuses every
// port below 1024 to a normal user (without cap_net_bind_service), so a failed start on 80 is
// tried on 82 and then, last, on 8080, a port any user may open; the port that works becomes the
// setting.
#pragma once

#include <filesystem>

#include "station/core/station_ports.h"

namespace halv {

struct WebStartSettings {
  bool enabled = false;
  std::filesystem::path root;  // the web root, already resolved (WebRoot)
  int port = 80;
  int width = 320;
  int height = 240;
};

// The web root ([WebServer] sRoot): `root`, or the data folder when it is empty or names the
// program folder (older runs wrote the program folder there, which a normal user cannot write
// to). The web folder is the root's "Web".
std::filesystem::path WebRoot(const std::filesystem::path& root,
                              const std::filesystem::path& program_folder,
                              const std::filesystem::path& data_folder);

enum class WebStartResult { kNotEnabled, kStarted, kFailed };

// Configures the service with the settings, then starts it when enabled. A failure on port 80 is
// retried on 82, then on 8080; when one works the port in `settings` becomes that one, otherwise
// the service is configured for 80 again. Any other port gets no second try. kFailed means the
// user must be told.
WebStartResult StartWebService(IWebServer& web, WebStartSettings& settings);

}  // namespace halv
