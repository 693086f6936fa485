// An INI document held as its own lines, so that a program can change a few keys and write the
// file back with every other byte (foreign sections, keys, comments, blank lines, line endings)
// exactly as it was. Parsing and serialising are pure functions over bytes.
//
// Reading rules, as the settings files have always been read:
// - section and key names compare without regard to ASCII case, and are trimmed;
// - a value is trimmed, then a matching pair of enclosing double or single quotes is removed;
// - the first occurrence of a section, and the first occurrence of a key inside it, wins;
// - a line whose first non-blank character is ';' is a comment;
// - LF and CR LF line endings both work, and a UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halv::ini {

// Values handed out by the string getters fit a 260-byte field: at most this many bytes.
inline constexpr std::size_t kMaxValueBytes = 259;

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t max_bytes);

// The number a value stands for: optional blanks and sign, then decimal digits or "0x" and hex
// digits; anything after the number is ignored; no digits gives 0. Decimal numbers beyond the
// range of int stop at its limits; hex numbers are 32-bit patterns (0xFFFFFFFF is -1).
int ParseIntValue(std::string_view value);

// A section name can be written when, trimmed, it is not empty and holds no CR, LF, NUL, ']' or
// '='. A key name likewise, and it must not start with '[' or ';' (it would read back as a
// section or a comment). A value can be written when it holds no CR, LF or NUL.
bool IsWritableSectionName(std::string_view name);
bool IsWritableKeyName(std::string_view name);
bool IsWritableValue(std::string_view value);

class IniDocument {
 public:
  IniDocument() = default;

  // Never fails: lines that are neither sections, keys nor comments are kept as they stand.
  static IniDocument Parse(std::string_view bytes);
  // The document's bytes; Parse(x).Serialize() == x for any x.
  std::string Serialize() const;

  // The full value of the first `key` in the first `section`, unquoted; none when missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // Find, else `fallback`; cut to kMaxValueBytes either way.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view fallback) const;
  // ParseIntValue of the value; `fallback` when the key is missing or its value is empty.
  int GetInt(std::string_view section, std::string_view key, int fallback) const;

  bool HasSection(std::string_view section) const;
  // Names in file order, first occurrences only (as a reader sees them).
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Sets the first `key` of the first `section` (keeping the line's name and spacing), else adds
  // it after the section's last key, else adds the section at the end. A value that would not
  // read back as given (blanks at its ends, enclosing quotes) is written inside double quotes.
  // False, and nothing changed, when a name or the value cannot be written.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool SetInt(std::string_view section, std::string_view key, int value);
  // Removes every `key` line of the first `section`; false when there was none.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines; false when there was none.
  bool RemoveSection(std::string_view section);

 private:
  enum class Kind { kOther, kComment, kSection, kKey };
  struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\n", "\r\n" or "" (last line without one)
    Kind kind = Kind::kOther;
    std::string name;          // section or key name, trimmed
    std::string value;         // key value, trimmed and unquoted
    std::size_t value_at = 0;  // where the value's text starts in `text` (npos: no '=')
  };
  struct Range {
    std::size_t header;  // index of the section line
    std::size_t end;     // one past its last line
  };

  static Line ParseLine(std::string text, std::string eol);
  std::optional<Range> FirstSection(std::string_view section) const;
  std::optional<std::size_t> FirstKey(const Range& range, std::string_view key) const;
  void InsertLine(std::size_t at, std::string text);

  std::string bom_;         // a UTF-8 byte-order mark found at the start, written back as it was
  std::string eol_ = "\n";  // line ending for added lines: the file's own
  std::vector<Line> lines_;
};

}  // namespace halv::ini
