/*
 * Checks how a locale is turned into a language name and how CLanguage then serves texts, either
 * from a built-in string table or from a language file. Locale strings go through LangIdFromLocale
 * to LanguageName; that name followed by "ini" is the file SelectLanguage looks for in the program
 * folder. Until such a file is accepted, lookups use the table by id; afterwards lookups by key
 * use the file's section for the program. The environment is process-wide state, so tests that
 * depend on it set it before selecting a language. The last tests check the thread behaviour of
 * lookups and the contents of the two programs' tables.
 */
#include "common/language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/string_table.h"
#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace {

using halv::StringTableEntry;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Points the message locale at `locale` alone, whatever the test runner's environment holds.
class LocaleEnv {
 public:
  // LANG has the lowest precedence of the three, so LC_ALL and LC_MESSAGES are overridden without
  // a value; otherwise one set by the runner would win over `locale`.
  explicit LocaleEnv(const std::string& locale)
      : all_("LC_ALL"), messages_("LC_MESSAGES"), lang_("LANG", locale) {}

 private:
  ScopedEnv all_, messages_, lang_;
};

// ---- Language names -----------------------------------------------------------------------

struct LocaleCase {
  const char* locale;
  const char* name;
};

// Charset and modifier suffixes do not matter, nor does letter case, and a hyphen separates as
// well as an underscore. The language part must be a two-letter code: "deu_DE" and "_DE" both end
// up as English, the answer for whatever is not recognised.
TEST(LanguageName, FromLocale) {
  const LocaleCase cases[] = {
      {"de_DE.UTF-8", "German"},
      {"de_AT", "German"},
      {"de", "German"},
      {"DE_de", "German"},
      {"el_GR.UTF-8", "Greek"},
      {"es_MX.utf8", "Spanish"},
      {"fr_CA", "French"},
      {"hu_HU", "Hungarian"},
      {"it_IT@euro", "Italian"},
      {"ja_JP.eucJP", "Japanese"},
      {"pl_PL", "Polish"},
      {"pt_BR", "Portuguese"},
      {"sk_SK", "Slovak"},
      {"tr_TR.UTF-8", "Turkish"},
      {"es_419", "Spanish"},
      // Chinese: only the traditional (Taiwan) and simplified (PRC) sub-languages have files.
      {"zh_TW.UTF-8", "TChinese"},
      {"zh_tw", "TChinese"},
      {"zh_Hant_TW", "TChinese"},
      {"zh_CN.GB18030", "SChinese"},
      {"zh-CN", "SChinese"},
      {"zh_HK.UTF-8", "English"},
      {"zh_SG", "English"},
      {"zh_MO", "English"},
      {"zh", "English"},
      {"zh_Hans", "English"},
      // Everything else.
      {"en_US.UTF-8", "English"},
      {"nl_NL", "English"},
      {"ru_RU", "English"},
      {"sr_RS@latin", "English"},
      {"C", "English"},
      {"C.UTF-8", "English"},
      {"POSIX", "English"},
      {"", "English"},
      {"_DE", "English"},
      {"deu_DE", "English"},
  };
  for (const LocaleCase& c : cases) {
    // The locale is printed on failure because many rows expect the same name.
    EXPECT_EQ(halv::LanguageName(halv::LangIdFromLocale(c.locale)), c.name) << c.locale;
  }
}

// The id keeps more than the name shows: zh_HK is named English, yet its primary id is still
// Chinese, with sub-language 3. Locale "C" has no language and gives primary 0.
TEST(LanguageName, PrimaryLanguageIdsForCallersThatAskByNumber) {
  EXPECT_EQ(halv::LangIdFromLocale("ja_JP.UTF-8").primary, halv::kLangJapanese);
  EXPECT_EQ(halv::LangIdFromLocale("de_CH").primary, 7);
  const halv::LangId hong_kong = halv::LangIdFromLocale("zh_HK");
  EXPECT_EQ(hong_kong.primary, halv::kLangChinese);
  EXPECT_EQ(hong_kong.sub, 3);
  EXPECT_EQ(halv::LangIdFromLocale("C").primary, 0);
}

struct EnvCase {
  // nullopt leaves the variable unset, while "" sets it to an empty value; the two are different
  // inputs that must give the same result.
  std::optional<std::string> lc_all, lc_messages, lang;
  const char* name;
};

TEST(LanguageName, EnvironmentPrecedence) {
  const EnvCase cases[] = {
      {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "Japanese"},
      {std::nullopt, "de_DE.UTF-8", "fr_FR.UTF-8", "German"},
      {"", "", "pl_PL.UTF-8", "Polish"},  // set but empty does not count
      {std::nullopt, std::nullopt, "zh_CN.UTF-8", "SChinese"},
      {std::nullopt, std::nullopt, std::nullopt, "English"},
  };
  for (const EnvCase& c : cases) {
    // The two ScopedEnv constructors need different arguments, so the object is made on the heap
    // and its pointer returned. The pointers a, m and l keep the settings in force until the end
    // of the iteration, before the next row sets its own.
    auto set = [](const char* var, const std::optional<std::string>& value) {
      return value ? std::make_unique<ScopedEnv>(var, *value) : std::make_unique<ScopedEnv>(var);
    };
    const auto a = set("LC_ALL", c.lc_all);
    const auto m = set("LC_MESSAGES", c.lc_messages);
    const auto l = set("LANG", c.lang);
    EXPECT_EQ(CLanguage::GetSystemLanguageName(), c.name)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
        << c.lang.value_or("-");
  }
}

// ---- Lookups --------------------------------------------------------------------------------

constexpr StringTableEntry kSmallTable[] = {
    {100, "IDS_A", "Alpha"},
    {200, "IDS_B", "Beta"},
    {300, "", ""},  // an id whose text is empty reads as missing
};

// A missing text is a single space, not a null pointer or an empty string, so callers can use the
// result directly. Ids between entries (150), below them (-1) and above them (999) all take that
// path.
TEST(LanguageLookup, TableTextsAndBlankForMissing) {
  const CLanguage lang(kSmallTable);
  EXPECT_EQ(lang.UsesFile(), 0);
  EXPECT_STREQ(lang.GetLangTextById(100), "Alpha");
  EXPECT_STREQ(lang.GetLangText("IDS_B", 200), "Beta");
  EXPECT_STREQ(lang.GetLangText("IDS_A", 200), "Beta");  // without a file the id decides
  EXPECT_STREQ(lang.GetLangTextById(150), " ");
  EXPECT_STREQ(lang.GetLangTextById(300), " ");
  EXPECT_STREQ(lang.GetLangTextById(-1), " ");
  EXPECT_EQ(lang.LangTextById(999), " ");
}

// The constructor must cope with entries in any order. The two entries with id 10 settle ties: the
// first one given wins, so any reordering has to keep equal ids in their original sequence.
TEST(LanguageLookup, TableGivenOutOfOrderIsSearchedCorrectly) {
  const StringTableEntry unsorted[] = {
      {30, "", "thirty"}, {10, "", "ten"}, {20, "", "twenty"}, {10, "", "second ten"}};
  const CLanguage lang(unsorted);
  EXPECT_STREQ(lang.GetLangTextById(10), "ten");
  EXPECT_STREQ(lang.GetLangTextById(20), "twenty");
  EXPECT_STREQ(lang.GetLangTextById(30), "thirty");
}

struct CutCase {
  std::string text;
  // Length of the returned text in bytes, without the terminating zero.
  std::size_t expected_bytes;
};

// A text holds at most 259 bytes, and a UTF-8 character that would cross that limit is dropped
// whole. With 258 letters and a 2-byte character the total is 260, so 258 remain. With 255 letters
// and a 4-byte character the total is exactly 259, so the character stays and only "xyz" goes.
TEST(LanguageLookup, LongTextsAreCutOnACharacterBoundary) {
  const CutCase cases[] = {
      {std::string(300, 'a'), 259},
      {std::string(259, 'a'), 259},
      {std::string(258, 'a') + "\xC3\xA9", 258},          // 2-byte character across the limit
      {std::string(257, 'a') + "\xE2\x82\xAC", 257},      // 3-byte
      {std::string(256, 'a') + "\xF0\x9F\x98\x80", 256},  // 4-byte
      {std::string(255, 'a') + "\xF0\x9F\x98\x80xyz", 259},
  };
  for (const CutCase& c : cases) {
    const StringTableEntry table[] = {{1, "IDS_LONG", c.text}};
    const CLanguage lang(table);
    const char* text = lang.GetLangTextById(1);
    ASSERT_EQ(std::strlen(text), c.expected_bytes) << c.text.size();
    EXPECT_EQ(std::string_view(text), std::string_view(c.text).substr(0, c.expected_bytes));
    // The string-returning variant is cut at the same place as the pointer variant.
    EXPECT_EQ(lang.LangTextById(1), text);
  }
}

// ---- Language files -------------------------------------------------------------------------

constexpr char kGermanFile[] =
    "[Ostravane]\r\n"
    "IDS_LOG_CLOSE=Programm schlie\xC3\x9F"
    "en.\r\n"
    "IDS_EMPTY=\r\n"
    "[Lindqvar]\r\n"
    "IDS_LOG_MOTION_EVENT=from another program's section\r\n";

class LanguageFileTest : public halv::testing::IsolatedEnvTest {
 protected:
  // Plays the program folder. The test framework builds a new fixture for each test, so no
  // language file carries over from one to the next.
  TempDir folder_;
};

TEST_F(LanguageFileTest, FileTextsByKeyTableTextsById) {
  // Must come before SelectLanguage, which takes the language from the environment; German makes
  // it look for "Germanini".
  const LocaleEnv env("de_DE.UTF-8");
  ASSERT_TRUE(WriteFileBytes(folder_ / "Germanini", kGermanFile));
  // No section name is passed, and the [Ostravane] section is the one read below, so that is the
  // default.
  CLanguage lang(halv::OstravaneStringTable());

  // Until a language is chosen the table serves.
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243), "Close the program.");

  ASSERT_EQ(lang.SelectLanguage(folder_.path()), 1);
  EXPECT_EQ(lang.UsesFile(), 1);
  EXPECT_EQ(lang.LanguageFile(), folder_ / "Germanini");
  // The expected literal is in two pieces because a hex escape swallows every hex digit after it:
  // written together, the "e" of "en" would become part of \x9F.
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243),
               "Programm schlie\xC3\x9F"
               "en.");
  // A key the file lacks gives a blank, not the table's text.
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_MOTION_EVENT", 61244), " ");
  // A key that is present with nothing after the equals sign reads the same as a missing key.
  EXPECT_STREQ(lang.GetLangText("IDS_EMPTY", 61243), " ");
  EXPECT_EQ(lang.LangText("IDS_NOT_THERE", 61243), " ");
  // Lookups by id never consult the file.
  EXPECT_STREQ(lang.GetLangTextById(61271), "Result: OK!");
  // This id belongs to the key the file translates, so the English answer shows that the id path
  // bypasses the file even when a translation exists.
  EXPECT_STREQ(lang.GetLangTextById(61243), "Close the program.");
}

// One file can serve several programs. With "Lindqvar" as the section, its own key is found, while
// IDS_LOG_CLOSE, which stands under [Ostravane], reads as blank.
TEST_F(LanguageFileTest, SectionIsPerProgram) {
  const LocaleEnv env("de_DE.UTF-8");
  ASSERT_TRUE(WriteFileBytes(folder_ / "Germanini", kGermanFile));
  CLanguage lang(halv::OstravaneStringTable(), "Lindqvar");
  ASSERT_EQ(lang.SelectLanguage(folder_.path()), 1);
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_MOTION_EVENT", 61244), "from another program's section");
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243), " ");
}

struct SelectCase {
  const char* locale;
  const char* file;  // created in the program folder
  bool as_folder;    // created as a folder instead of a file
  // Expected result of SelectLanguage, 1 or 0; it also decides which text the lookup must return.
  int uses_file;
};

// A language without a file does not borrow another's: zh_HK counts as English, so it ignores
// "TChineseini" but accepts "Englishini".
TEST_F(LanguageFileTest, WhichFileIsChosen) {
  const SelectCase cases[] = {
      {"de_DE.UTF-8", "Germanini", false, 1},
      {"de_DE.UTF-8", "German.ini", false, 0},  // the name has no dot
      {"de_DE.UTF-8", "germanini", false, 0},   // names keep their case
      {"de_DE.UTF-8", "Germanini", true, 0},    // a folder opens for reading, but is no file
      {"zh_TW.UTF-8", "TChineseini", false, 1},
      {"zh_HK.UTF-8", "TChineseini", false, 0},
      {"zh_HK.UTF-8", "Englishini", false, 1},
      {"fr_FR.UTF-8", "Germanini", false, 0},
  };
  for (const SelectCase& c : cases) {
    const LocaleEnv env(c.locale);
    // A new folder per row, so a file made for an earlier row cannot be picked up by a later one.
    const TempDir program;
    if (c.as_folder) {
      std::filesystem::create_directory(program / c.file);
    } else {
      // Plain LF line ends here, CR LF in kGermanFile: both must be read.
      ASSERT_TRUE(WriteFileBytes(program / c.file, "[Ostravane]\nIDS_LOG_CLOSE=from file\n"));
    }
    CLanguage lang(halv::OstravaneStringTable());
    EXPECT_EQ(lang.SelectLanguage(program.path()), c.uses_file) << c.locale << " " << c.file;
    EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243),
                 c.uses_file ? "from file" : "Close the program.")
        << c.locale << " " << c.file;
  }
}

TEST_F(LanguageFileTest, UnreadableFileFallsBackToTheTable) {
  // A privileged process can open a file whatever its mode bits, so the test means something only
  // while that ability is off. The object has to outlive the CheckLanguageFile call.
  halv::testing::WithoutFileAccessOverride asUser;
  const auto path = folder_ / "Germanini";
  ASSERT_TRUE(WriteFileBytes(path, kGermanFile));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  CLanguage lang(halv::OstravaneStringTable());
  EXPECT_EQ(lang.CheckLanguageFile(path), 0);
  EXPECT_EQ(lang.UsesFile(), 0);
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243), "Close the program.");
}

// CheckLanguageFile takes the full path, so no locale is needed. A failed check does not keep the
// last good file: lookups go back to the table.
TEST_F(LanguageFileTest, ALaterFailedCheckTurnsTheFileOff) {
  ASSERT_TRUE(WriteFileBytes(folder_ / "Germanini", kGermanFile));
  CLanguage lang(halv::OstravaneStringTable());
  ASSERT_EQ(lang.CheckLanguageFile(folder_ / "Germanini"), 1);
  EXPECT_EQ(lang.CheckLanguageFile(folder_ / "Missingini"), 0);
  EXPECT_STREQ(lang.GetLangText("IDS_LOG_CLOSE", 61243), "Close the program.");
}

// ---- Threads --------------------------------------------------------------------------------

TEST(LanguageThreads, EachThreadKeepsItsOwnResult) {
  const StringTableEntry table[] = {{1, "", "first thread's text"}, {2, "", "second"}};
  const CLanguage lang(table);

  // Deterministic: a text held by one thread survives another thread's lookup.
  const char* mine = lang.GetLangTextById(1);
  // Joining at once guarantees that the other lookup has finished before `mine` is read again.
  std::thread([&] { EXPECT_STREQ(lang.GetLangTextById(2), "second"); }).join();
  EXPECT_STREQ(mine, "first thread's text");

  // Under load: two threads looking up in a loop never see the other's text.
  std::atomic<int> wrong{0};
  // Mismatches are counted in an atomic and judged after both joins. The second comparison, after
  // the yield, gives the other thread a chance to overwrite the text in between.
  auto run = [&](int id, const char* expected) {
    for (int i = 0; i < 20000; ++i) {
      const char* text = lang.GetLangTextById(id);
      if (std::strcmp(text, expected) != 0) ++wrong;
      std::this_thread::yield();
      if (std::strcmp(text, expected) != 0) ++wrong;
    }
  };
  std::thread a(run, 1, "first thread's text");
  std::thread b(run, 2, "second");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- The station's table --------------------------------------------------------------------

TEST(ProgramStrings, TablesAreWellFormed) {
  for (const halv::StringTable table :
       {halv::OstravaneStringTable(), halv::CastrelleStringTable()}) {
    // Strictly sorted also means that no id occurs twice.
    EXPECT_TRUE(halv::IsStrictlySorted(table));
    // Made anew for each table, so the two programs may share a key but one table may not repeat
    // it. Entries without a key are left out of this check.
    std::set<std::string_view> keys;
    for (const StringTableEntry& e : table) {
      // An empty text would read as missing and a longer one than the limit would be cut, so
      // neither may be in a table.
      EXPECT_FALSE(e.text.empty()) << e.id;
      EXPECT_LE(e.text.size(), halv::kMaxLangTextBytes) << e.id;
      if (!e.key.empty()) {
        EXPECT_TRUE(keys.insert(e.key).second) << "key used twice: " << e.key;
        EXPECT_EQ(e.key.substr(0, 4), "IDS_") << e.id;
      }
    }
  }
}

// The same id names another text in the streaming server than in the station.
TEST(CastrelleStrings, OwnTextsByTheirIds) {
  const CLanguage castrelle(halv::CastrelleStringTable(), "Castrelle");
  EXPECT_EQ(castrelle.LangTextById(57344), "Castrelle");
  EXPECT_EQ(castrelle.LangTextById(128), "Connection Log");
  EXPECT_EQ(castrelle.LangTextById(57666), "No");
  EXPECT_EQ(castrelle.LangTextById(57671), "Data Rate");
  const CLanguage station(halv::OstravaneStringTable());
  EXPECT_EQ(station.LangTextById(57344), "Vigilor");
}

struct SpotCase {
  int id;
  // Empty for an entry that has no key and can be found only by its id.
  std::string_view key;
  std::string_view text;
};

// Reads the table directly instead of through CLanguage, so keys are checked as well. Texts must
// match exactly, including tabs, ampersands, double spaces and trailing spaces.
TEST(OstravaneStrings, TextsAsTheStationShowsThem) {
  const SpotCase cases[] = {
      {57344, "", "Vigilor"},
      {61243, "IDS_LOG_CLOSE", "Close the program."},
      {61271, "", "Result: OK!"},
      {61216, "IDS_MSG_NO_MORE_STORAGE",
       "Storage space is not enough!  Please remove some unused data from the storage."},
      {61266, "IDS_MSG_ERR_WEB_RUN",
       "The web server cannot be launched. Please verify if the TCP port specified for the web "
       "server is available (Select menu command Options - Remote Access to open the Remote "
       "Access\"  dialog box.) "},
      {61322, "", "L&ogin...\tCtrl+O"},
      {61337, "",
       "Cannot open help file!\n\nThe help file does not exist or the Adobe Reader program is not "
       "installed."},
      {61329, "", "Event report - motion event occurred at "},
      {halv::ostravane::IDS_STRING_ALL_LOG, "IDS_STRING_ALL_LOG", "All Logs"},
      {halv::ostravane::IDS_STRING_SCHEDULE_EVENT_RECORD, "IDS_STRING_SCHEDULE_EVENT_RECORD",
       "Scheduled event recording"},
  };
  const halv::StringTable table = halv::OstravaneStringTable();
  for (const SpotCase& c : cases) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const StringTableEntry& e) { return e.id == c.id; });
    // Stops the test here, since the end iterator must not be dereferenced below.
    ASSERT_NE(it, table.end()) << c.id;
    EXPECT_EQ(it->key, c.key) << c.id;
    EXPECT_EQ(it->text, c.text) << c.id;
  }
}

}  // namespace
