// smtp_server.py (aiosmtpd) in one of its modes, started by a test: it listens on a free port of
// 127.0.0.1, writes that port to <folder>/port and records what it receives in <folder>
// (mail-N.eml, auth.log, lines.log). The server ends with the object.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace halv::testing {

// The system's interpreter, where Debian installs python3-aiosmtpd and python3-pyftpdlib.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

inline std::filesystem::path NotifyTestScript(std::string_view name) {
  return std::filesystem::path(HALV_SOURCE_DIR) / "station/notify/tests" / std::string(name);
}

class SmtpTestServer {
 public:
  // `certificate` and `key`: what the server shows in the TLS modes (empty: no TLS).
  SmtpTestServer(const std::string& mode, const std::filesystem::path& folder,
                 const std::string& certificate = {}, const std::string& key = {})
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    std::vector<std::string> args = {NotifyTestScript("smtp_server.py").string(), mode,
                                     folder_.string()};
    if (!certificate.empty()) args.insert(args.end(), {certificate, key});
    pid_ = LaunchDetached(kSystemPython, args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid_ && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      const std::string port = ReadFileBytes(folder_ / "port");
      if (!port.empty())
        port_ = std::stoi(port);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SmtpTestServer() {
    if (pid_) ::kill(*pid_, SIGTERM);
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  std::string Address(std::string_view host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }
  std::string Received(std::string_view name) const {
    return ReadFileBytes(folder_ / std::string(name));
  }
  // The mails received so far, in the order they came.
  std::vector<std::string> Mails() const {
    std::vector<std::string> mails;
    for (int n = 1; n < 100; ++n) {
      const std::filesystem::path path = folder_ / ("mail-" + std::to_string(n) + ".eml");
      if (!std::filesystem::exists(path)) break;
      mails.push_back(ReadFileBytes(path));
    }
    return mails;
  }

 private:
  std::filesystem::path folder_;
  std::optional<pid_t> pid_;
  int port_ = 0;
};

}  // namespace halv::testing
