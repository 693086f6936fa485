/*
 * Checks how the text of a mail server field becomes a host and a port, and which characters make
 * a text unfit for a mail command. Both tests call the functions directly with fixed texts and
 * share no state.
 */
#include "station/core/mail_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using halv::MailServerAddress;
using halv::ParseMailServer;

TEST(MailFieldsTest, ServerFieldGivesHostAndPortWithTheDefaultOfTheConnectionKind) {
  struct Case {
    std::string text;
    bool implicit_tls;
    std::optional<MailServerAddress> expected;
  };
  // A port in the text wins over the default, so 587 stays even with implicit TLS. An IPv6 address
  // needs brackets, which are taken off the host, because its own colons could be mistaken for the
  // one before a port. The case with the NUL passes its length, 8; without it the string would end
  // after "host", which is a valid field.
  const Case cases[] = {
      {"smtp.example.org", false, MailServerAddress{"smtp.example.org", 25}},
      {"smtp.example.org", true, MailServerAddress{"smtp.example.org", 465}},
      {" mail.example.org:587 ", true, MailServerAddress{"mail.example.org", 587}},
      {"10.0.0.5:2525", false, MailServerAddress{"10.0.0.5", 2525}},
      {"host:1", false, MailServerAddress{"host", 1}},
      {"host:65535", false, MailServerAddress{"host", 65535}},
      {"[2001:db8::1]", false, MailServerAddress{"2001:db8::1", 25}},
      {"[::1]:2525", true, MailServerAddress{"::1", 2525}},
      {"[::ffff:10.0.0.1]", true, MailServerAddress{"::ffff:10.0.0.1", 465}},
      // Refused.
      {"", false, std::nullopt},
      {"   ", false, std::nullopt},
      {"host:0", false, std::nullopt},
      {"host:65536", false, std::nullopt},
      {"host:99999999999", false, std::nullopt},
      {"host:", false, std::nullopt},
      {"host:-25", false, std::nullopt},
      {"host:25x", false, std::nullopt},
      {":25", false, std::nullopt},
      {"host:25:26", false, std::nullopt},
      {"2001:db8::1", false, std::nullopt},  // the last part would read as a port
      {"[2001:db8::1", false, std::nullopt},
      {"[]:25", false, std::nullopt},
      {"[host.example]:25", false, std::nullopt},
      {"[::1]25", false, std::nullopt},
      {"smtp example.org", false, std::nullopt},
      {"user@smtp.example.org", false, std::nullopt},
      {"smtp://example.org", false, std::nullopt},
      {"smtp.example.org\r\nQUIT", false, std::nullopt},
      {std::string("host\0:25", 8), false, std::nullopt},
      {std::string(254, 'a'), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"" + (c.implicit_tls ? " implicit TLS" : ""));
    EXPECT_EQ(ParseMailServer(c.text, c.implicit_tls), c.expected);
  }
}

// CR and LF end a line in SMTP, so a text holding one would cut a command in two. Tabs and the
// bytes of UTF-8 letters are allowed.
TEST(MailFieldsTest, CommandBreaksAreCrLfAndNul) {
  EXPECT_FALSE(halv::HasCommandBreak(""));
  EXPECT_FALSE(halv::HasCommandBreak("Motion at the door\t\xC3\xA9"));
  EXPECT_TRUE(halv::HasCommandBreak("a\rb"));
  EXPECT_TRUE(halv::HasCommandBreak("a\nb"));
  // The length 3 keeps what follows the NUL; otherwise the text would be just "a".
  EXPECT_TRUE(halv::HasCommandBreak(std::string("a\0b", 3)));
}

}  // namespace
