/*
 * Checks the rules behind the mail and FTP dialogs without any widget. A stored record is turned
 * into a form of plain texts and rows, one or more fields are edited, and the take function either
 * returns a refusal with the field and message or writes the form into the record. A refusal must
 * leave the record exactly as it was, so the refusal tests compare it with a fresh copy. The
 * tables cover limits, address and server syntax, line breaks and NUL, and the IP-change mode, in
 * which the picture fields are passed over.
 */
#include "station/dialogs/notification_form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/language.h"

namespace {

using halv::EmailForm;
using halv::FtpForm;
using halv::NotifyField;

// Built on first use, which lets the constant kAddressTexts below call it before main() has
// started.
const CLanguage& Language() {
  static const CLanguage language(halv::OstravaneStringTable());
  return language;
}

halv::DataExchangeTexts Texts() { return halv::StationDataExchangeTexts(Language()); }

const halv::NotifyTexts kAddressTexts = halv::StationNotifyTexts(Language());

// The field argument is the label as the message shows it, such as "Subject", set between double
// quotes.
std::string BreakMessage(const char* field) {
  return std::string("The field \"") + field + "\" must not hold a line break or a NUL character.";
}

// A record the form accepts as it stands, so a refusal in a test comes from that test's own edit.
CEmailSettings StoredMail() {
  CEmailSettings m;
  m.m_sServer = "mail.example.org";
  m.m_sUserName = "cam";
  m.m_sPassword = "pw";
  m.m_sFrom = "cam@example.org";
  // Starts at 0 so that an accepted form can be seen to set it to 1.
  m.m_nToCount = 0;
  m.m_sTo = "guard@example.org";
  m.m_sSubject = "Default";
  m.m_nPicNum = 3;
  m.m_nSize = 2;
  return m;
}

CFtpSettings StoredFtp() {
  CFtpSettings f;
  f.m_sFtp = "ftp.example.org/cam";
  f.m_sUserName = "up";
  f.m_sPassword = "pw";
  f.m_nPicNum = 2;
  f.m_nSize = 1;
  return f;
}

TEST(NotificationFormTest, TheMailFormRefusesAtTheFirstBadFieldAndLeavesTheRecord) {
  struct Case {
    const char* name;
    // Spoils a form that was valid until then. It captures nothing, so a plain function pointer
    // will do.
    void (*edit)(EmailForm&);
    NotifyField field;
    std::string message;
  };
  const std::string range = "Please enter an integer between 0 and 5.";
  // The length rows lie one past the limit: 32 against 31 for user name and password, 256 against
  // 255 for the subject. A count outside 0 to 5 gets the range message, while a text that is no
  // number gets the one asking for an integer.
  const Case cases[] = {
      // The receiver is checked first, even when the sender is wrong too.
      {"both without @",
       [](EmailForm& f) {
         f.to = "guard";
         f.from = "cam";
       },
       NotifyField::kTo, kAddressTexts.receiver},
      {"from without @", [](EmailForm& f) { f.from = "cam.example.org"; }, NotifyField::kFrom,
       kAddressTexts.sender},
      {"6 pictures", [](EmailForm& f) { f.picture_count = "6"; }, NotifyField::kPictureCount,
       range},
      {"-1 pictures", [](EmailForm& f) { f.picture_count = "-1"; }, NotifyField::kPictureCount,
       range},
      {"no number", [](EmailForm& f) { f.picture_count = "x"; }, NotifyField::kPictureCount,
       Texts().integer},
      {"user 32", [](EmailForm& f) { f.user_name = std::string(32, 'u'); }, NotifyField::kUserName,
       halv::FormatNumbers(Texts().max_length, 31)},
      {"password 32", [](EmailForm& f) { f.password = std::string(32, 'p'); },
       NotifyField::kPassword, halv::FormatNumbers(Texts().max_length, 31)},
      {"subject 256", [](EmailForm& f) { f.subject = std::string(256, 's'); },
       NotifyField::kSubject, halv::FormatNumbers(Texts().max_length, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEmailSettings mail = StoredMail();
    EmailForm form = halv::EmailFormFrom(mail);
    c.edit(form);
    // The false selects the event mail, the mode in which the picture count is checked at all.
    const auto refusal = halv::TakeEmailForm(form, false, Texts(), kAddressTexts, mail);
    ASSERT_TRUE(refusal.has_value());
    // The field matters as much as the text, as it tells the dialog where to put the focus.
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->message, c.message);
    EXPECT_EQ(mail, StoredMail());
  }
}

TEST(NotificationFormTest, TheMailFormTakesTheEditsOverAndMarksTheRecipientConfirmed) {
  struct Case {
    const char* name;
    bool ip_change;
    int pictures;  // expected after OK
    int size;
  };
  // In IP-change mode the picture fields are neither checked nor taken: the stored values stay.
  const Case cases[] = {{"event mail", false, 5, 3}, {"ip-change mail", true, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEmailSettings mail = StoredMail();
    EmailForm form = halv::EmailFormFrom(mail);
    // The form holds the count as text, as typed in an edit, and the size as a row number.
    EXPECT_EQ(form.picture_count, "3");
    EXPECT_EQ(form.size_row, 2);
    form.to = "night@example.org";
    form.password = std::string(31, 'p');  // the longest allowed
    // 99 would be refused in an event mail, so its passing in IP-change mode shows that the field
    // is not even looked at there.
    form.picture_count = c.ip_change ? "99" : "5";
    form.size_row = 3;
    // An empty result means accepted. From here on the record must carry the edits.
    ASSERT_FALSE(halv::TakeEmailForm(form, c.ip_change, Texts(), kAddressTexts, mail));
    CEmailSettings expected = StoredMail();
    expected.m_sTo = "night@example.org";
    expected.m_sPassword = std::string(31, 'p');
    expected.m_nToCount = 1;
    // Event mail takes 5 and row 3 from the form. IP-change mail keeps the stored 3 and 2,
    // although the form holds 99 and row 3.
    expected.m_nPicNum = c.pictures;
    expected.m_nSize = c.size;
    EXPECT_EQ(mail, expected);
  }
}

TEST(NotificationFormTest, TheFtpFormChecksCountAndLengthsAndTakesTheEditsOver) {
  struct Case {
    const char* name;
    void (*edit)(FtpForm&);
    NotifyField field;
    std::string message;
  };
  const std::string range = "Please enter an integer between 1 and 5.";
  // Unlike in a mail, 0 pictures is an error here. The address may hold 255 characters and the
  // user name 31, so 256 and 32 are the first lengths refused.
  const Case cases[] = {
      {"0 pictures", [](FtpForm& f) { f.picture_count = "0"; }, NotifyField::kPictureCount, range},
      {"6 pictures", [](FtpForm& f) { f.picture_count = "6"; }, NotifyField::kPictureCount, range},
      {"address 256", [](FtpForm& f) { f.address = std::string(256, 'a'); },
       NotifyField::kFtpAddress, halv::FormatNumbers(Texts().max_length, 255)},
      {"user 32", [](FtpForm& f) { f.user_name = std::string(32, 'u'); }, NotifyField::kUserName,
       halv::FormatNumbers(Texts().max_length, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFtpSettings ftp = StoredFtp();
    FtpForm form = halv::FtpFormFrom(ftp);
    c.edit(form);
    const auto refusal = halv::TakeFtpForm(form, Texts(), kAddressTexts, ftp);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->message, c.message);
    EXPECT_EQ(ftp, StoredFtp());
  }

  // The accepted way, with edits that all differ from the stored values. The count of 1 is the
  // lowest allowed, and the address must be stored as typed, with its scheme and closing slash.
  CFtpSettings ftp = StoredFtp();
  FtpForm form = halv::FtpFormFrom(ftp);
  EXPECT_EQ(form.picture_count, "2");
  EXPECT_EQ(form.size_row, 1);
  form.address = "ftp://other.example.org/";
  form.picture_count = "1";
  form.size_row = 0;
  ASSERT_FALSE(halv::TakeFtpForm(form, Texts(), kAddressTexts, ftp));
  CFtpSettings expected = StoredFtp();
  expected.m_sFtp = "ftp://other.example.org/";
  expected.m_nPicNum = 1;
  expected.m_nSize = 0;
  EXPECT_EQ(ftp, expected);
}

// Every field that reaches a mail header or an SMTP/FTP command refuses CR, LF and NUL, each with
// the message naming that field; the record stays as it was.
TEST(NotificationFormTest, FieldsThatReachACommandOrHeaderRefuseLineBreaksAndNul) {
  // The NUL is built with a count because "\0" as a literal would give an empty string. The last
  // entry has text after the break, so a check of the final character would not be enough.
  const std::string breaks[] = {"\r", "\n", std::string(1, '\0'), "\r\nRCPT TO:<x@evil.example>"};
  struct MailCase {
    const char* name;
    // A pointer to member lets one loop write to whichever field the row names.
    std::string EmailForm::*member;
    NotifyField field;
    const char* prefix;  // keeps the address checks satisfied
  };
  const MailCase mail_cases[] = {
      {"SMTP Server", &EmailForm::server, NotifyField::kServer, "smtp.example.org"},
      {"User name", &EmailForm::user_name, NotifyField::kUserName, "cam"},
      {"Password", &EmailForm::password, NotifyField::kPassword, "pw"},
      {"From", &EmailForm::from, NotifyField::kFrom, "cam@example.org"},
      {"To", &EmailForm::to, NotifyField::kTo, "guard@example.org"},
      {"Subject", &EmailForm::subject, NotifyField::kSubject, "Motion"},
  };
  for (const MailCase& c : mail_cases) {
    for (const std::string& bad : breaks) {
      // The first character is shown as a number because it cannot be printed: 13, 10, 0 and 13
      // again for the entry that starts with CR.
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(bad[0])));
      // Six fields, four breaks and two modes make 48 refusals. The mode has no say here, as these
      // fields are used by both kinds of mail.
      for (bool ip_change : {false, true}) {
        CEmailSettings mail = StoredMail();
        EmailForm form = halv::EmailFormFrom(mail);
        // The dot binds tighter than .*, so c.member is read first and then applied to form.
        // Adding a std::string keeps an embedded NUL in place.
        form.*c.member = c.prefix + bad;
        const auto refusal = halv::TakeEmailForm(form, ip_change, Texts(), kAddressTexts, mail);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->field, c.field);
        // The row's name doubles as the label expected in the message, so renaming a row breaks
        // this check.
        EXPECT_EQ(refusal->message, BreakMessage(c.name));
        EXPECT_EQ(mail, StoredMail());
      }
    }
  }
  struct FtpCase {
    const char* name;
    std::string FtpForm::*member;
    NotifyField field;
  };
  const FtpCase ftp_cases[] = {
      {"FTP address", &FtpForm::address, NotifyField::kFtpAddress},
      {"User name", &FtpForm::user_name, NotifyField::kUserName},
      {"Password", &FtpForm::password, NotifyField::kPassword},
  };
  for (const FtpCase& c : ftp_cases) {
    for (const std::string& bad : breaks) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(bad[0])));
      CFtpSettings ftp = StoredFtp();
      FtpForm form = halv::FtpFormFrom(ftp);
      // The leading letter keeps the break away from the start of the field, where trimming could
      // hide it.
      form.*c.member = "x" + bad;
      const auto refusal = halv::TakeFtpForm(form, Texts(), kAddressTexts, ftp);
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal->field, c.field);
      EXPECT_EQ(refusal->message, BreakMessage(c.name));
      EXPECT_EQ(ftp, StoredFtp());
    }
  }
}

// The server field takes "host[:port]" (an IPv6 address in brackets); empty means no account yet.
// The TLS choices are shown as stored and taken over with the rest.
TEST(NotificationFormTest, TheServerFieldTakesHostAndPortAndTheTlsChoicesGoWithIt) {
  const std::string server_message =
      "The SMTP server is not correct! Enter a host name or address, optionally followed by a "
      "colon and a port from 1 to 65535; an IPv6 address goes in brackets, as [2001:db8::1]:587.";
  struct Case {
    const char* server;
    bool implicit_tls;
    bool accepted;
  };
  // Ports 0 and 70000 lie outside 1 to 65535, and a colon with nothing after it is no port. An
  // IPv6 address without brackets is refused since its own colons cannot be told from the one
  // before a port. The TLS choice varies between rows but has no effect on whether the server is
  // accepted.
  const Case cases[] = {
      {"smtp.example.org", false, true},
      {"smtp.example.org:587", false, true},
      {"smtp.example.org", true, true},
      {"[2001:db8::1]:2525", true, true},
      {"", false, true},
      {"smtp.example.org:0", false, false},
      {"smtp.example.org:70000", true, false},
      {"2001:db8::1", false, false},
      {"smtp.example.org:", false, false},
      {"smtp example.org", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + (c.implicit_tls ? " implicit" : ""));
    CEmailSettings mail = StoredMail();
    EmailForm form = halv::EmailFormFrom(mail);
    EXPECT_FALSE(form.implicit_tls);
    EXPECT_FALSE(form.accept_untrusted);
    form.server = c.server;
    form.implicit_tls = c.implicit_tls;
    // Set in refused rows as well, where the comparison with the stored record shows that it did
    // not get through.
    form.accept_untrusted = true;
    const auto refusal = halv::TakeEmailForm(form, false, Texts(), kAddressTexts, mail);
    if (!c.accepted) {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(refusal->field, NotifyField::kServer);
      EXPECT_EQ(refusal->message, server_message);
      EXPECT_EQ(mail, StoredMail());
      continue;
    }
    // gtest evaluates the streamed part when the assertion fails, so refusal->message is not read
    // while refusal is empty.
    ASSERT_FALSE(refusal.has_value()) << refusal->message;
    EXPECT_EQ(mail.m_sServer, c.server);
    EXPECT_EQ(mail.m_bImplicitTLS, c.implicit_tls ? 1 : 0);
    EXPECT_EQ(mail.m_bAcceptSelfSigned, 1);
    // Reading the record back into a form closes the circle: what was taken over is also what the
    // dialog would show next time.
    const EmailForm again = halv::EmailFormFrom(mail);
    EXPECT_EQ(again.implicit_tls, c.implicit_tls);
    EXPECT_TRUE(again.accept_untrusted);
  }
}

}  // namespace
