/*
 * Splits the input into lines that keep their own bytes and endings, and classifies each line once
 * as it is parsed. Lookups go through FirstSection, which gives a range of line indexes, and then
 * FirstKey, which searches inside that range. Set makes its new or changed lines with ParseLine,
 * so the stored name, value and offset match the text, while Serialize only joins texts and
 * endings. Ranges and indexes hold only until a line is inserted or erased, so each edit looks
 * them up afresh.
 */
#include "platform/ini_document.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace halv::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// '\r' counts as blank because Parse moves only the one directly before '\n' into the line ending;
// any other stays in the text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A trimmed value loses one pair of enclosing quotes of the same kind.
std::string_view Unquote(std::string_view s) {
  // The size test leaves a lone quote character alone, which would otherwise match itself as both
  // ends.
  if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// The text to write after '=' so that Unquote(Trim(text)) gives `value` back.
std::string EncodeValue(std::string_view value) {
  // Inner quotes need no escaping, as Unquote looks only at the two ends: 'a' with its single
  // quotes is written as "'a'" and loses just the double ones when read. An empty value reads back
  // as empty without quotes.
  bool quote = !value.empty() &&
               (IsBlank(value.front()) || IsBlank(value.back()) ||
                (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()));
  if (!quote) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The length is given because a view built from the bare literal would end before the NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  char l = LowerAscii(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

}  // namespace

std::string_view CutUtf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[n] is the first byte left out, and it exists because the text is longer than the limit.
  // For "aé" (61 C3 A9) cut to 2 bytes, n starts at A9, a continuation byte, and steps back to C3,
  // which leaves "a".
  std::size_t n = max_bytes;
  // Step back over the continuation bytes of the character the cut would split (at most three
  // in valid UTF-8; invalid runs are cut where the limit falls).
  for (int i = 0; i < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++i) --n;
  if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n = max_bytes;
  return text.substr(0, n);
}

int ParseIntValue(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // The prefix counts only with a hex digit after it: "0xg" goes on to the decimal loop and gives
  // 0.
  if (i + 2 < value.size() && value[i] == '0' && LowerAscii(value[i + 1]) == 'x' &&
      HexDigit(value[i + 2]) >= 0) {
    std::uint64_t acc = 0;
    // Capping at every step keeps acc * 16 far inside 64 bits however many digits follow, so
    // "0x1FFFFFFFF" stops at 0xFFFFFFFF and gives -1.
    for (i += 2; i < value.size() && HexDigit(value[i]) >= 0; ++i)
      acc = std::min<std::uint64_t>(acc * 16 + static_cast<std::uint64_t>(HexDigit(value[i])),
                                    0xFFFFFFFFu);
    auto bits = static_cast<std::uint32_t>(acc);
    // Unsigned negation wraps by definition: "-0x1" becomes 0xFFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  // Saturate at the limits of int rather than wrapping a hand-typed huge number into a small or
  // negative one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  std::uint64_t acc = 0;
  for (; i < value.size() && IsDigit(value[i]); ++i)
    acc = std::min<std::uint64_t>(acc * 10 + static_cast<std::uint64_t>(value[i] - '0'), limit);
  // The magnitude 2147483648 does not fit in an int, so it maps straight to the minimum instead of
  // being cast and negated.
  if (negative) return acc == limit ? std::numeric_limits<int>::min() : -static_cast<int>(acc);
  return static_cast<int>(acc);
}

bool IsWritableSectionName(std::string_view name) {
  name = Trim(name);
  // A ']' would end a section header early, and a '=' would end a key name early.
  return !name.empty() && !HasLineBreakOrNul(name) && name.find_first_of("]=") == name.npos;
}

bool IsWritableKeyName(std::string_view name) {
  name = Trim(name);
  // front() relies on the first test having refused an empty name.
  return IsWritableSectionName(name) && name.front() != '[' && name.front() != ';';
}

bool IsWritableValue(std::string_view value) { return !HasLineBreakOrNul(value); }

// `s` is a view into line.text, so the text must be in its final place before `s` is taken and
// must not change afterwards.
IniDocument::Line IniDocument::ParseLine(std::string text, std::string eol) {
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  std::string_view s = line.text;
  std::size_t lead = 0;
  while (lead < s.size() && IsBlank(s[lead])) ++lead;
  s.remove_prefix(lead);
  if (s.empty()) return line;
  if (s.front() == ';') {
    line.kind = Kind::kComment;
    return line;
  }
  if (s.front() == '[') {
    std::size_t close = s.find(']');
    if (close != s.npos) {  // text after the ']' is ignored
      line.kind = Kind::kSection;
      line.name = Trim(s.substr(1, close - 1));
    }
    // A '[' without a ']' stays kOther even when a '=' follows, so it neither starts a section nor
    // counts as a key.
    return line;
  }
  std::size_t eq = s.find('=');
  std::string_view name = Trim(s.substr(0, eq));
  if (name.empty()) return line;
  line.kind = Kind::kKey;
  line.name = name;
  if (eq == s.npos) {  // a bare name: a key with an empty value
    // npos tells Set that it has to add the '=' itself.
    line.value_at = std::string::npos;
    return line;
  }
  // `eq` counts from the first non-blank character, so `lead` is added back to get an offset into
  // line.text. In "  Key = 5", lead is 2 and eq is 4, so `at` starts at 7 and skips the blank to
  // 8.
  std::size_t at = lead + eq + 1;
  while (at < line.text.size() && IsBlank(line.text[at])) ++at;
  line.value_at = at;
  line.value = Unquote(Trim(std::string_view(line.text).substr(at)));
  return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  if (bytes.starts_with(kBom)) {
    doc.bom_ = kBom;
    bytes.remove_prefix(kBom.size());
  }
  bool eol_known = false;
  // "a\r\nb" gives "a" with "\r\n" and "b" with no ending. Input that ends in '\n' adds no empty
  // line after it, since nothing is left to split.
  while (!bytes.empty()) {
    std::size_t nl = bytes.find('\n');
    std::string_view text = bytes.substr(0, nl);
    std::string eol;
    if (nl == bytes.npos) {
      bytes = {};
    } else {
      bytes.remove_prefix(nl + 1);
      if (text.ends_with('\r')) {
        text.remove_suffix(1);
        eol = "\r\n";
      } else {
        eol = "\n";
      }
      // The first ending found becomes the one for added lines; a file with none keeps the default
      // "\n".
      if (!eol_known) {
        doc.eol_ = eol;
        eol_known = true;
      }
    }
    doc.lines_.push_back(ParseLine(std::string(text), std::move(eol)));
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::size_t size = bom_.size();
  for (const Line& line : lines_) size += line.text.size() + line.eol.size();
  std::string out;
  out.reserve(size);
  out += bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

// The range runs from the header up to the next header of any name, or to the end of the document.
// Keys above the first header belong to no range and cannot be found.
std::optional<IniDocument::Range> IniDocument::FirstSection(std::string_view section) const {
  section = Trim(section);
  if (section.empty()) return std::nullopt;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::kSection || !EqualsNoCase(lines_[i].name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::kSection) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> IniDocument::FirstKey(const Range& range, std::string_view key) const {
  key = Trim(key);
  if (key.empty()) return std::nullopt;
  for (std::size_t i = range.header + 1; i < range.end; ++i)
    if (lines_[i].kind == Kind::kKey && EqualsNoCase(lines_[i].name, key)) return i;
  return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  auto range = FirstSection(section);
  if (!range) return std::nullopt;
  auto at = FirstKey(*range, key);
  if (!at) return std::nullopt;
  return lines_[*at].value;
}

std::string IniDocument::GetString(std::string_view section, std::string_view key,
                                   std::string_view fallback) const {
  auto value = Find(section, key);
  return std::string(CutUtf8(value ? std::string_view(*value) : fallback, kMaxValueBytes));
}

int IniDocument::GetInt(std::string_view section, std::string_view key, int fallback) const {
  auto value = Find(section, key);
  if (!value || value->empty()) return fallback;
  return ParseIntValue(CutUtf8(*value, kMaxValueBytes));
}

bool IniDocument::HasSection(std::string_view section) const {
  return FirstSection(section).has_value();
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    // A "[]" header is left out because FirstSection refuses an empty name and could not look it
    // up.
    if (line.kind != Kind::kSection || line.name.empty()) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualsNoCase(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  auto range = FirstSection(section);
  if (!range) return names;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    if (lines_[i].kind != Kind::kKey) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualsNoCase(n, lines_[i].name);
    if (!seen) names.push_back(lines_[i].name);
  }
  return names;
}

void IniDocument::InsertLine(std::size_t at, std::string text) {
  // Without an ending on the line before, the new text would run on from it: "a=1" and "b=2" would
  // be written as "a=1b=2".
  if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = eol_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(std::move(text), eol_));
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // All checks come before the first change, so a refusal leaves the lines as they were.
  if (!IsWritableSectionName(section) || !IsWritableKeyName(key) || !IsWritableValue(value))
    return false;
  section = Trim(section);
  key = Trim(key);
  std::string encoded = EncodeValue(value);

  auto range = FirstSection(section);
  if (!range) {
    InsertLine(lines_.size(), std::string("[").append(section).append("]"));
    InsertLine(lines_.size(), std::string(key) + "=" + encoded);
    return true;
  }
  if (auto at = FirstKey(*range, key)) {
    Line& line = lines_[*at];
    // Keep the name as spelled in the file and the spacing around '='.
    std::string text = line.value_at == std::string::npos
                           ? line.text + "=" + encoded
                           : line.text.substr(0, line.value_at) + encoded;
    // Parsing again renews the stored value and offset along with the text. The line keeps its own
    // ending, so a last line without one stays so.
    line = ParseLine(std::move(text), std::move(line.eol));
    return true;
  }
  // After the section's last key, so that blank lines and comments leading into the next
  // section stay with it.
  std::size_t after = range->header;
  for (std::size_t i = range->header + 1; i < range->end; ++i)
    if (lines_[i].kind == Kind::kKey) after = i;
  // In a section without keys `after` is still the header, so the key goes directly below it.
  InsertLine(after + 1, std::string(key) + "=" + encoded);
  return true;
}

bool IniDocument::SetInt(std::string_view section, std::string_view key, int value) {
  return Set(section, key, std::to_string(value));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
  auto range = FirstSection(section);
  if (!range) return false;
  key = Trim(key);
  if (key.empty()) return false;
  bool removed = false;
  // Runs backwards so that an erase does not shift the lines still to be visited, and stops short
  // of the header. Every copy goes, since a remaining duplicate would become the first and be
  // found.
  for (std::size_t i = range->end; i-- > range->header + 1;) {
    if (lines_[i].kind == Kind::kKey && EqualsNoCase(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
  return removed;
}

bool IniDocument::RemoveSection(std::string_view section) {
  bool removed = false;
  // Every section of that name goes, so that a later duplicate does not surface in its place.
  while (auto range = FirstSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
    removed = true;
  }
  return removed;
}

}  // namespace halv::ini
