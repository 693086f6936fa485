// The SMTP session's pure text work: the server setting "host:port", the checks that keep
// addresses and message text from injecting commands, and what an EHLO reply offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/notify/smtp_reply.h"

namespace halv {

struct SmtpServerAddress {
  std::string host;  // a name, a dotted IPv4 address or an IPv6 literal (without brackets)
  uint16_t port = 25;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal; `default_port` when no port is
// given. None for an empty host, a port outside 1 to 65535 or characters that do not belong in a
// host (blanks, control bytes, brackets out of place).
std::optional<SmtpServerAddress> ParseSmtpServer(std::string_view server, uint16_t default_port);

// True when `host` is an IPv4 or IPv6 literal (no name to send for SNI or to check by name).
bool IsIpLiteral(const std::string& host);

// An address may go into "MAIL FROM: <...>" or "RCPT TO: <...>": not empty, and without CR, LF,
// NUL, "<" or ">", which would end the command or the path early.
bool IsSafeMailAddress(std::string_view address);

// True when `text` holds a line that is exactly "." (LF or CR LF ended, or the last line): sent
// as it is, it would end the data early and the rest would reach the server as commands.
bool HasDataEndLine(std::string_view text);

// What an EHLO reply announces (keywords compared without regard to case).
struct SmtpExtensions {
  bool starttls = false;
  bool auth_listed = false;  // an AUTH line was there
  bool auth_login = false;
  bool auth_plain = false;
};
SmtpExtensions ParseEhloExtensions(const SmtpReply& reply);

// A 334 prompt's base64 text decoded for a log line: printable ASCII kept, anything else as "?",
// at most 64 characters.
std::string PromptForLog(std::string_view base64_text);

// The name EHLO gives: the host's full name when name resolution knows one with a dot in it,
// else the host name, else "localhost"; only letters, digits, "-" and "." are kept. Asks the
// resolver, which may hang: a session runs it where a cancel can end the wait.
std::string LocalHostNameForEhlo();
// The host name alone, kept the same way, or "localhost": no resolver asked, never blocks.
std::string HostNameForEhlo();

}  // namespace halv
