/*
 * Turns a queued mail into the text of its file and back, and names that file and the picture
 * folder after the mail's sequence number. Writing appends length-prefixed fields in a fixed order
 * and reading takes them in the same order, so the two must change together. Reading is all or
 * nothing: the first bad field ends it without a request, whatever was filled in before.
 */
#include "station/notify/mail_request.h"

#include <charconv>
#include <cstdio>

namespace halv {
namespace {

constexpr std::string_view kMagic = "HALVMAIL 1\n";
// Zero padding makes the names sort in numeric order: 12 becomes "0000000000000012".
// MailRequestSequence accepts exactly this width.
constexpr int kSequenceDigits = 16;

// The count covers the value's bytes alone: "abc" becomes "3:abc\n", an empty value "0:\n".
void PutField(std::string& out, std::string_view value) {
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

void PutNumber(std::string& out, int64_t value) { PutField(out, std::to_string(value)); }

// Reads the fields of a file in order; every count is checked before it is used.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  // Takes the field at the front. Only the first colon separates, so "3:a:b\n" yields "a:b". The
  // result is a view into the file's bytes, and a refused field leaves the position unchanged.
  std::optional<std::string_view> Next(size_t limit) {
    const size_t colon = rest_.find(':');
    // At most 6 digits: any field above the file's own limit is refused anyway.
    if (colon == std::string_view::npos || colon == 0 || colon > 6) return std::nullopt;
    size_t length = 0;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + colon, length);
    if (error != std::errc{} || end != rest_.data() + colon) return std::nullopt;
    // The colon lies inside the rest, so the subtraction cannot wrap: with 10 bytes left and the
    // colon at index 1, at most 8 can follow it.
    if (length > limit || length > rest_.size() - colon - 1) return std::nullopt;
    const std::string_view value = rest_.substr(colon + 1, length);
    const std::string_view after = rest_.substr(colon + 1 + length);
    if (after.empty() || after.front() != '\n') return std::nullopt;
    rest_ = after.substr(1);
    return value;
  }

  std::optional<int32_t> Number(int32_t low, int32_t high) {
    // The longest int32_t, "-2147483648", has 11 characters.
    const auto field = Next(11);
    if (!field || field->empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
    // from_chars stops at the first character it cannot use without reporting an error, so "12x"
    // is caught only by the end pointer.
    if (error != std::errc{} || end != field->data() + field->size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
  }

  bool Text(size_t limit, std::string& out) {
    const auto field = Next(limit);
    if (!field) return false;
    out.assign(*field);
    return true;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string SerializeMailRequest(const CMailRequest& request) {
  std::string out(kMagic);
  PutNumber(out, request.attempts);
  PutField(out, request.sender_name);
  PutField(out, request.from);
  PutNumber(out, request.recipient_count);
  PutField(out, request.recipient_name);
  PutField(out, request.recipient_address);
  PutField(out, request.subject);
  PutField(out, request.body);
  PutNumber(out, request.picture_size);
  // Counted from the names, not taken from picture_count, so that the number matches the fields
  // that follow. Reading sets picture_count from it.
  PutNumber(out, static_cast<int64_t>(request.picture_names.size()));
  for (const std::string& name : request.picture_names) PutField(out, name);
  return out;
}

std::optional<CMailRequest> ParseMailRequest(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMailMaxFileBytes || bytes.size() < kMagic.size()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  FieldReader in(text.substr(kMagic.size()));
  CMailRequest r;
  const auto attempts = in.Number(0, 1'000'000);
  if (!attempts) return std::nullopt;
  r.attempts = *attempts;
  if (!in.Text(kMailMaxTextBytes, r.sender_name) || !in.Text(kMailMaxTextBytes, r.from))
    return std::nullopt;
  const auto recipients = in.Number(1, 1'000'000);
  if (!recipients) return std::nullopt;
  r.recipient_count = *recipients;
  if (!in.Text(kMailMaxTextBytes, r.recipient_name) ||
      !in.Text(kMailMaxTextBytes, r.recipient_address) || !in.Text(kMailMaxTextBytes, r.subject) ||
      !in.Text(kMailMaxBodyBytes, r.body))
    return std::nullopt;
  // An empty value is a well-formed field, so the two addresses a mail cannot go without need a
  // check of their own.
  if (r.from.empty() || r.recipient_address.empty()) return std::nullopt;
  const auto size = in.Number(0, 3);
  const auto count = in.Number(0, kMailMaxPictures);
  if (!size || !count) return std::nullopt;
  r.picture_size = *size;
  r.picture_count = *count;
  for (int i = 0; i < *count; ++i) {
    std::string name;
    if (!in.Text(kMailMaxTextBytes, name) || !IsSafePictureName(name)) return std::nullopt;
    r.picture_names.push_back(std::move(name));
  }
  // Bytes after the last name mean that the counts and the content disagree, so the whole file is
  // refused.
  if (!in.AtEnd()) return std::nullopt;
  return r;
}

// A name is joined to the request's folder to form a path, so it must stay a single component.
// "20240305-090405.jpg" passes; ".jpg" fails, as something must precede the extension.
bool IsSafePictureName(std::string_view name) {
  constexpr std::string_view kExtension = ".jpg";
  if (name.size() <= kExtension.size() || name.size() > 64) return false;
  if (name.substr(name.size() - kExtension.size()) != kExtension) return false;
  if (name.front() == '.') return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::filesystem::path MailRequestFile(const std::filesystem::path& queue_folder,
                                      uint64_t sequence) {
  // The largest uint64_t has 20 digits; with ".mail" and the NUL that makes 26 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "%0*llu.mail", kSequenceDigits,
                static_cast<unsigned long long>(sequence));
  return queue_folder / name;
}

std::filesystem::path MailPictureFolder(const std::filesystem::path& queue_folder,
                                        uint64_t sequence) {
  char name[32];
  std::snprintf(name, sizeof name, "%0*llu", kSequenceDigits,
                static_cast<unsigned long long>(sequence));
  return queue_folder / name;
}

std::optional<uint64_t> MailRequestSequence(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // The size is tested first because substr throws when its start lies past the end.
  if (name.size() != kSequenceDigits + 5 || name.substr(kSequenceDigits) != ".mail")
    return std::nullopt;
  uint64_t sequence = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + kSequenceDigits, sequence);
  if (error != std::errc{} || end != name.data() + kSequenceDigits) return std::nullopt;
  return sequence;
}

}  // namespace halv
