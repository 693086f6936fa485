// What the station's web tests use around the real program: curl as the HTTP client (each call
// bounded by --max-time), a free port, the picture's size by djpeg, raw connections that hold a
// slot without asking anything, and the station's settings for a web run.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/djpeg_size.h"
#include "testing/free_port.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::web_e2e {

namespace fs = std::filesystem;

inline constexpr const char* kCurlMaxTime = "15";

// One answer: the HTTP status (0: no answer), the body (in `body_file` when one was given) and
// the response headers.
struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string headers;
};

// curl with `args` against the station; the body lands in `body_file` (else it is read back).
inline HttpAnswer Curl(const std::vector<std::string>& args, const fs::path& scratch,
                       const fs::path& body_file = {}) {
  static std::atomic<int> serial{0};
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
  const fs::path body = body_file.empty() ? scratch / ("body-" + tag) : body_file;
  const fs::path headers = scratch / ("headers-" + tag);
  std::vector<std::string> argv = {"curl", "-s",          "--max-time", kCurlMaxTime,
                                   "-o",   body.string(), "-D",         headers.string(),
                                   "-w",   "%{http_code}"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProgramResult result = testing::RunProgram(argv);
  HttpAnswer answer;
  answer.status = std::atoi(result.output.c_str());
  answer.headers = testing::ReadFileBytes(headers);
  if (body_file.empty()) {
    answer.body = testing::ReadFileBytes(body);
    std::error_code ec;
    fs::remove(body, ec);
  }
  std::error_code ec;
  fs::remove(headers, ec);
  return answer;
}

// "<return>\n<text>" split.
struct CommandAnswer {
  int status = 0;  // HTTP
  int code = -99;
  std::string text;
};

inline CommandAnswer ParseCommand(const HttpAnswer& http) {
  CommandAnswer answer;
  answer.status = http.status;
  const size_t newline = http.body.find('\n');
  if (http.status != 200 || newline == std::string::npos) {
    answer.text = http.body;
    return answer;
  }
  answer.code = std::atoi(http.body.substr(0, newline).c_str());
  answer.text = http.body.substr(newline + 1);
  while (!answer.text.empty() && (answer.text.back() == '\n' || answer.text.back() == '\r'))
    answer.text.pop_back();
  return answer;
}

using testing::DecodedSize;
using testing::FreePort;
using testing::PictureSize;

// Opens `count` TCP connections to 127.0.0.1:`port` that never send a byte (as many as the file
// limit allows, raised to its hard limit first); they close when the vector goes.
inline std::vector<UniqueFd> IdleConnections(int port, int count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<UniqueFd> connections;
  for (int i = 0; i < count; ++i) {
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0) break;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    connections.push_back(std::move(s));
  }
  return connections;
}

// Why the web tests cannot run here, or empty when they can.
inline std::string MissingTools() {
  for (const char* tool : {"curl", "djpeg"})
    if (!testing::OnPath(tool)) return std::string(tool) + " is not installed";
  return {};
}

}  // namespace halv::web_e2e
