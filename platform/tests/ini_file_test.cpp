/*
 * Runs the INI reading, editing and writing functions on real files, with a TempDir for each test.
 * In the table-driven tests a row's bytes are written to disk, one profile call runs, and the
 * result is compared with the expected value or with the whole file, so damage to an untouched
 * line shows up too. Later tests go below the profile calls and use FileLock and
 * ReplaceFileContents in forked children, to pin down what another process sees while a writer
 * holds the lock or after it dies. Those children report through exit codes, because a gtest
 * failure recorded in a child is lost to the parent.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini_file_io.h"
#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;
using namespace halv::ini;

namespace {

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so a
// regular file's 0100600 compares equal to 0600. A failed stat is recorded as a failure but does
// not stop the caller.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Tells a replaced file from an untouched one: renaming a new file over the path changes the inode
// number even when the bytes are the same, which a content comparison would miss.
ino_t InodeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

// Collects names containing ".tmp." anywhere, the mark of a writer's temporary file. Directory
// order is unspecified, so callers look only at the number of names.
std::vector<std::string> LeftoverTemps(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp.") != std::string::npos)
      names.push_back(entry.path().filename().string());
  return names;
}

// Waits for a forked child and gives its exit code (or 128 + signal).
int WaitChild(pid_t pid) {
  int status = 0;
  // Gives -1 when the wait itself fails, a value no exit code can have, so a comparison with 0
  // fails as it should.
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137, which stays apart from the small exit codes the
  // children use here.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// --- Reading ---------------------------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* expected;  // "<default>" when the default must come back
};

// gtest finds this through the argument's namespace, so it must stay beside ReadCase. Without it a
// failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

// "<default>" occurs in no row's file, so getting it back proves that the key was not found. That
// keeps a missing key apart from an empty value: "k=" must give "" and not the default.
TEST_P(IniReadTest, GivesTheValueAWindowsReaderWould) {
  const ReadCase& c = GetParam();
  TempDir dir;
  fs::path path = dir / "settings.ini";
  ASSERT_TRUE(WriteFileBytes(path, c.file));
  EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "<default>", path), c.expected) << c.what;
}

// The order of the steps matters in several rows. Blanks are trimmed first and then one matching
// pair of quotes comes off, so the blanks inside "  a b  " survive. The search stops at the first
// section with the right name: with k only in the second [s], the default comes back.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniReadTest,
    ::testing::Values(
        ReadCase{"plain", "[Preference]\nnFileLength=5\n", "Preference", "nFileLength", "5"},
        ReadCase{"names ignore ASCII case", "[preference]\nNFILELENGTH=7\n", "PREFERENCE",
                 "nFileLength", "7"},
        ReadCase{"non-ASCII names compare exactly", "[Größe]\nx=1\n", "GRÖSSE", "x", "<default>"},
        ReadCase{"blanks around names and value", "  [ Preference ]  \n\t nFile  =  5 \t\n",
                 "Preference", "nFile", "5"},
        ReadCase{"double quotes removed", "[S]\nk = \"  a b  \" \n", "S", "k", "  a b  "},
        ReadCase{"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        ReadCase{"mismatched quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        ReadCase{"a lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"only one pair removed", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        ReadCase{"empty value is found", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"bare name is a key with empty value", "[S]\nk\n", "S", "k", ""},
        ReadCase{"first duplicate key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        ReadCase{"first duplicate section wins", "[S]\na=1\n[s]\nk=2\n", "S", "k", "<default>"},
        ReadCase{"comment line", "[S]\n;k=1\n  ; k=2\n", "S", "k", "<default>"},
        ReadCase{"';' inside a value is text", "[S]\nk=a;b\n", "S", "k", "a;b"},
        ReadCase{"'=' inside a value is text", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"key in another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "<default>"},
        ReadCase{"keys before any section belong to none", "k=1\n[S]\n", "S", "k", "<default>"},
        ReadCase{"text after ']' ignored", "[S] ; note\nk=1\n", "S", "k", "1"},
        ReadCase{"CR LF file", "[S]\r\nk = v \r\nj=w\r\n", "S", "k", "v"},
        ReadCase{"CR LF last key", "[S]\r\nk=v\r\n", "S", "k", "v"},
        ReadCase{"UTF-8 BOM before the first section", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"no line break at the end", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"UTF-8 value", "[S]\nk=Überwachung ✓\n", "S", "k", "Überwachung ✓"},
        ReadCase{"empty file", "", "S", "k", "<default>"},
        ReadCase{"unterminated header is no section", "[S\nk=1\n", "S", "k", "<default>"}));

TEST(IniRead, MissingFileGivesTheDefaultAndCreatesNothing) {
  TempDir dir;
  fs::path path = dir / "none.ini";
  EXPECT_EQ(GetPrivateProfileString("S", "k", "fallback", path), "fallback");
  EXPECT_EQ(GetPrivateProfileInt("S", "k", 1024, path), 1024);
  EXPECT_FALSE(fs::exists(path));
  // The default goes through the same 260-byte field.
  std::string long_default;
  // 150 two-byte characters make 300 bytes. The field holds 259, which would split the 130th
  // character, so the cut falls back to 129 whole ones, or 258 bytes.
  for (int i = 0; i < 150; ++i) long_default += "é";
  EXPECT_EQ(GetPrivateProfileString("S", "k", long_default, path), long_default.substr(0, 258));
}

TEST(IniRead, OversizedOrNonRegularFileGivesTheDefault) {
  TempDir dir;
  fs::path big = dir / "big.ini";
  // The file is 8 bytes over the bound and has the key at its very start, so a reader that merely
  // cut the file short would return "1" instead of the default.
  ASSERT_TRUE(WriteFileBytes(big, "[S]\nk=1\n" + std::string(kMaxFileBytes, ';')));
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", big), "d");
  fs::create_directory(dir / "folder.ini");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", dir / "folder.ini"), "d");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of giving the default.
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", dir / "fifo.ini"), "d");
}

// A file too large to read is kept under a name of its own, never over an earlier one, so that a
// new file can take its place; a file within the bound stays where it is.
TEST(IniSetAside, OversizedFileIsMovedAsideAndKept) {
  TempDir dir;
  const fs::path path = dir / "halvorantis.Ini";
  const std::string big = "[S]\nk=1\n" + std::string(kMaxFileBytes, ';');
  // The fields count from different bases: tm_year from 1900 and tm_mon from 0, so month 2 is
  // March and the expected name contains 20240305.
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 6;
  when.tm_min = 7;
  when.tm_sec = 8;
  // A negative value lets mktime work out whether daylight saving applies, so the hour stays 6 in
  // whatever time zone the test runs.
  when.tm_isdst = -1;
  const std::time_t now = std::mktime(&when);
  const fs::path first = dir / "halvorantis.Ini.too-large-20240305-060708";
  // Both rounds use the same time, so the second one finds its name taken and must add ".2". The
  // first copy has the same bytes, and the check on moved_to shows that it was not chosen again.
  for (const fs::path& expected : {first, fs::path(first.string() + ".2")}) {
    ASSERT_TRUE(WriteFileBytes(path, big));
    const SetAsideResult result = SetAsideOversizedFile(path, now);
    EXPECT_TRUE(result.too_large);
    EXPECT_EQ(result.moved_to, expected);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadFileBytes(expected), big);
  }
  // Now a new file can be written in its place.
  EXPECT_TRUE(WritePrivateProfileString("S", "k", "2", path));

  // Neither a file of 8 bytes nor a missing one counts as too large, and the small one must keep
  // its bytes.
  ASSERT_TRUE(WriteFileBytes(path, "[S]\nk=1\n"));
  EXPECT_FALSE(SetAsideOversizedFile(path, now).too_large);
  EXPECT_FALSE(SetAsideOversizedFile(dir / "missing.ini", now).too_large);
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=1\n");
}

// --- The 260-byte field ----------------------------------------------------------------------

struct CutCase {
  const char* what;
  std::string value;
  std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class IniCutTest : public ::testing::TestWithParam<CutCase> {};

// Checks the exact text and also the bound kMaxValueBytes, so the literal lengths in the table and
// the constant cannot drift apart unnoticed when the constant shrinks the field.
TEST_P(IniCutTest, ValueFitsTheFieldWithoutHalfACharacter) {
  const CutCase& c = GetParam();
  TempDir dir;
  fs::path path = dir / "a.ini";
  ASSERT_TRUE(WriteFileBytes(path, "[S]\nk=" + c.value + "\n"));
  std::string got = GetPrivateProfileString("S", "k", "", path);
  EXPECT_EQ(got, c.expected) << c.what;
  EXPECT_LE(got.size(), kMaxValueBytes);
}

// The field takes 259 bytes. 258 letters and a two-byte "é" make 260, and cutting at 259 would
// leave half a character, so 258 remain; with 257 letters the "é" ends exactly at 259 and stays.
// The quoted row has 261 bytes in the file but fits once its quotes are gone; cutting first would
// lose the closing quote and leave the opening one in the value.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniCutTest,
    ::testing::Values(
        CutCase{"259 bytes fit", std::string(259, 'a'), std::string(259, 'a')},
        CutCase{"260 bytes lose one", std::string(260, 'a'), std::string(259, 'a')},
        CutCase{"2-byte char across the limit", std::string(258, 'a') + "é", std::string(258, 'a')},
        CutCase{"2-byte char ending at the limit", std::string(257, 'a') + "éb",
                std::string(257, 'a') + "é"},
        CutCase{"3-byte char across the limit", std::string(257, 'a') + "€x",
                std::string(257, 'a')},
        CutCase{"4-byte char across the limit", std::string(256, 'a') + "😀", std::string(256, 'a')},
        CutCase{"quotes come off before the cut", "\"" + std::string(259, 'q') + "\"",
                std::string(259, 'q')}));

// --- Numbers ---------------------------------------------------------------------------------

struct IntCase {
  const char* value;
  int expected;
};

// Makes blanks and quotes visible in the output: " 42abc" prints as "value _42abc", and a quoted
// -1 as "value Q-1Q".
void PrintTo(const IntCase& c, std::ostream* os) {
  *os << "value ";
  for (const char* p = c.value; *p; ++p) *os << (*p == '"' ? 'Q' : *p == ' ' ? '_' : *p);
}

class IniIntTest : public ::testing::TestWithParam<IntCase> {};

// The default of 99 is no row's parsed number, so a result of 99 means the default was taken and a
// result of 0 means a value was there but had no leading number.
TEST_P(IniIntTest, LeadingNumberOfTheValue) {
  const IntCase& c = GetParam();
  TempDir dir;
  fs::path path = dir / "n.ini";
  ASSERT_TRUE(WriteFileBytes(path, std::string("[S]\nn=") + c.value + "\n"));
  EXPECT_EQ(GetPrivateProfileInt("S", "n", 99, path), c.expected) << '"' << c.value << '"';
}

// Decimal numbers out of range stop at the nearest limit, so 2147483648 gives INT_MAX, while
// hexadecimal ones are taken as 32 bits, so 0xFFFFFFFF gives -1. Text without a number gives 0,
// but an empty value, bare or in quotes, gives the default.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniIntTest,
    ::testing::Values(IntCase{"12", 12}, IntCase{"-7", -7}, IntCase{" 42abc", 42},
                      IntCase{"abc", 0}, IntCase{"+5", 5}, IntCase{"-", 0}, IntCase{"- 5", 0},
                      IntCase{"007", 7}, IntCase{"\"-1\"", -1}, IntCase{"3.9", 3},
                      IntCase{"2147483647", INT_MAX}, IntCase{"2147483648", INT_MAX},
                      IntCase{"99999999999999999999", INT_MAX}, IntCase{"-2147483648", INT_MIN},
                      IntCase{"-2147483649", INT_MIN}, IntCase{"0x1F", 31}, IntCase{"0XfF", 255},
                      IntCase{"0xFFFFFFFF", -1}, IntCase{"-0x10", -16}, IntCase{"0x", 0},
                      IntCase{"0xg", 0}, IntCase{"", 99}, IntCase{"\"\"", 99}));

TEST(IniInt, MissingKeyGivesTheDefault) {
  TempDir dir;
  fs::path path = dir / "n.ini";
  ASSERT_TRUE(WriteFileBytes(path, "[S]\nother=1\n"));
  EXPECT_EQ(GetPrivateProfileInt("S", "n", -1, path), -1);
  // The key exists, but in section S, so looking it up under T must not find it.
  EXPECT_EQ(GetPrivateProfileInt("T", "other", 16, path), 16);
}

// --- Writing ---------------------------------------------------------------------------------

// A file edited by hand and by other programs: everything but the touched lines must survive.
constexpr std::string_view kForeign =
    "; written by hand\n"
    "orphan=before any section\n"
    "\n"
    "[Preference]\n"
    "  nFileLength = 5   \n"
    "; keep me\n"
    "sStoragePath=/srv/records\n"
    "\n"
    "; about the server\n"
    "[Castrelle]\n"
    "fEnable=1\n"
    "[unterminated header\n"
    "[Foreign]\n"
    "x=\"quoted\"\n"
    "FLAG\n";

struct WriteCase {
  const char* what;
  const char* section;
  // No key means the whole section is to be removed; the value is then absent as well.
  std::optional<std::string_view> key;
  // With a key present, no value means that the key is to be removed, which differs from an empty
  // string, a value like any other.
  std::optional<std::string_view> value;
  std::string expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Every row starts from the same kForeign bytes, and its expected text is that input with one
// edit, so the full comparison also guards comments, blank lines and the orphan key. Rows that
// change nothing must still return true.
TEST_P(IniWriteTest, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  TempDir dir;
  fs::path path = dir / "halvorantis.Ini";
  ASSERT_TRUE(WriteFileBytes(path, kForeign));
  EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, path)) << c.what;
  EXPECT_EQ(ReadFileBytes(path), c.expected) << c.what;
}

// Changes only the first occurrence, so `from` has to be long enough to be unique in the text.
// When it is not found, a failure is recorded and the text comes back unchanged.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// An owning copy of the view, because rows append to it with + and pass it to Replace, which takes
// a std::string.
const std::string kForeignText(kForeign);

// A new key goes straight after the section's last key, ahead of the blank line and the comment
// that introduce the next section. Removing [Castrelle] also takes "[unterminated header", since a
// line without "]" starts no section, but leaves the comment above the header. " padded " is
// written in quotes because a reader would trim its blanks.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniWriteTest,
    ::testing::Values(
        WriteCase{"existing key keeps its name and spacing", "PREFERENCE", "NFILELENGTH", "10",
                  Replace(kForeignText, "  nFileLength = 5   \n", "  nFileLength = 10\n")},
        WriteCase{"new key goes after the section's last key", "Preference", "bRecycle", "1",
                  Replace(kForeignText, "sStoragePath=/srv/records\n",
                          "sStoragePath=/srv/records\nbRecycle=1\n")},
        WriteCase{"new key after the last key, not after trailing junk", "Castrelle", "nTCPPort",
                  "81", Replace(kForeignText, "fEnable=1\n", "fEnable=1\nnTCPPort=81\n")},
        WriteCase{"bare key gets its value", "Foreign", "flag", "on",
                  Replace(kForeignText, "FLAG\n", "FLAG=on\n")},
        WriteCase{"new section at the end", "WebServer", "nTCPPort", "80",
                  kForeignText + "[WebServer]\nnTCPPort=80\n"},
        WriteCase{"value that needs quotes to read back", "Foreign", "x", " padded ",
                  Replace(kForeignText, "x=\"quoted\"\n", "x=\" padded \"\n")},
        WriteCase{"key removed", "preference", "nfilelength", std::nullopt,
                  Replace(kForeignText, "  nFileLength = 5   \n", "")},
        WriteCase{"missing key removed: nothing changes", "Preference", "nothing", std::nullopt,
                  kForeignText},
        WriteCase{"section removed with its lines", "Castrelle", std::nullopt, std::nullopt,
                  Replace(kForeignText, "[Castrelle]\nfEnable=1\n[unterminated header\n", "")},
        WriteCase{"same value: nothing changes", "Castrelle", "fEnable", "1", kForeignText}));

TEST(IniWrite, ValuesReadBackExactly) {
  TempDir dir;
  fs::path path = dir / "v.ini";
  // Each value has something the reader would strip or could misread. A value that already stands
  // in quotes has to gain an outer pair, because reading takes one pair off.
  const std::vector<std::string> values = {
      "",       " lead",     "trail\t",         "\"quoted\"", "'single'", "\"",
      "a\"b'c", "x = y ; z", "[not a section]", "ünïcødé ✓",  "\"\"",     " \" ",
  };
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(WritePrivateProfileString("S", "k" + std::to_string(i), values[i], path)) << i;
  // Read once, after all the writes, so a write that damaged an earlier key's line is caught as
  // well.
  IniDocument doc = ReadProfile(path);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(doc.Find("S", "k" + std::to_string(i)), values[i]) << i;
}

TEST(IniWrite, RefusesLineBreaksAndBadNamesWithoutTouchingTheFile) {
  struct Bad {
    const char* section;
    std::string key;
    std::string value;
  };
  // Written as they stand, these would change the file's structure: a line break in a value starts
  // a new key or section, "k=x" splits at its first "=", "[k" looks like a header and ";k" like a
  // comment. The value with a NUL needs its length given, or the string would end at "a".
  const std::vector<Bad> cases = {
      {"S", "k", "a\nb=evil"},
      {"S", "k", "a\r\n[Preference]"},
      {"S", "k", std::string("a\0b", 3)},
      {"S", "k=x", "v"},
      {"S", "k]", "v"},
      {"S]\n[T", "k", "v"},
      {"S=", "k", "v"},
      {"S", "[k", "v"},
      {"S", ";k", "v"},
      {"S", "   ", "v"},
      {"", "k", "v"},
      {"S", "k\n", "v"},
  };
  TempDir dir;
  fs::path path = dir / "s.ini";
  ASSERT_TRUE(WriteFileBytes(path, kForeign));
  for (const Bad& bad : cases) {
    EXPECT_FALSE(WritePrivateProfileString(bad.section, bad.key, bad.value, path))
        << bad.section << "/" << bad.key;
    // The same input goes to the document in memory, parsed afresh for each case, to show that Set
    // itself refuses and leaves no partial change behind.
    IniDocument doc = IniDocument::Parse(kForeign);
    EXPECT_FALSE(doc.Set(bad.section, bad.key, bad.value));
    EXPECT_EQ(doc.Serialize(), kForeign);
  }
  EXPECT_EQ(ReadFileBytes(path), kForeign);
}

TEST(IniWrite, RemovingASectionRemovesItsDuplicatesToo) {
  TempDir dir;
  fs::path path = dir / "d.ini";
  // Since the first duplicate wins on reading, removing only [A] would bring k=3 from [a] to
  // light, and the section would seem to be still there.
  ASSERT_TRUE(WriteFileBytes(path, "[A]\nk=1\n[B]\nb=2\n[a]\nk=3\n"));
  ASSERT_TRUE(WritePrivateProfileString("A", std::nullopt, std::nullopt, path));
  EXPECT_EQ(ReadFileBytes(path), "[B]\nb=2\n");
  // The same holds for keys: with only k=1 removed, a reader would find K=2.
  ASSERT_TRUE(WriteFileBytes(path, "[A]\nk=1\nK=2\nj=0\n"));
  ASSERT_TRUE(WritePrivateProfileString("A", "k", std::nullopt, path));
  EXPECT_EQ(ReadFileBytes(path), "[A]\nj=0\n");
}

TEST(IniWrite, LineEndingsFollowTheFile) {
  TempDir dir;
  fs::path crlf = dir / "win.ini";
  // A BOM, CR LF endings and no break after the last line: the writer must first end "k=1" with CR
  // LF, or the new key would be glued to its value.
  ASSERT_TRUE(WriteFileBytes(crlf, "\xEF\xBB\xBF[A]\r\nk=1"));
  ASSERT_TRUE(WritePrivateProfileString("A", "j", "2", crlf));
  ASSERT_TRUE(WritePrivateProfileString("B", "x", "3", crlf));
  EXPECT_EQ(ReadFileBytes(crlf), "\xEF\xBB\xBF[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=3\r\n");

  // With no existing line endings to follow, a new file gets plain LF.
  fs::path fresh = dir / "new.ini";
  ASSERT_TRUE(WritePrivateProfileInt("Castrelle", "nTCPPort", 81, fresh));
  ASSERT_TRUE(WritePrivateProfileInt("Castrelle", "fEnable", -1, fresh));
  EXPECT_EQ(ReadFileBytes(fresh), "[Castrelle]\nnTCPPort=81\nfEnable=-1\n");
}

TEST(IniWrite, NewFileIsPrivateAndAnExistingFileKeepsItsMode) {
  TempDir dir;
  fs::path fresh = dir / "fresh.ini";
  mode_t old_umask = ::umask(0);  // a lax umask must not widen the new file
  // The result is kept in a variable so that the umask, which holds for the whole process, is
  // restored before an assertion can leave the test early.
  bool written = WritePrivateProfileString("S", "k", "secret", fresh);
  ::umask(old_umask);
  ASSERT_TRUE(written);
  EXPECT_EQ(ModeOf(fresh), 0600u);

  fs::path shared = dir / "shared.ini";
  ASSERT_TRUE(WriteFileBytes(shared, "[S]\n"));
  // Set explicitly because the mode of a newly created file depends on the umask the test runs
  // under.
  ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", shared));
  // The write puts a new file in place of the old one, so the mode must be carried over; the 0600
  // of a new file would shut out other readers.
  EXPECT_EQ(ModeOf(shared), 0644u);
}

TEST(IniWrite, FailureLeavesTheOldFileAndReportsFalse) {
  TempDir dir;
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir / "no-such-folder" / "a.ini"));
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

  // A file that cannot be read must not be replaced by one holding only the new key.
  fs::path big = dir / "big.ini";
  // Over the bound by the 10 bytes in front of the filler, so the writer cannot load the old
  // contents it would have to preserve.
  std::string huge = "[S]\nold=1\n" + std::string(kMaxFileBytes, ';');
  ASSERT_TRUE(WriteFileBytes(big, huge));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", big));
  EXPECT_EQ(ReadFileBytes(big), huge);

  fs::create_directory(dir / "folder.ini");
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir / "folder.ini"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
  // The failures above must clean up after themselves too.
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());

  {
    // Root's override of file modes would let the write below succeed despite the 0500 folder, so
    // the check means something only without it. The object lasts until the end of this block.
    halv::testing::WithoutFileAccessOverride asUser;
    fs::path locked = dir / "ro";
    fs::create_directory(locked);
    fs::path file = locked / "a.ini";
    ASSERT_TRUE(WriteFileBytes(file, "[S]\nk=old\n"));
    // The folder can still be entered and read, but nothing can be created or renamed in it, so a
    // new file cannot take the old one's place.
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "new", file));
    EXPECT_EQ(ReadFileBytes(file), "[S]\nk=old\n");
  }
}

// --- Batches ---------------------------------------------------------------------------------

TEST(IniEdit, ManyChangesInOneReplaceAndNoneWhenNothingChanged) {
  TempDir dir;
  fs::path path = dir / "b.ini";
  ASSERT_TRUE(WriteFileBytes(path, "[Log]\nnMaxOfLogs=100\n"));
  // All eight settings go through one callback on one document, so they reach the disk together.
  ASSERT_TRUE(EditProfile(path, [](IniDocument& doc) {
    for (int day = 0; day < 7; ++day)
      doc.SetInt("Schedule", "dwSchedule_" + std::to_string(day), day * 256);
    doc.Set("Preference", "sStoragePath", "/data/records");
  }));
  IniDocument doc = ReadProfile(path);
  EXPECT_EQ(doc.GetInt("Log", "nMaxOfLogs", 0), 100);
  // Day 6 stores 6 * 256 = 1536; the lookup uses other letter case on purpose.
  EXPECT_EQ(doc.GetInt("schedule", "DWSCHEDULE_6", 0), 1536);
  EXPECT_EQ(doc.GetString("Preference", "sStoragePath", ""), "/data/records");
  EXPECT_EQ(doc.KeyNames("Schedule").size(), 7u);

  ino_t before = InodeOf(path);
  // Setting the value already there counts as success but must not replace the file, which the
  // inode number shows.
  ASSERT_TRUE(EditProfile(path, [](IniDocument& d) { d.SetInt("Log", "nMaxOfLogs", 100); }));
  EXPECT_EQ(InodeOf(path), before);  // not rewritten

  // An exception from the callback must come out as false instead of passing through EditProfile,
  // and the file stays as it was.
  EXPECT_FALSE(EditProfile(path, [](IniDocument&) { throw std::runtime_error("dialog broke"); }));
  EXPECT_EQ(InodeOf(path), before);
}

TEST(IniEdit, EditSeesTheFileAsItIsNowNotACachedCopy) {
  TempDir dir;
  fs::path path = dir / "shared.ini";
  // The file does not exist yet, so this document is empty.
  IniDocument stale = ReadProfile(path);  // a program loaded its settings earlier ...
  ASSERT_TRUE(WritePrivateProfileInt("Preference", "fAutoPlay", 1, path));  // ... another wrote
  ASSERT_TRUE(
      EditProfile(path, [](IniDocument& doc) { doc.SetInt("Preference", "nFileLength", 5); }));
  IniDocument now = ReadProfile(path);
  // An edit based on the empty copy would have dropped this key when it replaced the file.
  EXPECT_EQ(now.GetInt("Preference", "fAutoPlay", 0), 1);
  EXPECT_EQ(now.GetInt("Preference", "nFileLength", 0), 5);
  // A loaded document is a snapshot: later changes to the file do not show in it.
  EXPECT_FALSE(stale.HasSection("Preference"));
}

// --- Several writers and crashes -------------------------------------------------------------

TEST(IniConcurrency, ParallelWritersLoseNoUpdate) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 40;
  TempDir dir;
  fs::path path = dir / "busy.ini";
  ASSERT_TRUE(WriteFileBytes(path, "; shared\n[Common]\nkeep=yes\n"));
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failures are gathered in a flag and returned as the exit code, since the parent cannot see
      // an assertion made in here.
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        // Half the writers share a section, so both new keys and new sections race.
        std::string section = (w % 2 == 0) ? "Common" : "Writer" + std::to_string(w);
        // The call stands before "&& ok" so that the remaining writes still run after one has
        // failed.
        ok = WritePrivateProfileInt(section, key, i, path) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Every child must have ended before the file is read, or updates still on their way would look
  // lost.
  for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0);

  IniDocument doc = ReadProfile(path);
  EXPECT_EQ(doc.GetString("Common", "keep", ""), "yes");
  // Writers 0 and 2 share [Common] and 1 and 3 have sections of their own, 160 keys in all. The
  // default of -1 is a number no writer stores, so a lost key cannot pass for a written one.
  for (int w = 0; w < kWriters; ++w) {
    std::string section = (w % 2 == 0) ? "Common" : "Writer" + std::to_string(w);
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(doc.GetInt(section, "w" + std::to_string(w) + "_" + std::to_string(i), -1), i)
          << w << "/" << i;
  }
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

TEST(IniCrash, WriterKilledBeforeRenameLeavesTheOldFile) {
  TempDir dir;
  fs::path path = dir / "crash.ini";
  const std::string old_bytes = "[S]\nk=old\n";
  ASSERT_TRUE(WriteFileBytes(path, old_bytes));

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Takes the lock first, as a writer does, so that the child dies while holding it.
    auto lock = FileLock::Exclusive(LockPathFor(path));
    // The callback runs once the temporary file exists but before it is renamed over the path.
    // SIGKILL cannot be caught, so no destructor gets the chance to remove that file or release
    // the lock.
    ReplaceFileContents(path, "[S]\nk=new\n", [] { ::raise(SIGKILL); });
    ::_exit(0);  // not reached
  }
  ASSERT_EQ(WaitChild(pid), 128 + SIGKILL);

  EXPECT_EQ(ReadFileBytes(path), old_bytes);
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", path), "old");
  EXPECT_EQ(LeftoverTemps(dir.path()).size(), 1u);  // the dead writer's temporary file

  // The dead writer's lock went with it; the next write succeeds and sweeps the leftover.
  ASSERT_TRUE(WritePrivateProfileString("S", "j", "after", path));
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=old\nj=after\n");
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

TEST(IniCrash, WriterWaitsForTheLockHolder) {
  TempDir dir;
  fs::path path = dir / "held.ini";
  // Carries one byte from child to parent, so that the parent starts its write only when the lock
  // is known to be held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    // Must come before the byte is sent; otherwise the parent could get the lock first and the
    // test would prove nothing.
    auto lock = FileLock::Exclusive(LockPathFor(path));
    // A failed lock is reported as '0', so the parent stops at its check instead of going on
    // without a holder.
    char c = lock ? '1' : '0';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    // Written under the lock the parent is waiting for: the parent must build on it.
    bool ok = lock && ReplaceFileContents(path, "[Held]\nby=child\n");
    ::_exit(ok ? 0 : 1);
  }
  ::close(ready[1]);
  char c = 0;
  // With the parent's own write end closed, a child that dies before writing makes this return 0
  // instead of blocking.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, '1');
  // Has to wait until the child lets go and only then read the file. A writer that did not wait
  // would have its [Mine] section overwritten by the child's replacement.
  ASSERT_TRUE(WritePrivateProfileString("Mine", "k", "v", path));
  EXPECT_EQ(WaitChild(pid), 0);
  EXPECT_EQ(ReadFileBytes(path), "[Held]\nby=child\n[Mine]\nk=v\n");
}

}  // namespace
