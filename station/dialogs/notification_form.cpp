/*
 * Moves mail and FTP settings between their stored records and plain text forms, with checks on
 * the way back. The two From functions turn a record into field contents; the two Take functions
 * run their checks in a fixed order and return the first refusal, naming the field it concerns.
 * Each Take function fills a copy of the record and assigns it back as its last step, which is how
 * a refusal at any point leaves the caller's record alone. Nothing is kept between calls.
 */
#include "station/dialogs/notification_form.h"

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/mail_fields.h"

namespace halv {

namespace {

// The first field, in the order given, that holds a CR, LF or NUL.
struct TextField {
  // A reference, not a copy: the string must outlive the check. The callers below pass members of
  // the form, which lives through the whole call.
  const std::string& text;
  NotifyField field;
};

std::optional<NotifyRefusal> FirstCommandBreak(std::initializer_list<TextField> fields,
                                               const NotifyTexts& notify_texts) {
  for (const TextField& f : fields) {
    if (!HasCommandBreak(f.text)) continue;
    // The template is copied because the replacement edits it. Just the first "%s" is filled in,
    // and a text without one is shown as it stands.
    std::string message = notify_texts.command_break;
    if (const auto at = message.find("%s"); at != std::string::npos)
      message.replace(at, 2, NotifyFieldName(f.field));
    return NotifyRefusal{f.field, std::move(message)};
  }
  return std::nullopt;
}

// A stored size outside 0..3 becomes -1, no row selected. The Take functions skip a row of -1, so
// such a stored size survives an OK in which the user picks no row.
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
    // The list order decides which field is reported when several are too long, so it should
    // follow the order in which the user reads the dialog.
    FieldCheck check = CheckLength(c.text, c.max_chars, texts);
    if (!check.ok()) return NotifyRefusal{c.field, std::move(check.message)};
  }
  return std::nullopt;
}

}  // namespace

std::string_view NotifyFieldName(NotifyField field) {
  switch (field) {
    case NotifyField::kServer:
      return "SMTP Server";
    case NotifyField::kUserName:
      return "User name";
    case NotifyField::kPassword:
      return "Password";
    case NotifyField::kFrom:
      return "From";
    case NotifyField::kTo:
      return "To";
    case NotifyField::kSubject:
      return "Subject";
    case NotifyField::kPictureCount:
      return "Number of event snapshots";
    case NotifyField::kFtpAddress:
      return "FTP address";
  }
  // Reached for a value outside the enumeration. The switch has no default, so compilers that warn
  // about unhandled enumerators can point out a newly added field.
  return {};
}

NotifyTexts StationNotifyTexts(const CLanguage& language) {
  // The values are matched to NotifyTexts by position: receiver, sender, command_break,
  // smtp_server. All four are strings, so a swapped pair would compile and show the wrong message.
  return NotifyTexts{language.LangText("IDS_MSG_RECEIVER_ADDRESS_INCORRECT",
                                       ostravane::IDS_MSG_RECEIVER_ADDRESS_INCORRECT),
                     language.LangText("IDS_MSG_SENDER_ADDRESS_INCORRECT",
                                       ostravane::IDS_MSG_SENDER_ADDRESS_INCORRECT),
                     language.LangTextById(ostravane::kMsgCommandBreak),
                     language.LangTextById(ostravane::kMsgSmtpServerIncorrect)};
}

EmailForm EmailFormFrom(const CEmailSettings& mail) {
  EmailForm form;
  form.server = mail.m_sServer;
  form.user_name = mail.m_sUserName;
  form.password = mail.m_sPassword;
  form.from = mail.m_sFrom;
  form.to = mail.m_sTo;
  form.subject = mail.m_sSubject;
  // The count travels as text because the user edits it freely; CheckInteger turns it back into a
  // number on OK.
  form.picture_count = std::to_string(mail.m_nPicNum);
  form.size_row = RowOf(mail.m_nSize);
  form.implicit_tls = mail.m_bImplicitTLS != 0;
  form.accept_untrusted = mail.m_bAcceptSelfSigned != 0;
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
                                           const NotifyTexts& notify_texts, CEmailSettings& mail) {
  // This asks for an "@" somewhere in the text and nothing more: "a@b" passes, and so does "@"
  // alone. An empty address is refused here too.
  if (form.to.find('@') == std::string::npos)
    return NotifyRefusal{NotifyField::kTo, notify_texts.receiver};
  if (form.from.find('@') == std::string::npos)
    return NotifyRefusal{NotifyField::kFrom, notify_texts.sender};
  // Runs before the server is parsed, so a line break in the server field gets the message that
  // names the field rather than the one about the server's form.
  if (auto refusal = FirstCommandBreak({{form.server, NotifyField::kServer},
                                        {form.user_name, NotifyField::kUserName},
                                        {form.password, NotifyField::kPassword},
                                        {form.from, NotifyField::kFrom},
                                        {form.to, NotifyField::kTo},
                                        {form.subject, NotifyField::kSubject}},
                                       notify_texts))
    return refusal;
  // The TLS choice is handed to the parser along with the text. An empty server skips the parse.
  if (!form.server.empty() && !ParseMailServer(form.server, form.implicit_tls))
    return NotifyRefusal{NotifyField::kServer, notify_texts.smtp_server};
  if (auto refusal = FirstTooLong({{form.user_name, kAccountTextChars, NotifyField::kUserName},
                                   {form.password, kAccountTextChars, NotifyField::kPassword},
                                   {form.subject, kSubjectChars, NotifyField::kSubject}},
                                  texts))
    return refusal;
  // CheckInteger writes its number straight into the record it is given, so the copy has to exist
  // before the picture count is checked.
  CEmailSettings out = mail;
  // For the IP-change mail neither picture field is read, so the copy keeps the count and size it
  // took from the stored record, whatever the form holds.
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
  out.m_bImplicitTLS = form.implicit_tls ? 1 : 0;
  out.m_bAcceptSelfSigned = form.accept_untrusted ? 1 : 0;
  mail = std::move(out);
  return std::nullopt;
}

std::optional<NotifyRefusal> TakeFtpForm(const FtpForm& form, const DataExchangeTexts& texts,
                                         const NotifyTexts& notify_texts, CFtpSettings& ftp) {
  // Same order as for mail: line breaks, then lengths, then the picture count. With a line break
  // in the password and an address of 300 characters, the password is reported first.
  if (auto refusal = FirstCommandBreak({{form.address, NotifyField::kFtpAddress},
                                        {form.user_name, NotifyField::kUserName},
                                        {form.password, NotifyField::kPassword}},
                                       notify_texts))
    return refusal;
  if (auto refusal = FirstTooLong({{form.address, kFtpAddressChars, NotifyField::kFtpAddress},
                                   {form.user_name, kAccountTextChars, NotifyField::kUserName},
                                   {form.password, kAccountTextChars, NotifyField::kPassword}},
                                  texts))
    return refusal;
  CFtpSettings out = ftp;
  // The lowest count is 1 here, so "0" is refused although the mail form accepts it.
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
