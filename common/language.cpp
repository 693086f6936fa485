#include "common/language.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/ini_document.h"
#include "platform/ini_file.h"

namespace halv {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

struct LanguageCode {
  std::string_view code;  // ISO 639-1
  int primary;            // the Windows primary language id
};

constexpr LanguageCode kLanguageCodes[] = {
    {"de", 7},  {"el", 8},  {"en", 9},  {"es", 10}, {"fr", 12}, {"hu", 14},           {"it", 16},
    {"ja", 17}, {"pl", 21}, {"pt", 22}, {"sk", 27}, {"tr", 31}, {"zh", kLangChinese},
};

struct ChineseTerritory {
  std::string_view territory;
  int sub;
};

// Windows' Chinese sub-languages: 1 traditional (Taiwan), 2 simplified (PRC), then Hong Kong,
// Singapore and Macao, which the language-name table does not name.
constexpr ChineseTerritory kChineseTerritories[] = {
    {"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5},
};

struct LanguageNameEntry {
  int primary;
  int sub;  // -1: any sub-language
  std::string_view name;
};

constexpr LanguageNameEntry kLanguageNames[] = {
    {kLangChinese, 1, "TChinese"},
    {kLangChinese, 2, "SChinese"},
    {7, -1, "German"},
    {8, -1, "Greek"},
    {10, -1, "Spanish"},
    {12, -1, "French"},
    {14, -1, "Hungarian"},
    {16, -1, "Italian"},
    {kLangJapanese, -1, "Japanese"},
    {21, -1, "Polish"},
    {22, -1, "Portuguese"},
    {27, -1, "Slovak"},
    {31, -1, "Turkish"},
};

// The calling thread's result buffer: a lookup on one thread never changes the text another
// thread is still reading.
char* ThreadResultBuffer() {
  thread_local std::array<char, kMaxLangTextBytes + 1> buffer{};
  return buffer.data();
}

const char* CopyToThreadBuffer(std::string_view text) {
  text = ini::CutUtf8(text, kMaxLangTextBytes);
  char* out = ThreadResultBuffer();
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

// A language file holds one line per text, so a line break in a value is written as the two
// characters "\n", the way the built-in texts write it in source. Every other backslash stays as
// it is (a path or a "\t" is not a line break).
std::string WithLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// A text that is missing or empty reads as one blank.
std::string BlankIfEmpty(std::string_view text) {
  return text.empty() ? std::string(" ") : std::string(ini::CutUtf8(text, kMaxLangTextBytes));
}

}  // namespace

LangId LangIdFromLocale(std::string_view locale) {
  // Drop ".UTF-8" and "@euro"-style parts.
  locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
  const auto next_part = [&locale]() {
    const std::size_t end = locale.find_first_of("_-");
    std::string_view part = locale.substr(0, end);
    locale = end == std::string_view::npos ? std::string_view() : locale.substr(end + 1);
    return part;
  };

  LangId id;
  const std::string language = Lower(next_part());
  const auto code = std::find_if(std::begin(kLanguageCodes), std::end(kLanguageCodes),
                                 [&](const LanguageCode& c) { return c.code == language; });
  if (code == std::end(kLanguageCodes)) return id;
  id.primary = code->primary;

  // The territory: two letters or three digits; a four-letter script part comes before it.
  std::string territory;
  while (!locale.empty()) {
    const std::string_view part = next_part();
    const bool letters = part.size() == 2 && IsAsciiAlpha(part[0]) && IsAsciiAlpha(part[1]);
    const bool digits = part.size() == 3 && std::all_of(part.begin(), part.end(), IsAsciiDigit);
    if (letters || digits) {
      territory.assign(part);
      std::transform(territory.begin(), territory.end(), territory.begin(), AsciiUpper);
      break;
    }
  }
  if (territory.empty()) return id;
  if (id.primary != kLangChinese) {
    id.sub = 1;
    return id;
  }
  const auto zh = std::find_if(std::begin(kChineseTerritories), std::end(kChineseTerritories),
                               [&](const ChineseTerritory& t) { return t.territory == territory; });
  if (zh != std::end(kChineseTerritories)) id.sub = zh->sub;
  return id;
}

std::string_view LanguageName(LangId id) {
  for (const LanguageNameEntry& e : kLanguageNames) {
    if (e.primary == id.primary && (e.sub < 0 || e.sub == id.sub)) return e.name;
  }
  return "English";
}

std::string MessageLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

LangId SystemLangId() { return LangIdFromLocale(MessageLocaleFromEnvironment()); }

}  // namespace halv

CLanguage::CLanguage(halv::StringTable table, std::string section)
    : table_(table), section_(std::move(section)) {
  if (!halv::IsStrictlySorted(table_)) {
    // Binary search needs rising ids; for a table given out of order keep the first text of an id.
    sorted_.assign(table.begin(), table.end());
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end(),
                              [](const auto& a, const auto& b) { return a.id == b.id; }),
                  sorted_.end());
    table_ = sorted_;
  }
}

int CLanguage::SelectLanguage(const std::filesystem::path& folder) {
  return CheckLanguageFile(folder / (GetSystemLanguageName() + "ini"));
}

std::string CLanguage::GetSystemLanguageName() {
  return std::string(halv::LanguageName(halv::SystemLangId()));
}

int CLanguage::CheckLanguageFile(const std::filesystem::path& path) {
  // A folder opens for reading on Linux too, so only a regular file counts.
  std::error_code ec;
  bool ok = std::filesystem::is_regular_file(path, ec);
  if (ok) {
    std::ifstream file(path, std::ios::binary);
    ok = file.is_open();
  }
  {
    std::lock_guard lock(file_mutex_);
    language_file_ = path;
  }
  use_file_.store(ok ? 1 : 0, std::memory_order_release);
  return ok ? 1 : 0;
}

std::filesystem::path CLanguage::LanguageFile() const {
  std::lock_guard lock(file_mutex_);
  return language_file_;
}

std::string CLanguage::LangText(std::string_view key, int id) const {
  if (UsesFile() == 0) return LangTextById(id);
  const std::filesystem::path file = LanguageFile();
  return halv::BlankIfEmpty(
      halv::WithLineBreaks(halv::ini::GetPrivateProfileString(section_, key, " ", file)));
}

std::string CLanguage::LangTextById(int id) const {
  return halv::BlankIfEmpty(halv::FindStringText(table_, id).value_or(std::string_view()));
}

const char* CLanguage::GetLangText(std::string_view key, int id) const {
  if (UsesFile() == 0) return GetLangTextById(id);
  return halv::CopyToThreadBuffer(LangText(key, id));
}

const char* CLanguage::GetLangTextById(int id) const {
  const std::string_view text = halv::FindStringText(table_, id).value_or(std::string_view());
  return halv::CopyToThreadBuffer(text.empty() ? std::string_view(" ") : text);
}
