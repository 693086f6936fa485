// The pure request rules: which paths name a file of the web folder, the command fields of a form
// body, Basic passwords, the same-site check, address texts, Content-Length values and the
// callback's result text.
#include "tandrel/request_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tandrel/result_text.h"

namespace tandrel {
namespace {

// Calls the rule functions directly, with no service or socket, and compares each result with a
// written-out value. Rules with many cases use tables of input and expected result, where nullopt
// stands for a refused input. The checks are EXPECTs, so one failing row does not hide the rows
// after it, and the row's input is added to the message. Length limits come from the constants of
// the rules themselves, so those cases move along when a limit changes.
TEST(FileOfRequestPath, AcceptsPlainNamesAndRefusesEverythingLeavingTheFolder) {
  struct Case {
    const char* path;
    std::optional<std::string> file;
  };
  // Escapes are decoded before the name is judged, so an encoded slash or dot is refused like a
  // plain one: "/%2E%2E%2Fetc%2Fpasswd" becomes "/../etc/passwd". The rule is stricter than
  // leaving the folder requires: "/a..b" is refused too, as are empty segments, names starting
  // with a dot, backslashes, zero bytes and broken escapes.
  const Case cases[] = {
      {"/", "Index.html"},
      {"/style.css", "style.css"},
      {"/img/logo.png", "img/logo.png"},
      {"/Cam%30%31.jpg", "Cam01.jpg"},  // decoded once
      {"/a%20b.txt", "a b.txt"},
      {"/../etc/passwd", std::nullopt},
      {"/%2e%2e/etc/passwd", std::nullopt},
      {"/%2E%2E%2Fetc%2Fpasswd", std::nullopt},
      {"/img/%2e%2e%2f%2e%2e%2fx", std::nullopt},
      {"/%252e%252e/x", "%2e%2e/x"},  // decoded only once: a name, not a way out
      {"//etc/passwd", std::nullopt},
      {"/etc//passwd", std::nullopt},
      {"/dir/", std::nullopt},
      {"http://host/Index.html", std::nullopt},
      {"Index.html", std::nullopt},
      {"", std::nullopt},
      {"/.htpasswd", std::nullopt},
      {"/img/.hidden", std::nullopt},
      {"/.tmp_Cam01.jpg", std::nullopt},
      {"/a..b", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a%5cb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FileOfRequestPath(c.path, "Index.html"), c.file) << c.path;
  // With its slash the path is one character over kMaxRequestPath, while the name itself is plain.
  EXPECT_EQ(FileOfRequestPath("/" + std::string(kMaxRequestPath, 'a'), "Index.html"), std::nullopt);
  EXPECT_EQ(FileOfRequestPath("/", "../Index.html"), std::nullopt);  // the index obeys too
}

// The body is split at '&' and '=' before the values are decoded, so the %26 and %3D in
// "p%26w+d%3D" stay inside the password, and '+' becomes a space.
TEST(DecodeCommandFields, DecodesOnceAndLeavesMissingFieldsMissing) {
  auto f = DecodeCommandFields("cmd=Cmd_LogIn&password=p%26w+d%3D");
  EXPECT_EQ(f.cmd, "Cmd_LogIn");
  EXPECT_EQ(f.password, "p&w d=");

  f = DecodeCommandFields("cmd=Ask_Record_State");
  EXPECT_EQ(f.cmd, "Ask_Record_State");
  EXPECT_EQ(f.password, std::nullopt);

  // A name without '=' counts as present, just like a name with nothing after the '='.
  f = DecodeCommandFields("password=&cmd");  // present but empty
  EXPECT_EQ(f.cmd, "");
  EXPECT_EQ(f.password, "");

  // Read from the left: cmd is "a", the second cmd is ignored, x is unknown, the empty pair and
  // the nameless "=" are skipped, and the broken %zz leaves password absent.
  f = DecodeCommandFields("cmd=a&cmd=b&x=1&&=&password=%zz");  // first wins; bad escape: absent
  EXPECT_EQ(f.cmd, "a");
  EXPECT_EQ(f.password, std::nullopt);

  f = DecodeCommandFields("");
  // This tests presence, not content: a field present but empty would make it fail.
  EXPECT_FALSE(f.cmd || f.password);
}

TEST(BasicPassword, TakesThePasswordAfterTheFirstColon) {
  // "user:pa:ss", ":secret", "nocolon"
  EXPECT_EQ(BasicPassword("Basic dXNlcjpwYTpzcw=="), "pa:ss");
  // The scheme's case does not matter, several spaces may follow it, and the user name may be
  // empty.
  EXPECT_EQ(BasicPassword("basic   OnNlY3JldA=="), "secret");
  EXPECT_EQ(BasicPassword("Basic bm9jb2xvbg=="), std::nullopt);
  EXPECT_EQ(BasicPassword("Bearer OnNlY3JldA=="), std::nullopt);
  // The same credentials as in the accepted case, without the "==" padding.
  EXPECT_EQ(BasicPassword("Basic OnNlY3JldA"), std::nullopt);  // not strict base64
  EXPECT_EQ(BasicPassword("Basic"), std::nullopt);
  EXPECT_EQ(BasicPassword("Basic " + std::string(kMaxAuthorization, 'Q')), std::nullopt);
}

TEST(IsSameOrigin, MatchesHostAndPortOnly) {
  struct Case {
    std::optional<std::string_view> origin;
    std::string_view host;
    bool same;
  };
  const Case cases[] = {
      {std::nullopt, "cam.local:8080", true},
      {"http://cam.local:8080", "cam.local:8080", true},
      {"http://CAM.local:8080", "cam.local:8080", true},
      {"http://cam.local", "cam.local:80", true},
      {"https://cam.local:443", "cam.local", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://evil.example:8080", "cam.local:8080", false},
      {"http://cam.local:8081", "cam.local:8080", false},
      {"http://cam.local.evil.example", "cam.local", false},
      {"null", "cam.local", false},
      {"file://", "cam.local", false},
      {"http://cam.local/x", "cam.local", false},
      {"http://cam.local", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSameOrigin(c.origin, c.host), c.same) << c.origin.value_or("-") << " " << c.host;
}

// One IPv4 client gets one text whether its address arrives plain or mapped into IPv6, which
// matters wherever the text is the key for counting by address.
TEST(PeerAddressText, WritesMappedAddressesAsIpv4) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
  EXPECT_EQ(PeerAddressText(reinterpret_cast<sockaddr*>(&v4)), "192.0.2.7");
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
  EXPECT_EQ(PeerAddressText(reinterpret_cast<sockaddr*>(&v6)), "127.0.0.1");
  inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
  EXPECT_EQ(PeerAddressText(reinterpret_cast<sockaddr*>(&v6)), "2001:db8::1");
  EXPECT_EQ(PeerAddressText(nullptr), "");
}

// Only the last path segment can supply an extension: the dot in "dir.js/readme" belongs to a
// folder, so the generic type is expected. Form types are matched without their parameters and
// without regard to case.
TEST(ContentRules, TypesByExtensionAndFormBodies) {
  EXPECT_EQ(ContentTypeOf("Index.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("img/a.png"), "image/png");
  EXPECT_EQ(ContentTypeOf("a.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeOf("dir.js/readme"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("archive.tar"), "application/octet-stream");
  EXPECT_TRUE(IsFormContentType("application/x-www-form-urlencoded; charset=UTF-8"));
  EXPECT_TRUE(IsFormContentType("Application/X-WWW-Form-Urlencoded"));
  EXPECT_FALSE(IsFormContentType("multipart/form-data; boundary=x"));
  EXPECT_FALSE(IsFormContentType(""));
}

TEST(ParseContentLength, TakesPlainDigitsWithin64BitsOnly) {
  // The last row carries an explicit length of 4 so that the view runs on past the zero byte; its
  // literal is split because "\03" would be read as a single octal escape.
  const struct {
    std::string_view text;
    std::optional<uint64_t> length;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"000012", 12},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past the largest
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+12", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"1,2", std::nullopt},
      {std::string_view("12\0"
                        "3",
                        4),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // The comparison prints only the lengths, so the trace adds the text that was parsed.
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseContentLength(c.text), c.length);
  }
}

TEST(FillResult, CutsToTheBufferAndAlwaysEndsInZero) {
  std::array<char, 8> buffer;
  // Filled with 'x' so that a terminator found later must have been written by FillResult.
  buffer.fill('x');
  FillResult(buffer, "short");
  EXPECT_STREQ(buffer.data(), "short");
  buffer.fill('x');
  // Eight bytes hold seven characters and the zero, hence "much lo".
  FillResult(buffer, "much longer than eight");
  EXPECT_EQ(std::string(buffer.data()), "much lo");
  // With one byte there is room for the terminator alone.
  FillResult(std::span<char>(buffer.data(), 1), "abc");
  EXPECT_EQ(buffer[0], '\0');
  FillResult(std::span<char>(), "abc");  // nothing to write into: left alone
}

}  // namespace
}  // namespace tandrel
