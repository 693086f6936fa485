// What the station's alarm tests use around the real program: the mail and FTP servers on
// loopback (station/notify/tests/smtp_server.py and ftp_server.py), certificates of a test CA, a
// front that makes the mail server fail first, and readers of what arrived (Python's email
// package for a mail, djpeg for a picture).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "station/notify/tests/ftp_test_server.h"
#include "station/notify/tests/smtp_test_server.h"
#include "station/notify/tests/test_certificates.h"
#include "testing/djpeg_size.h"
#include "testing/run_program.h"
#include "testing/tcp_connections.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace halv::alarms_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::NotifyTestScript;
using testing::TestCertificates;
inline constexpr const char* kPython = testing::kSystemPython;

// Why the alarm tests cannot run here, or empty when they can.
inline std::string MissingTools() {
  if (!fs::exists(kPython)) return "python3 is not installed";
  if (testing::RunProgram({kPython, "-c", "import aiosmtpd"}).status != 0)
    return "python3-aiosmtpd is not installed";
  if (testing::RunProgram({kPython, "-c", "import pyftpdlib"}).status != 0)
    return "python3-pyftpdlib is not installed";
  for (const char* tool : {"openssl", "djpeg"})
    if (!testing::OnPath(tool)) return std::string(tool) + " is not installed";
  return {};
}

// smtp_server.py in `mode` with the "localhost" certificate of `certificates`; what it
// received lands in `folder` (mail-N.eml, auth.log, lines.log).
class SmtpServer : public testing::SmtpTestServer {
 public:
  SmtpServer(const std::string& mode, const fs::path& folder, const TestCertificates& certificates)
      : SmtpTestServer(mode, folder, certificates.Path("localhost.pem"),
                       certificates.Path("localhost.key")) {}
};

// ftp_server.py with one user whose login folder is `home` under `root`, on the port it announces.
class FtpServer : public testing::FtpTestServer {
 public:
  FtpServer(const fs::path& root, const std::string& user, const std::string& password,
            const std::string& home)
      : FtpTestServer({"user", root.string(), user, password, home}) {}
};

inline UniqueFd LoopbackListener(int* port) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.get(), 8) != 0)
    return UniqueFd();
  socklen_t len = sizeof addr;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return s;
}

using halv::testing::ConnectLoopback;

// A mail server that fails first: the first connection hears nothing for `hang` (the server
// hangs), then the greeting 421 (try later) and is closed; every later connection is relayed
// byte for byte to the real server on `backend_port` (STARTTLS passes through untouched).
class FlakySmtpFront {
 public:
  FlakySmtpFront(int backend_port, std::chrono::milliseconds hang)
      : backend_port_(backend_port), hang_(hang), listener_(LoopbackListener(&port_)) {
    if (listener_.get() >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~FlakySmtpFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  FlakySmtpFront(const FlakySmtpFront&) = delete;
  FlakySmtpFront& operator=(const FlakySmtpFront&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }
  bool hanging() const { return hanging_; }
  bool refused() const { return refused_; }

 private:
  // Waits for `fd` to become readable in steps, so a stop ends every wait; false on stop.
  bool WaitReadable(int fd) const {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void Run() {
    while (WaitReadable(listener_.get())) {
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) continue;
      if (++connections_ == 1) {
        hanging_ = true;
        const auto until = Clock::now() + hang_;
        while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(20ms);
        hanging_ = false;
        constexpr std::string_view kRefusal = "421 4.3.2 Service not available, try later\r\n";
        (void)!::send(client.get(), kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL);
        refused_ = true;
        continue;
      }
      UniqueFd backend = ConnectLoopback(backend_port_);
      if (backend.get() >= 0) Relay(client.get(), backend.get());
    }
  }

  // Copies both ways until either side closes (or the front stops).
  void Relay(int a, int b) const {
    char buffer[16384];
    while (!stop_) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        const int to = i == 0 ? b : a;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
          if (w <= 0) return;
          sent += w;
        }
      }
    }
  }

  const int backend_port_;
  const std::chrono::milliseconds hang_;
  int port_ = 0;
  UniqueFd listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> hanging_{false};
  std::atomic<bool> refused_{false};
  std::thread thread_;
};

// A mail as Python's email package reads it (the modern policy): the decoded subject and body,
// the defects it found, and the attachments, written into a folder.
struct ParsedMail {
  bool ok = false;
  std::string output;  // the parser's own lines, for messages
  std::string content_type;
  std::string subject;  // UTF-8
  std::string body;     // UTF-8, trimmed
  int defects = -1;
  struct Attachment {
    std::string content_type;
    std::string name;
  };
  std::vector<Attachment> attachments;
};

inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

inline ParsedMail ParseMail(const fs::path& eml, const fs::path& attachments_folder) {
  static constexpr const char* kScript = R"(
import email, email.policy, os, sys
msg = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
print("TYPE", msg.get_content_type())
print("SUBJECT", str(msg["Subject"]).encode("utf-8").hex())
print("DEFECTS", sum(len(part.defects) for part in msg.walk()))
body = msg.get_body(("plain",))
print("BODY", body.get_content().strip().encode("utf-8").hex() if body else "")
for part in msg.iter_attachments():
    name = os.path.basename(part.get_filename() or "unnamed")
    with open(os.path.join(sys.argv[2], name), "wb") as f:
        f.write(part.get_content())
    print("ATTACHMENT", part.get_content_type(), name)
)";
  fs::create_directories(attachments_folder);
  ParsedMail mail;
  const testing::ProgramResult result =
      testing::RunProgram({kPython, "-c", kScript, eml.string(), attachments_folder.string()});
  mail.output = result.output;
  mail.ok = result.status == 0;
  std::istringstream lines(result.output);
  std::string tag;
  while (lines >> tag) {
    std::string rest;
    std::getline(lines, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (tag == "TYPE") mail.content_type = rest;
    if (tag == "SUBJECT") mail.subject = FromHex(rest);
    if (tag == "BODY") mail.body = FromHex(rest);
    if (tag == "DEFECTS") mail.defects = std::stoi(rest);
    if (tag == "ATTACHMENT") {
      const size_t space = rest.find(' ');
      mail.attachments.push_back({rest.substr(0, space), rest.substr(space + 1)});
    }
  }
  return mail;
}

using testing::DecodedSize;
using testing::PictureSize;

// The local time `text` names in `format` ("%Y%m%d-%H%M%S"); none when it does not parse.
inline std::optional<std::time_t> LocalTime(const std::string& text, const char* format) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, format);
  if (in.fail()) return std::nullopt;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The capture second a picture is named after ("%Y%m%d-%H%M%S.jpg"); none for another name.
inline std::optional<std::time_t> PictureSecond(const std::string& name) {
  if (name.size() != 19 || !name.ends_with(".jpg")) return std::nullopt;
  return LocalTime(name.substr(0, 15), "%Y%m%d-%H%M%S");
}

// The names of the files in `folder` ending in `extension`, sorted.
inline std::vector<std::string> FilesIn(const fs::path& folder, std::string_view extension) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == extension) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace halv::alarms_e2e
