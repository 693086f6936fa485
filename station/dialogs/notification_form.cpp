#include "station/dialogs/notification_form.h"

namespace halv {

namespace {

int RowOf(int size) { return size >= 0 && size < kPictureSizeRows ? size : -1; }

// The first refusal among length checks, in the order given.
struct LengthCheck {
  const std::string& text;
  std::size_t max_chars;
  NotifyField field;
};

std::optional<NotifyRefusal> FirstTooLong(std::initializer_list<LengthCheck> checks,
                                          const DataExchangeTexts& texts) {
  for (const LengthCheck& c : checks) {
    FieldCheck check = CheckLength(c.text, c.max_chars, texts);
    if (!check.ok()) return NotifyRefusal{c.field, std::move(check.message)};
  }
  return std::nullopt;
}

}  // namespace

EmailForm EmailFormFrom(const CEmailSettings& mail) {
  EmailForm form;
  form.server = mail.m_sServer;
  form.user_name = mail.m_sUserName;
  form.password = mail.m_sPassword;
  form.from = mail.m_sFrom;
  form.to = mail.m_sTo;
  form.subject = mail.m_sSubject;
  form.picture_count = std::to_string(mail.m_nPicNum);
  form.size_row = RowOf(mail.m_nSize);
  return form;
}

FtpForm FtpFormFrom(const CFtpSettings& ftp) {
  FtpForm form;
  form.address = ftp.m_sFtp;
  form.user_name = ftp.m_sUserName;
  form.password = ftp.m_sPassword;
  form.picture_count = std::to_string(ftp.m_nPicNum);
  form.size_row = RowOf(ftp.m_nSize);
  return form;
}

std::optional<NotifyRefusal> TakeEmailForm(const EmailForm& form, bool ip_change,
                                           const DataExchangeTexts& texts,
                                           const MailAddressTexts& address_texts,
                                           CEmailSettings& mail) {
  if (form.to.find('@') == std::string::npos)
    return NotifyRefusal{NotifyField::kTo, address_texts.receiver};
  if (form.from.find('@') == std::string::npos)
    return NotifyRefusal{NotifyField::kFrom, address_texts.sender};
  if (auto refusal = FirstTooLong({{form.user_name, kAccountTextChars, NotifyField::kUserName},
                                   {form.password, kAccountTextChars, NotifyField::kPassword},
                                   {form.subject, kSubjectChars, NotifyField::kSubject}},
                                  texts))
    return refusal;
  CEmailSettings out = mail;
  if (!ip_change) {
    FieldCheck check = CheckInteger(form.picture_count, kMailPicturesLowest, kPicturesHighest,
                                    texts, out.m_nPicNum);
    if (!check.ok()) return NotifyRefusal{NotifyField::kPictureCount, std::move(check.message)};
    if (form.size_row >= 0 && form.size_row < kPictureSizeRows) out.m_nSize = form.size_row;
  }
  out.m_sServer = form.server;
  out.m_sUserName = form.user_name;
  out.m_sPassword = form.password;
  out.m_sFrom = form.from;
  out.m_sTo = form.to;
  out.m_sSubject = form.subject;
  out.m_nToCount = 1;
  mail = std::move(out);
  return std::nullopt;
}

std::optional<NotifyRefusal> TakeFtpForm(const FtpForm& form, const DataExchangeTexts& texts,
                                         CFtpSettings& ftp) {
  if (auto refusal = FirstTooLong({{form.address, kFtpAddressChars, NotifyField::kFtpAddress},
                                   {form.user_name, kAccountTextChars, NotifyField::kUserName},
                                   {form.password, kAccountTextChars, NotifyField::kPassword}},
                                  texts))
    return refusal;
  CFtpSettings out = ftp;
  FieldCheck check =
      CheckInteger(form.picture_count, kFtpPicturesLowest, kPicturesHighest, texts, out.m_nPicNum);
  if (!check.ok()) return NotifyRefusal{NotifyField::kPictureCount, std::move(check.message)};
  if (form.size_row >= 0 && form.size_row < kPictureSizeRows) out.m_nSize = form.size_row;
  out.m_sFtp = form.address;
  out.m_sUserName = form.user_name;
  out.m_sPassword = form.password;
  ftp = std::move(out);
  return std::nullopt;
}

}  // namespace halv
