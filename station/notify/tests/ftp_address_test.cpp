// The FTP address taken apart, and the folder the upload changes to after the login.
#include <gtest/gtest.h>

#include <string>

#include "station/notify/ftp_address.h"

namespace halv {
namespace {

TEST(FtpAddress, AddressesThatParse) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* path;
    const char* user;
  };
  const Case cases[] = {
      // Without a service: completed to an FTP URL.
      {"cam.example/cam", "cam.example", 21, "/cam", ""},
      {"cam.example", "cam.example", 21, "", ""},
      {"127.0.0.1:2121/cam", "127.0.0.1", 2121, "/cam", ""},
      {"localhost:2121/a/b", "localhost", 2121, "/a/b", ""},
      {"host:21", "host", 21, "", ""},
      // A URL: its server and path; the login folder for "ftp://h" and "ftp://h/".
      {"ftp://h", "h", 21, "", ""},
      {"ftp://h/", "h", 21, "", ""},
      {"ftp://u@h:2121/a", "h", 2121, "/a", "u"},
      {"ftp://h/snap%20shots/", "h", 21, "/snap shots/", ""},
      {"ftp://h/snap shots", "h", 21, "/snap shots", ""},
      {"ftp://[::1]:2121/cam", "[::1]", 2121, "/cam", ""},
      // Any service counts, but only a port written in the address moves it from 21.
      {"http://h/x", "h", 21, "/x", ""},
      {"https://h:8021/x", "h", 8021, "/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto parsed = ParseFtpAddress(c.address);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->user, c.user);
  }
}

TEST(FtpAddress, AccountWrittenInTheAddress) {
  const auto parsed = ParseFtpAddress("ftp://bob:pa%40ss@h/cam");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->user, "bob");
  EXPECT_EQ(parsed->password, "pa@ss");
  EXPECT_EQ(parsed->host, "h");
}

TEST(FtpAddress, BadAddressesAreRefused) {
  const char* const cases[] = {
      "",
      "/cam",                   // no server
      "ftp:///cam",             // an empty server, which libcurl would read as "cam"
      "ftp://",                 //
      "h:0/cam",                // ports out of range
      "h:65536/cam",            //
      "h:port/cam",             //
      "ftp://h/a%0D%0ADELE x",  // a second command hidden in the folder
      "ftp://h/a\r\nDELE x",    //
      "h/a%00b",                //
  };
  for (const char* address : cases) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(ParseFtpAddress(address).has_value());
  }
}

TEST(FtpAddress, FolderAfterTheLogin) {
  struct Case {
    const char* path;
    const char* current;
    const char* folder;
  };
  const Case cases[] = {
      {"/cam", "/", "/cam"},                              // a server with a virtual root
      {"/home/u/cam", "/home/u", "/home/u/cam"},          // the login folder in the path
      {"/srv/ftp/home/u/cam", "/home/u", "/home/u/cam"},  // from where it occurs on
      {"/cam", "/home/u", "/cam"},                        // not in it: the whole path
      {"/cam", "", "/cam"},                               // the server named no folder
      {"/home/user/cam", "/home/u", "/home/user/cam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.current);
    EXPECT_EQ(FtpTargetFolder(c.path, c.current), c.folder);
  }
}

}  // namespace
}  // namespace halv
