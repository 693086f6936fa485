/*
 * Collects the pieces of one mail and writes them out as a single text. The setters check their
 * input before storing it, so Build can put the values into header lines without checking again.
 * Build first refreshes the header list, then writes it from back to front, then adds the text
 * parts and the attachments between boundary lines. It changes the object: the header list, a
 * generated Message-ID, a chosen multipart kind and the list of omitted files stay behind for the
 * getters and the next Build.
 */
#include "station/notify/mime_message.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <span>

#include "platform/unique_fd.h"
#include "station/notify/mime_date.h"
#include "station/notify/mime_header.h"
#include "station/notify/mime_types.h"

namespace halv {

namespace {

constexpr std::string_view kPreamble = "This is a multipart message in MIME format";
// Longest address (RFC 5321's path less its brackets) and display name or subject we accept.
constexpr size_t kMaxAddressBytes = 254;
constexpr size_t kMaxTextBytes = 512;

uint32_t MonotonicMilliseconds() {
  // The cut to 32 bits wraps after about 49.7 days, which is harmless here: the value only varies
  // boundaries and the fallback Message-ID.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

std::string Boundary(int index, uint32_t tick) {
  char buf[40];
  // The index keeps the outer (0) and inner (1) boundary of one mail apart, as both use the same
  // tick. Tick 0x1A2B with index 0 ends in "_000_00001A2B".
  std::snprintf(buf, sizeof buf, "Halvorantis_%03d_%8.8X", index, tick);
  return buf;
}

// Angle brackets are refused because FormatAddress puts the address between them. An empty address
// passes; BuildHeaders tests the recipient for that.
bool IsValidAddress(const CMimeAddress& a) {
  if (a.address.size() > kMaxAddressBytes || a.name.size() > kMaxTextBytes) return false;
  if (!IsSafeHeaderText(a.name)) return false;
  return std::none_of(a.address.begin(), a.address.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 32 || c == 127 || ch == '<' || ch == '>';
  });
}

bool IsHeaderName(std::string_view name) {
  return !name.empty() && name.size() <= 76 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Printable ASCII without blanks or angle brackets: fits inside "<...>".
bool IsIdText(std::string_view id) {
  return id.size() <= kMaxTextBytes && std::all_of(id.begin(), id.end(), [](char c) {
           return c > 32 && c < 127 && c != '<' && c != '>';
         });
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A quoted string with its quotation marks and backslashes escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// ";\r\n\t<param>=..." for a file name: quoted when plain ASCII, else RFC 2231's UTF-8 form.
std::string NameParameter(std::string_view param, std::string_view name) {
  std::string out = ";\r\n\t";
  out += param;
  if (IsPlainAscii(name)) {
    out += '=';
    out += Quoted(name);
    return out;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "*=UTF-8''";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // The percent sign, the apostrophe and the blank are not in this set and get escaped, since
    // the first two have a meaning in this form. "é.txt" becomes "%C3%A9.txt".
    if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string CharsetParameter(std::string_view type, std::string_view charset) {
  if (!StartsWithNoCase(type, "text/")) return {};
  return ";\r\n\tcharset=\"" + std::string(charset.empty() ? kDefaultCharset : charset) + "\"";
}

// The whole file, or none when it cannot be opened or read, is not a regular file or is too large.
std::optional<std::string> ReadAttachment(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  // The size and type come from the open descriptor, not the path, so they describe the very file
  // that is read below.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxAttachmentBytes)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  const size_t got =
      ReadUpTo(fd.get(), std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  // Fewer bytes than fstat promised, as when the file shrinks meanwhile, count as a failure rather
  // than giving a truncated attachment.
  if (got != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string MakeMessageId() {
  std::array<unsigned char, 16> random{};
  size_t got = 0;
  while (got < random.size()) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < random.size()) {
    // No kernel randomness: the time and the tick still make it unique enough on this host.
    const uint64_t mix = static_cast<uint64_t>(std::time(nullptr)) ^ MonotonicMilliseconds();
    // The eight bytes of `mix` are used twice, for bytes 0 to 7 and again for 8 to 15; XOR keeps
    // whatever random bytes did arrive.
    for (size_t i = 0; i < random.size(); ++i)
      random[i] ^= static_cast<unsigned char>(mix >> (i % 8 * 8));
  }
  std::string id;
  char hex[3];
  for (const unsigned char b : random) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  id += '.' + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::array<char, 256> host{};
  std::string domain;
  // One byte is held back so that the zeroed array stays terminated even when the name is cut. The
  // filter below keeps out characters that would not fit inside "<...>".
  if (::gethostname(host.data(), host.size() - 1) == 0) {
    for (const char c : std::string_view(host.data()))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') domain += c;
  }
  id += '@';
  id += domain.empty() ? "localhost" : domain;
  return id;
}

CMimeMessage::CMimeMessage() : tick_(MonotonicMilliseconds()), japanese_(IsJapaneseLocale()) {
  // The Date line shows when the object was made, not when Build runs, unless SetDate is called.
  const MailTime now = LocalMailTime(std::time(nullptr));
  local_time_ = now.local;
  zone_ = now.zone;
}

bool CMimeMessage::SetFrom(const CMimeAddress& from) {
  if (!IsValidAddress(from)) return false;
  from_ = from;
  return true;
}

bool CMimeMessage::SetRecipient(const CMimeAddress& recipient) {
  if (!IsValidAddress(recipient)) return false;
  recipient_ = recipient;
  return true;
}

bool CMimeMessage::AddTo(const CMimeAddress& to) {
  if (!IsValidAddress(to)) return false;
  to_.push_back(to);
  return true;
}

bool CMimeMessage::AddCc(const CMimeAddress& cc) {
  if (!IsValidAddress(cc)) return false;
  cc_.push_back(cc);
  return true;
}

bool CMimeMessage::AddBcc(const CMimeAddress& bcc) {
  if (!IsValidAddress(bcc)) return false;
  bcc_.push_back(bcc);
  return true;
}

bool CMimeMessage::SetSubject(std::string_view subject) {
  if (!IsSafeHeaderText(subject) || subject.size() > kMaxTextBytes) return false;
  subject_ = subject;
  return true;
}

bool CMimeMessage::AddPart(CMimePart part) {
  // The type is required here because Build writes it as it stands, whereas an attachment's empty
  // type is derived from its name. An empty content_id passes and means no line.
  if (!IsSafeHeaderText(part.content_type) || part.content_type.empty() ||
      !IsSafeHeaderText(part.charset) || !IsIdText(part.content_id))
    return false;
  parts_.push_back(std::move(part));
  return true;
}

bool CMimeMessage::AddAttachment(CMimeAttachment attachment) {
  // The file itself is not touched until Build. The path's file name is checked too, since it is
  // written when display_name is empty.
  if (!IsSafeHeaderText(attachment.content_type) || !IsSafeHeaderText(attachment.charset) ||
      !IsIdText(attachment.content_id) || !IsSafeHeaderText(attachment.display_name) ||
      attachment.display_name.size() > kMaxTextBytes ||
      !IsSafeHeaderText(attachment.path.filename().string()))
    return false;
  attachments_.push_back(std::move(attachment));
  return true;
}

// Names are compared by exact case, so "x-mailer" does not stop BuildHeaders from adding its
// "X-Mailer". Values set here for lines that Build replaces, such as "Subject" or "Date", do not
// survive it.
bool CMimeMessage::SetHeader(std::string_view name, std::string_view value) {
  if (!IsHeaderName(name) || !IsSafeHeaderText(value)) return false;
  for (auto& [n, v] : headers_) {
    if (n == name) {
      v = value;
      return true;
    }
  }
  headers_.emplace_back(name, value);
  return true;
}

bool CMimeMessage::AddHeader(std::string_view name, std::string_view value) {
  if (!IsHeaderName(name) || !IsSafeHeaderText(value)) return false;
  headers_.emplace_back(name, value);
  return true;
}

bool CMimeMessage::RemoveHeader(std::string_view name) {
  auto it = std::find_if(headers_.begin(), headers_.end(),
                         [&](const auto& h) { return h.first == name; });
  if (it == headers_.end()) return false;
  headers_.erase(it);
  return true;
}

std::optional<std::string> CMimeMessage::Header(std::string_view name) const {
  for (const auto& [n, v] : headers_)
    if (n == name) return v;
  return std::nullopt;
}

bool CMimeMessage::SetMessageId(std::string_view id) {
  // An empty id passes and makes the next Build generate one.
  if (!IsIdText(id)) return false;
  message_id_ = id;
  return true;
}

void CMimeMessage::SetDate(const std::tm& local, int zone) {
  local_time_ = local;
  zone_ = zone;
}

std::string CMimeMessage::FormatAddress(const CMimeAddress& a) const {
  std::string out;
  if (!a.name.empty()) {
    // This test must come before the plain ASCII one, because encoded words are themselves plain
    // ASCII and would end up quoted.
    if (LooksEncoded(a.name))
      out = a.name;  // encoded words must not stand in quotes
    else if (IsPlainAscii(a.name))
      out = Quoted(a.name);
    else
      out = EncodeHeaderText(a.name, japanese_);
    out += ' ';
  }
  out += '<' + a.address + '>';
  return out;
}

std::string CMimeMessage::JoinAddresses(const std::vector<CMimeAddress>& list) const {
  std::string out;
  for (const CMimeAddress& a : list) {
    if (!out.empty()) out += ",\r\n\t";
    out += FormatAddress(a);
  }
  return out;
}

// Lines that depend on the message are removed and appended again, so repeated calls do not pile
// them up; the four defaults yield to a value already in the list. The order here is the reverse
// of the output: From is appended last and is written first.
void CMimeMessage::BuildHeaders() {
  auto add_once = [&](std::string_view name, std::string_view value) {
    if (!Header(name)) headers_.emplace_back(name, value);
  };
  auto replace = [&](std::string_view name, std::string value) {
    RemoveHeader(name);
    headers_.emplace_back(name, std::move(value));
  };
  add_once("X-Priority", "3 (Normal)");
  add_once("X-MSMail-Priority", "Normal");
  add_once("X-Mailer", "Halvorantis SMTP Mailer");
  add_once("Importance", "Normal");
  replace("Date", FormatMailDate(local_time_, zone_));
  replace("Subject", EncodeHeaderText(subject_, japanese_));
  std::vector<CMimeAddress> to = to_;
  // The recipient goes into a local copy, so To() still returns only the entries that were added.
  if (to.empty() && !recipient_.address.empty()) to.push_back(recipient_);
  RemoveHeader("Cc");
  if (!to.empty()) {
    std::string value = JoinAddresses(to);
    // Cc travels inside the value of To, as a further line after a CRLF that FoldHeaderLine leaves
    // in place. Header("Cc") therefore finds nothing in this case, and the removal above clears an
    // entry from an earlier call.
    if (!cc_.empty()) value += "\r\nCc:" + JoinAddresses(cc_);
    replace("To", std::move(value));
  } else {
    RemoveHeader("To");
    if (!cc_.empty()) replace("Cc", JoinAddresses(cc_));
  }
  replace("From", FormatAddress(from_));
}

void CMimeMessage::WriteHeaders(std::string& out) const {
  // Last appended, first written. No empty line follows, because Build may still add lines to the
  // header block.
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
    out += FoldHeaderLine(it->first + ": " + it->second);
    out += "\r\n";
  }
}

std::string CMimeMessage::Build() {
  std::string out;
  left_out_.clear();
  RemoveHeader("Content-Type");

  // Attachments count before they are read, so one part and one file make a multipart mail even if
  // the file is then left out.
  const bool multipart = parts_.size() + attachments_.size() > 1;
  std::string outer;
  if (multipart) {
    outer = Boundary(0, tick_);
    // The choice is stored: later calls of Build keep it until SetMultipartKind sets another.
    if (multipart_kind_ == MultipartKind::kChoose)
      multipart_kind_ = attachments_.empty() ? MultipartKind::kAlternative : MultipartKind::kMixed;
    const char* kind = multipart_kind_ == MultipartKind::kAlternative ? "alternative"
                       : multipart_kind_ == MultipartKind::kRelated   ? "related"
                                                                      : "mixed";
    headers_.emplace_back("Content-Type",
                          std::string("multipart/") + kind + ";\r\n\tboundary=\"" + outer + "\"");
  }
  RemoveHeader("MIME-Version");
  headers_.emplace_back("MIME-Version", "1.0");
  RemoveHeader("Message-ID");
  // The generated id is kept, so MessageId() returns it and a second Build writes the same one.
  if (message_id_.empty()) message_id_ = MakeMessageId();
  headers_.emplace_back("Message-ID", "<" + message_id_ + ">");
  BuildHeaders();
  WriteHeaders(out);

  // The first CRLF is the empty line that ends the mail's headers. A mail with a single part skips
  // this, and the part's own Content-Type continues the header block.
  if (!outer.empty()) out += "\r\n" + std::string(kPreamble) + "\r\n";
  std::string inner;
  // Several texts beside files are nested as alternatives. Two parts and one file give an outer
  // multipart holding the inner one, with both parts, and then the file.
  if (!attachments_.empty() && parts_.size() > 1 && !outer.empty()) {
    inner = Boundary(1, tick_);
    out += "\r\n--" + outer + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + inner +
           "\"\r\n";
  }
  for (const CMimePart& part : parts_) {
    // The leading CRLF belongs to the boundary, not to the content before it; for the first inner
    // part it also ends the inner multipart's headers.
    if (!outer.empty()) out += "\r\n--" + (inner.empty() ? outer : inner) + "\r\n";
    out += "Content-Type: " + part.content_type + CharsetParameter(part.content_type, part.charset);
    out += "\r\n";
    // Encoding comes before the next header line, since kAuto is only resolved to a real encoding
    // here.
    const EncodedContent encoded =
        EncodeContent(part.encoding, part.content, StartsWithNoCase(part.content_type, "text/"));
    out += "Content-Transfer-Encoding: ";
    out += TransferEncodingName(encoded.encoding);
    if (!part.content_id.empty()) out += "\r\nContent-ID: <" + part.content_id + ">";
    out += "\r\n\r\n";
    out += encoded.text;
  }
  if (!inner.empty()) out += "\r\n--" + inner + "--\r\n";

  for (const CMimeAttachment& attachment : attachments_) {
    // Reading comes before the boundary is written, so a file that fails leaves no empty part
    // behind, only its path in the list.
    const std::optional<std::string> bytes = ReadAttachment(attachment.path);
    if (!bytes) {
      left_out_.push_back(attachment.path);
      continue;
    }
    if (!outer.empty()) out += "\r\n--" + outer + "\r\n";
    const std::string name = attachment.display_name.empty() ? attachment.path.filename().string()
                                                             : attachment.display_name;
    // The type follows the name the reader sees, so a display name with another extension changes
    // it.
    const std::string type =
        attachment.content_type.empty() ? ContentTypeForName(name) : attachment.content_type;
    out += "Content-Type: " + type + CharsetParameter(type, attachment.charset) +
           NameParameter("name", name) + "\r\n";
    const EncodedContent encoded =
        EncodeContent(attachment.encoding, *bytes, StartsWithNoCase(type, "text/"));
    out += "Content-Transfer-Encoding: ";
    out += TransferEncodingName(encoded.encoding);
    out += "\r\nContent-Disposition: ";
    out += attachment.is_inline ? "inline" : "attachment";
    out += NameParameter("filename", name);
    if (!attachment.content_id.empty()) out += "\r\nContent-ID: <" + attachment.content_id + ">";
    out += "\r\n\r\n";
    out += encoded.text;
  }
  if (!outer.empty()) out += "\r\n--" + outer + "--\r\n";
  return out;
}

}  // namespace halv
