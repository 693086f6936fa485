// UI text lookup: every text a program shows or logs is found by its IDS_* key in the language
// file of the system's language, or by its string id in the program's built-in table.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_table.h"

namespace halv {

// Longest text a lookup returns, in bytes (cut on a UTF-8 character boundary); the result
// buffer holds it and the terminator.
inline constexpr std::size_t kMaxLangTextBytes = 259;

// A system language as the language-name table knows it: the primary language and the
// sub-language (which only matters for Chinese).
struct LangId {
  int primary = 0;  // 0 when the language is none the table names
  int sub = 0;      // 0 without a territory, 1 for a territory that is not told apart
};

inline constexpr int kLangChinese = 4;
inline constexpr int kLangJapanese = 17;

// "de_DE.UTF-8", "zh_TW", "pt-BR", "C"... to a language id. Case, encoding and @modifier are
// ignored; a script part ("zh_Hant_TW") is skipped.
LangId LangIdFromLocale(std::string_view locale);

// The language-file stem for a language id: "German", "TChinese", ... or "English".
std::string_view LanguageName(LangId id);

// The locale that names the language of messages: the first non-empty of LC_ALL, LC_MESSAGES and
// LANG (the order the C library uses); empty when none is set.
std::string MessageLocaleFromEnvironment();

// The system's language, from the environment as above.
LangId SystemLangId();

}  // namespace halv

// Answers text lookups from the language file when one is in use, else from the built-in table.
// Lookups are safe from any thread; the returned pointer refers to a buffer of the calling thread,
// valid until that thread's next lookup.
class CLanguage {
 public:
  // `table` must outlive the object (programs pass their static table). `section` is the
  // language file's section holding the texts.
  explicit CLanguage(halv::StringTable table, std::string section = "Ostravane");
  virtual ~CLanguage() = default;
  CLanguage(const CLanguage&) = delete;
  CLanguage& operator=(const CLanguage&) = delete;

  // Chooses folder/<system language name>ini; the file is used when it can be opened for
  // reading. Returns the use-file flag (1 or 0).
  int SelectLanguage(const std::filesystem::path& folder);

  // "German", "TChinese", ... or "English", for this system.
  static std::string GetSystemLanguageName();

  // 1 (and the file becomes the one in use) when `path` is a regular file that opens for
  // reading; otherwise 0 and the built-in table is used.
  int CheckLanguageFile(const std::filesystem::path& path);

  // With a language file in use, the key's value from the file (" " when missing or empty; the
  // two characters "\n" in a value are a line break);
  // otherwise the id's text from the table (" " when it has none). At most 259 bytes.
  const char* GetLangText(std::string_view key, int id) const;
  // The table's text for the id, never the file's; " " when the id has none.
  const char* GetLangTextById(int id) const;

  // The same lookups as owned strings, for code that keeps the text.
  std::string LangText(std::string_view key, int id) const;
  std::string LangTextById(int id) const;

  int UsesFile() const { return use_file_.load(std::memory_order_acquire); }
  std::filesystem::path LanguageFile() const;

 private:
  halv::StringTable table_;
  std::vector<halv::StringTableEntry> sorted_;  // a sorted copy, only when `table` was not sorted
  std::string section_;
  std::atomic<int> use_file_{0};
  mutable std::mutex file_mutex_;  // guards language_file_ against a lookup on another thread
  std::filesystem::path language_file_;
};
