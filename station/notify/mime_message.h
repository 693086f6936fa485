// One e-mail as the station sends it: addresses, subject, text parts, file attachments and extra
// header lines, turned into the RFC 5322 / MIME text the SMTP session sends after DATA.
//
// Every setter that takes a header value refuses (returns false, changes nothing) a text with CR,
// LF or NUL, so nothing from the settings can add header lines or SMTP commands.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/notify/mime_encoding.h"

namespace halv {

struct CMimeAddress {
  std::string address;
  std::string name;  // display name; may be empty
};

// The character set of text parts: the station's texts are UTF-8.
inline constexpr std::string_view kDefaultCharset = "utf-8";

struct CMimePart {
  std::string content;  // the text before encoding
  std::string content_type = "text/plain";
  std::string charset;     // empty: kDefaultCharset
  std::string content_id;  // empty: no Content-ID line
  TransferEncoding encoding = TransferEncoding::kAuto;
};

struct CMimeAttachment {
  std::filesystem::path path;  // the file to attach
  std::string display_name;    // empty: the file name of the path
  bool is_inline = false;      // "inline", else "attachment"
  std::string content_type;    // empty: by the name's extension
  std::string charset;         // for text types; empty: kDefaultCharset
  std::string content_id;      // empty: no Content-ID line
  TransferEncoding encoding = TransferEncoding::kAuto;
};

enum class MultipartKind : int32_t { kChoose = 0, kMixed = 1, kAlternative = 2, kRelated = 3 };

// An attachment larger than this is left out of the mail.
inline constexpr uint64_t kMaxAttachmentBytes = 32ull * 1024 * 1024;

class CMimeMessage {
 public:
  // Takes the local time and zone now, the boundary tick and whether the user's language is
  // Japanese (then non-ASCII header texts are written in ISO-2022-JP).
  CMimeMessage();

  bool SetFrom(const CMimeAddress& from);
  // The single envelope recipient; also the To line when no To entry is added.
  bool SetRecipient(const CMimeAddress& recipient);
  bool AddTo(const CMimeAddress& to);    // header only
  bool AddCc(const CMimeAddress& cc);    // header and envelope
  bool AddBcc(const CMimeAddress& bcc);  // envelope only
  bool SetSubject(std::string_view subject);
  bool AddPart(CMimePart part);
  bool AddAttachment(CMimeAttachment attachment);
  // Header list: SetHeader replaces the first line of that name (exact case) or appends; AddHeader
  // appends; RemoveHeader takes out the first line of that name. Names are letters, digits and
  // "-"; values single lines.
  bool SetHeader(std::string_view name, std::string_view value);
  bool AddHeader(std::string_view name, std::string_view value);
  bool RemoveHeader(std::string_view name);
  std::optional<std::string> Header(std::string_view name) const;
  // The Message-ID without angle brackets (printable ASCII, no blanks, "<" or ">"). Without one,
  // Build makes one.
  bool SetMessageId(std::string_view id);
  void SetMultipartKind(MultipartKind kind) { multipart_kind_ = kind; }
  // Header texts in ISO-2022-JP (Japanese readers) rather than UTF-8.
  void SetJapanese(bool japanese) { japanese_ = japanese; }
  // The time of the Date line, and the tick the boundaries are made of (tests fix both).
  void SetDate(const std::tm& local, int zone);
  void SetBoundaryTick(uint32_t tick) { tick_ = tick; }

  const CMimeAddress& From() const { return from_; }
  const CMimeAddress& Recipient() const { return recipient_; }
  const std::vector<CMimeAddress>& To() const { return to_; }
  const std::vector<CMimeAddress>& Cc() const { return cc_; }
  const std::vector<CMimeAddress>& Bcc() const { return bcc_; }
  const std::string& Subject() const { return subject_; }
  const std::string& MessageId() const { return message_id_; }
  MultipartKind GetMultipartKind() const { return multipart_kind_; }
  // Attachments the last Build left out because they could not be read (or were too large).
  const std::vector<std::filesystem::path>& LeftOut() const { return left_out_; }

  // The whole text sent after DATA (dot-stuffed, CRLF, without the final ".").
  std::string Build();
  // Puts the standard header lines into the header list (Build calls it).
  void BuildHeaders();

 private:
  std::string FormatAddress(const CMimeAddress& a) const;
  std::string JoinAddresses(const std::vector<CMimeAddress>& list) const;
  void WriteHeaders(std::string& out) const;

  CMimeAddress from_;
  CMimeAddress recipient_;
  std::string subject_;
  std::vector<CMimePart> parts_;
  std::vector<CMimeAddress> to_;
  std::vector<CMimeAddress> cc_;
  std::vector<CMimeAddress> bcc_;
  std::vector<CMimeAttachment> attachments_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::tm local_time_{};
  int zone_ = 0;
  uint32_t tick_ = 0;
  MultipartKind multipart_kind_ = MultipartKind::kChoose;
  std::string message_id_;
  bool japanese_ = false;
  std::vector<std::filesystem::path> left_out_;
};

// A fresh Message-ID (without brackets): 128 random bits in hex, the time, and this host's name.
std::string MakeMessageId();

}  // namespace halv
