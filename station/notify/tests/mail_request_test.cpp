// A queued mail's file form and the composition of the station's two mails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/notify/event_mails.h"
#include "station/notify/mail_request.h"
#include "station/notify/mail_transport.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

// The span points into the string's own storage and copies nothing, so the string must live as
// long as the span is read. A temporary passed straight into a call is fine, since it lasts until
// the whole expression is done.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

CMailRequest Full() {
  CMailRequest r;
  r.sender_name = "Halvorantis 2";
  r.from = "cam@example.org";
  r.recipient_count = 1;
  r.recipient_name = "anna";
  r.recipient_address = "anna@example.org";
  r.subject = "Bewegung: \xE6\x97\xA5\xE6\x9C\xAC";  // any bytes, UTF-8 here
  r.body = "line one\r\nline two\n:colon 12:\n";
  r.picture_size = 2;
  r.picture_names = {"20240305-090405.jpg", "20240305-090406.jpg"};
  r.picture_count = 2;
  r.attempts = 4;
  return r;
}

TEST(MailRequestFile, RoundTripsEveryFieldButTheFolder) {
  CMailRequest r = Full();
  // The folder is set to show that it does not travel: the parsed request equals the original only
  // once this field has been cleared again.
  r.folder = "/somewhere";
  const std::string file = SerializeMailRequest(r);
  const auto back = ParseMailRequest(Bytes(file));
  ASSERT_TRUE(back.has_value());
  r.folder.clear();
  EXPECT_EQ(*back, r);
}

// Each case damages one valid file in a single way and expects no request back. Text fields stand
// in the file as length, colon, bytes and newline. The body, for example, is 8+2+8+1+10+1 = 30
// bytes and is written as "30:line one...".
TEST(MailRequestFile, MalformedFilesAreRefused) {
  const std::string good = SerializeMailRequest(Full());
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Changes the first match only. If the piece is absent, find returns npos and replace throws
  // std::out_of_range, so a stale case stops the test instead of quietly parsing the unchanged
  // file.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"other version", replaced("HALVMAIL 1", "HALVMAIL 2")},
      {"cut short", good.substr(0, good.size() - 5)},
      {"trailing bytes", good + "x"},
      {"length past the end", replaced("30:line one", "999:line one")},
      {"length with a sign", replaced("15:cam@example.org", "+15:cam@example.org")},
      {"huge length", replaced("15:cam@example.org", "99999999999999999999:cam")},
      {"no newline after a field", replaced("15:cam@example.org\n", "15:cam@example.org;")},
      {"picture leaving its folder", replaced("19:20240305-090405.jpg", "19:../../etc/passwd.jpg")},
      {"picture not a jpeg", replaced("20240305-090406.jpg", "20240305-090406.exe")},
      {"six pictures", replaced("1:2\n19:2024", "1:6\n19:2024")},
      {"negative attempts", replaced("HALVMAIL 1\n1:4", "HALVMAIL 1\n2:-4")},
      {"no recipient count", replaced("1:1\n4:anna", "1:0\n4:anna")},
      {"size out of range", replaced("1:2\n1:2\n", "1:7\n1:2\n")},
      {"over the file limit", good + std::string(kMailMaxFileBytes, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseMailRequest(Bytes(c.bytes)).has_value());
  }
}

// The sequence is padded with zeros to 16 decimal digits. The picture folder has the same name
// without ".mail", and MailRequestSequence turns only the file name back into its number.
TEST(MailRequestFile, NamesBySequence) {
  const auto file = MailRequestFile("/q", 42);
  EXPECT_EQ(file, std::filesystem::path("/q/0000000000000042.mail"));
  EXPECT_EQ(MailPictureFolder("/q", 42), std::filesystem::path("/q/0000000000000042"));
  EXPECT_EQ(MailRequestSequence(file), 42u);
  // None of these may count as a request: a bare picture folder name, a name with a temporary
  // suffix, one without digits, and one with hex letters.
  for (const char* other :
       {"0000000000000042", "0000000000000042.mail.tmp.abc", "x.mail", "00000000000000ab.mail"})
    EXPECT_FALSE(MailRequestSequence(other).has_value()) << other;
}

EventMailTexts BuiltInTexts() {
  // The static is built on the first call and lasts for the rest of the run, so the language
  // outlives the texts returned here.
  static CLanguage language(OstravaneStringTable());
  return EventMailTextsFrom(language);
}

TEST(EventMails, TextsAsTheStationWritesThem) {
  std::tm now{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 stand for 2024 and March.
  now.tm_year = 124;
  now.tm_mon = 2;
  now.tm_mday = 5;
  now.tm_hour = 9;
  now.tm_min = 4;
  now.tm_sec = 5;
  CEmailSettings s;
  s.m_sFrom = "cam@example.org";
  s.m_sTo = "anna@example.org";
  s.m_nToCount = 1;
  s.m_sSubject = "Default";
  s.m_nPicNum = 9;  // more than a mail carries
  s.m_nSize = 2;
  const EventMailTexts texts = BuiltInTexts();

  const CMailRequest motion = MakeEventMailRequest(s, texts, now);
  EXPECT_EQ(motion.body,
            "Halvorantis 2 Event report - motion event occurred at 2024/03/05 09:04:05.");
  // The subject setting is exactly "Default", which makes the mail use its body as its subject.
  EXPECT_EQ(motion.subject, motion.body);
  EXPECT_EQ(motion.sender_name, "Halvorantis 2");
  EXPECT_EQ(motion.from, "cam@example.org");
  EXPECT_EQ(motion.recipient_name, "anna");
  EXPECT_EQ(motion.recipient_address, "anna@example.org");
  EXPECT_EQ(motion.recipient_count, 1);
  EXPECT_EQ(motion.picture_count, 5);
  EXPECT_EQ(motion.picture_size, 2);

  s.m_sSubject = "Alarm at the door";
  s.m_sTo = "nobody";
  const CMailRequest ip = MakeIpChangeMailRequest(s, texts, "192.168.1.20", now);
  EXPECT_EQ(ip.body,
            "Halvorantis 2 Event report - IP address change to 192.168.1.20 at 2024/03/05 "
            "09:04:05.");
  EXPECT_EQ(ip.subject, "Alarm at the door");
  EXPECT_EQ(ip.recipient_name, "nobody");  // no "@": the whole text
  // The settings still ask for nine pictures of size 2, but an address change mail carries none,
  // so both numbers are 0.
  EXPECT_EQ(ip.picture_count, 0);
  EXPECT_EQ(ip.picture_size, 0);

  s.m_sSubject = "default";  // only the exact text means "the body"
  EXPECT_EQ(MakeEventMailRequest(s, texts, now).subject, "default");
}

// Semicolons and commas both separate recipients, blanks around an address are trimmed, and empty
// pieces are dropped. A setting of separators alone therefore gives an empty list, not blank
// addresses.
TEST(EventMails, RecipientsOfAnAddressSetting) {
  struct Case {
    const char* setting;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"anna@example.org", {"anna@example.org"}},
      {"anna@example.org;bob@example.net", {"anna@example.org", "bob@example.net"}},
      {" anna@example.org , bob@example.net ;", {"anna@example.org", "bob@example.net"}},
      {";;, ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> got;
    for (const MailRecipient& r : SplitRecipients(c.setting)) got.push_back(r.address);
    EXPECT_EQ(got, c.addresses);
  }
  EXPECT_EQ(SplitRecipients("bob@example.net, x")[0].name, "bob");
}

TEST(OutgoingMail, HeadersCannotBeInjectedAndPicturesComeFromTheFolder) {
  CMailRequest r = Full();
  r.subject = "Alarm\r\nBcc: victim@example.org";
  r.sender_name = "Cam\n";
  r.folder = "/data/mail/queue/0000000000000003";
  const OutgoingMail mail = OutgoingMailOf(r);
  // CR and LF each become one blank, so "\r\n" leaves two blanks and the "Bcc:" text stays inside
  // the subject line.
  EXPECT_EQ(mail.subject, "Alarm  Bcc: victim@example.org");
  EXPECT_EQ(mail.sender_name, "Cam ");
  ASSERT_EQ(mail.recipients.size(), 1u);
  EXPECT_EQ(mail.recipients[0].name, "anna");
  ASSERT_EQ(mail.attachments.size(), 2u);
  // The request holds bare file names; the full path comes from joining them to its folder.
  EXPECT_EQ(mail.attachments[1], r.folder / "20240305-090406.jpg");
  EXPECT_EQ(mail.body, r.body);
}

// Attempts count from 1, so attempt 1 takes the first step. Any attempt beyond the list, such as
// 50 with three steps, takes the last one.
TEST(OutgoingMail, RetryDelaysFollowTheirStepsThenKeepTheLast) {
  const std::vector<std::chrono::milliseconds> steps = {10s, 30s, 60s};
  EXPECT_EQ(RetryDelay(1, steps), 10s);
  EXPECT_EQ(RetryDelay(2, steps), 30s);
  EXPECT_EQ(RetryDelay(3, steps), 60s);
  EXPECT_EQ(RetryDelay(50, steps), 60s);
}

}  // namespace
}  // namespace halv
