// Where the FTP upload goes: the address setting taken apart, and the folder the upload changes to
// once the server has said which folder it logged in to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halv {

struct FtpAddress {
  std::string host;  // as a URL writes it ("cam.example", "192.0.2.7", "[::1]")
  int port = 21;     // the address's own port, else the standard one
  std::string path;  // decoded; empty: the login folder
  std::string user;  // a user name written in the address ("ftp://user@host"), else empty
  std::string password;
};

// The address as a URL of any service ("ftp://host/cam", "http://host/x"), else as "ftp://" +
// the address ("host/cam", "host:2121"). None without a server name, with an empty server
// ("ftp:///cam", "/cam"), a port out of range, or a control character in the path.
std::optional<FtpAddress> ParseFtpAddress(std::string_view address);

// The folder to change to for `path` once the server reports `current` as its folder: the part of
// the path from where the current folder occurs in it to its end, else the whole path.
std::string FtpTargetFolder(std::string_view path, std::string_view current);

}  // namespace halv
