// A plain HTTP/1.1 client for the service's tests: it sends exactly the bytes it is given (so
// paths reach the server unnormalised), from a chosen local address, and reads the answer until
// the server closes. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"
#include "testing/free_port.h"

namespace tandrel::testing {

// Sends one request per fresh TCP connection and splits what comes back into status, headers and
// body. Get and PostCommand fill a Request, Fetch hands it to Build for the text, and SendRaw
// connects, writes, reads and parses. The end of an answer is the peer's close, so Build asks for
// "Connection: close"; a raw request without it may sit out the whole timeout. A failed connect, a
// failed write or an unparsable answer all come out as status 0. Header names are stored in lower
// case, so Has and Get need lower-case names.
struct HttpAnswer {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool Has(const std::string& name) const { return headers.contains(name); }
  std::string Get(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline halv::UniqueFd ConnectTo(int port, const char* from = "127.0.0.1",
                                bool nonblocking = false) {
  halv::UniqueFd fd(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0));
  if (!fd.valid()) return {};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return {};
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // A non-blocking connect normally reports EINPROGRESS, which counts as success here: the
  // descriptor is valid though the connection may not be established yet.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
      !(nonblocking && errno == EINPROGRESS))
    return {};
  return fd;
}

inline HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer answer;
  const size_t end = raw.find("\r\n\r\n");
  // Twelve bytes are "HTTP/1.1 200": the code starts at offset 9 and has three digits, so the
  // check keeps substr(9, 3) within the text.
  if (end == std::string::npos || raw.size() < 12 || !raw.starts_with("HTTP/1.")) return answer;
  answer.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  // The last header line ends exactly at `end`, so pos then becomes end + 2 and the loop stops.
  // Lines without a colon are dropped, and a repeated header keeps its last value.
  while (pos < end) {
    const size_t eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      answer.headers[name] = line.substr(v);
    }
    pos = eol + 2;
  }
  // Taken as it came: Content-Length is not compared and chunked framing is not removed.
  answer.body = raw.substr(end + 4);
  return answer;
}

// Reads until the peer closes or `timeout` passes.
inline std::string ReadAll(int fd, std::chrono::milliseconds timeout) {
  std::string raw;
  // One deadline for the whole answer, so a peer that trickles bytes cannot extend the wait with
  // each read.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[16384];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Zero is the peer's close, a negative value an error; either way the bytes read so far are
    // returned.
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  return raw;
}

// Sends `request` as it is and returns the answer.
inline HttpAnswer SendRaw(int port, std::string_view request, const char* from = "127.0.0.1",
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  halv::UniqueFd fd = ConnectTo(port, from);
  if (!fd.valid() || !halv::WriteAll(fd.get(), request)) return {};
  return ParseAnswer(ReadAll(fd.get(), timeout));
}

struct Request {
  std::string method = "GET";
  std::string path = "/";
  std::string headers;  // extra lines, each ending in \r\n
  std::string body;
  const char* from = "127.0.0.1";
};

inline std::string Build(int port, const Request& r) {
  std::string text = r.method + " " + r.path +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n" + r.headers;
  // A POST states its length even when the body is empty, as "Content-Length: 0"; a GET without a
  // body sends no such line.
  if (!r.body.empty() || r.method == "POST")
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  return text + "\r\n" + r.body;
}

inline HttpAnswer Fetch(int port, const Request& r) {
  return SendRaw(port, Build(port, r), r.from);
}

inline HttpAnswer Get(int port, const std::string& path, const std::string& headers = {}) {
  return Fetch(port, Request{"GET", path, headers, {}, "127.0.0.1"});
}

inline HttpAnswer PostCommand(int port, const std::string& body, const std::string& headers = {},
                              const char* from = "127.0.0.1") {
  return Fetch(
      port, Request{"POST", "/command",
                    "Content-Type: application/x-www-form-urlencoded\r\n" + headers, body, from});
}

using halv::testing::FreePort;

// Polls `done` every 5 ms until it holds or `timeout` passes.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so it runs at least once, and a change during the
  // last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tandrel::testing
