// The language files that ship beside the programs: every text every program looks up by key is
// there, in every language, readable whole, and the programs pick the file of the system's
// language.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "platform/ini_file.h"
#include "testing/temp_dir.h"

namespace {

using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// The language names the programs derive from the system language (every one but English, whose
// texts are the built-in tables).
constexpr std::string_view kLanguages[] = {
    "German", "Greek",      "Spanish", "French",  "Hungarian", "Italian",  "Japanese",
    "Polish", "Portuguese", "Slovak",  "Turkish", "TChinese",  "SChinese",
};

// The section every program that reads a language file reads.
constexpr std::string_view kSection = "Ostravane";

struct KeyText {
  std::string key;
  std::string english;
};

// Keys looked up by code with texts that are not in a string table: the viewer's skin-button
// hints and the player's refused speed.
const KeyText kKeysOutsideTables[] = {
    {"IDS_MSG_CONNECT", "Connect/disconnect to remote camera."},
    {"IDS_MSG_RECORD", "Record video data"},
    {"IDS_MSG_SNAP", "Take a video frame snapshot."},
    {"IDS_MSG_SEARCH", "Search and play video records."},
    {"IDS_MSG_CLOSE", "Close the program."},
    {"IDS_MSG_RESTORE", "Restore to source video size."},
    {"IDS_MSG_MINIMIZE", "Minimize the program."},
    {"IDS_MSG_SHOW_MENU", "Show/hide menu and status bar."},
    {"IDS_MSG_SPEED_NOT_SUPPORTED", "The specified speed is not supported."},
};

std::vector<KeyText> AllKeys() {
  std::vector<KeyText> keys;
  std::set<std::string, std::less<>> seen;
  for (halv::StringTable table : {halv::OstravaneStringTable(), halv::LindqvarStringTable(),
                                  halv::PelmorayStringTable(), halv::CastrelleStringTable()}) {
    for (const halv::StringTableEntry& e : table) {
      if (!e.key.empty() && seen.emplace(e.key).second)
        keys.push_back({std::string(e.key), std::string(e.text)});
    }
  }
  for (const KeyText& k : kKeysOutsideTables) {
    if (seen.emplace(k.key).second) keys.push_back(k);
  }
  return keys;
}

std::filesystem::path SourceFile(std::string_view language) {
  return std::filesystem::path(HALV_SOURCE_DIR) / "resources" / "station" /
         (std::string(language) + "ini");
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// The printf conversions of a text in order ("%s", "%d"): a translation that drops or swaps one
// would print garbage or read a wrong argument.
std::string Conversions(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    out += text.substr(i, 2);
    ++i;
  }
  return out;
}

TEST(LanguageFiles, EveryKeyInEveryLanguageReadsWhole) {
  const std::vector<KeyText> keys = AllKeys();
  ASSERT_GT(keys.size(), 80u);  // the tables were found at all
  for (std::string_view language : kLanguages) {
    SCOPED_TRACE(std::string(language));
    const std::filesystem::path path = SourceFile(language);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    const halv::ini::IniDocument doc = halv::ini::ReadProfile(path);
    for (const KeyText& k : keys) {
      SCOPED_TRACE(k.key);
      const std::optional<std::string> value = doc.Find(kSection, k.key);
      ASSERT_TRUE(value.has_value());
      EXPECT_NE(value->find_first_not_of(' '), std::string::npos);
      // The programs read at most 259 bytes: a longer value would lose its end, or be cut in the
      // middle of a character.
      EXPECT_LE(value->size(), halv::kMaxLangTextBytes);
      EXPECT_TRUE(IsValidUtf8(*value));
      EXPECT_EQ(Conversions(*value), Conversions(k.english));
      // A text holds a line break only as "\n" and only where the English text has one.
      EXPECT_EQ(value->find("\\n") != std::string::npos, k.english.find('\n') != std::string::npos);
      // The suite's product names stay as they are.
      for (std::string_view name : {"Vigilor", "Castrelle", "Halvorantis"}) {
        if (k.english.find(name) != std::string::npos) {
          EXPECT_NE(value->find(name), std::string::npos) << name;
        }
      }
      // A menu-like text keeps exactly one mnemonic.
      if (k.english.find('&') != std::string::npos) {
        EXPECT_EQ(std::count(value->begin(), value->end(), '&'), 1);
      }
    }
  }
}

TEST(LanguageFiles, ShipBesideTheProgramsAsTheyAre) {
  for (std::string_view language : kLanguages) {
    SCOPED_TRACE(std::string(language));
    const std::filesystem::path shipped =
        std::filesystem::path(HALV_BIN_DIR) / (std::string(language) + "ini");
    ASSERT_TRUE(std::filesystem::is_regular_file(shipped));
    EXPECT_EQ(std::filesystem::file_size(shipped),
              std::filesystem::file_size(SourceFile(language)));
  }
}

TEST(LanguageFiles, GermanSystemShowsTheStationsGermanTexts) {
  const ScopedEnv all("LC_ALL");
  const ScopedEnv messages("LC_MESSAGES");
  const ScopedEnv lang("LANG", "de_DE.UTF-8");
  CLanguage language(halv::OstravaneStringTable());
  ASSERT_EQ(language.SelectLanguage(HALV_BIN_DIR), 1);
  EXPECT_EQ(language.LanguageFile().filename(), "Germanini");

  EXPECT_STREQ(language.GetLangText("IDS_LOG_CLOSE", halv::ostravane::IDS_LOG_CLOSE),
               "Das Programm schließen.");
  EXPECT_EQ(language.LangText("IDS_STRING_EVENT_RECORD", halv::ostravane::IDS_STRING_EVENT_RECORD),
            "Ereignisaufnahme");
  // "\n" in the file is a line break on screen.
  EXPECT_EQ(language.LangText("IDS_MSG_PW_INCORRECT", halv::ostravane::IDS_MSG_PW_INCORRECT),
            "Das Kennwort ist falsch!\n\nBitte versuchen Sie es erneut.");
  // Texts looked up by id alone stay the built-in English ones.
  EXPECT_STREQ(language.GetLangTextById(halv::ostravane::IDS_LOG_CLOSE), "Close the program.");
  // A key the file lacks is one blank, not the English text.
  EXPECT_STREQ(language.GetLangText("IDS_NOT_A_KEY", halv::ostravane::IDS_LOG_CLOSE), " ");
}

TEST(LanguageFiles, EnglishSystemKeepsTheBuiltInTexts) {
  const ScopedEnv all("LC_ALL");
  const ScopedEnv messages("LC_MESSAGES");
  const ScopedEnv lang("LANG", "en_GB.UTF-8");
  CLanguage language(halv::OstravaneStringTable());
  EXPECT_EQ(language.SelectLanguage(HALV_BIN_DIR), 0);
  EXPECT_STREQ(language.GetLangText("IDS_LOG_CLOSE", halv::ostravane::IDS_LOG_CLOSE),
               "Close the program.");
}

TEST(LanguageFiles, LineBreaksInValues) {
  TempDir dir;
  const std::filesystem::path file = dir / "Germanini";
  ASSERT_TRUE(WriteFileBytes(file,
                             "[Ostravane]\n"
                             "BREAKS=eins\\n\\nzwei\n"
                             "PATH=C:\\temp\\table\n"
                             "TRAILING=ende\\\n"
                             "ONLY=\\n\n"));
  CLanguage language(halv::OstravaneStringTable());
  ASSERT_EQ(language.CheckLanguageFile(file), 1);
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"BREAKS", "eins\n\nzwei"},
      {"PATH", "C:\\temp\\table"},  // other backslashes stay
      {"TRAILING", "ende\\"},
      {"ONLY", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(language.GetLangText(c.key, 0), c.text);
  }
}

}  // namespace
