#include "station/dialogs/notification_form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/language.h"

namespace {

using halv::EmailForm;
using halv::FtpForm;
using halv::NotifyField;

const halv::MailAddressTexts kAddressTexts{"The receiver address is not correct!",
                                           "The sender address is not correct!"};

halv::DataExchangeTexts Texts() {
  static const CLanguage language(halv::OstravaneStringTable());
  return halv::StationDataExchangeTexts(language);
}

CEmailSettings StoredMail() {
  CEmailSettings m;
  m.m_sServer = "mail.example.org";
  m.m_sUserName = "cam";
  m.m_sPassword = "pw";
  m.m_sFrom = "cam@example.org";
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
    void (*edit)(EmailForm&);
    NotifyField field;
    std::string message;
  };
  const std::string range = "Please enter an integer between 0 and 5.";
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
    const auto refusal = halv::TakeEmailForm(form, false, Texts(), kAddressTexts, mail);
    ASSERT_TRUE(refusal.has_value());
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
    EXPECT_EQ(form.picture_count, "3");
    EXPECT_EQ(form.size_row, 2);
    form.to = "night@example.org";
    form.password = std::string(31, 'p');  // the longest allowed
    form.picture_count = c.ip_change ? "99" : "5";
    form.size_row = 3;
    ASSERT_FALSE(halv::TakeEmailForm(form, c.ip_change, Texts(), kAddressTexts, mail));
    CEmailSettings expected = StoredMail();
    expected.m_sTo = "night@example.org";
    expected.m_sPassword = std::string(31, 'p');
    expected.m_nToCount = 1;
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
    const auto refusal = halv::TakeFtpForm(form, Texts(), ftp);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->message, c.message);
    EXPECT_EQ(ftp, StoredFtp());
  }

  CFtpSettings ftp = StoredFtp();
  FtpForm form = halv::FtpFormFrom(ftp);
  EXPECT_EQ(form.picture_count, "2");
  EXPECT_EQ(form.size_row, 1);
  form.address = "ftp://other.example.org/";
  form.picture_count = "1";
  form.size_row = 0;
  ASSERT_FALSE(halv::TakeFtpForm(form, Texts(), ftp));
  CFtpSettings expected = StoredFtp();
  expected.m_sFtp = "ftp://other.example.org/";
  expected.m_nPicNum = 1;
  expected.m_nSize = 0;
  EXPECT_EQ(ftp, expected);
}

}  // namespace
