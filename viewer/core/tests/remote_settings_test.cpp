/*
 * Checks how the viewer's settings are read from and written back to an INI file, inside a
 * throwaway folder. A test usually writes the file's text itself, loads a fresh object through
 * Loaded(), and compares fields, or reads the bytes on disk after a save. Loading comes first even
 * when no file exists yet, because it tells the object where to save; a settings object that was
 * never loaded fails every save. The history list rule and the host-and-port helpers are free
 * functions, so they are also tested without a file.
 */
#include "viewer/core/remote_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scramble.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/protected_store.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::ini::IniDocument;
using halv::lindqvar::AdvanceValues;
using halv::lindqvar::CRemoteSettings;
using halv::lindqvar::HostPortText;
using halv::lindqvar::RemotePreferencesValues;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

// The paths are member initialisers built from root_, which the base class sets up before they
// run, and data_ has to stay declared ahead of the two members made from it. The folder itself is
// not created here, so a test that writes a file creates data_ first.
class RemoteSettingsTest : public halv::testing::IsolatedEnvTest {
 protected:
  // Returns a new object on every call, so that a comparison after a save sees what reached the
  // disk and not what an older object still holds in memory.
  CRemoteSettings Loaded() const {
    CRemoteSettings s;
    s.Load(file_, data_);
    return s;
  }

  fs::path data_ = root_ / "lindqvar";
  fs::path file_ = data_ / "halvorantis.Ini";
  std::string records_ = (data_ / "records").string();
};

TEST_F(RemoteSettingsTest, MissingFileOrSectionGivesTheDefaults) {
  fs::create_directories(data_);
  for (const char* content : {static_cast<const char*>(nullptr), "[Other]\nsIP=10.0.0.1\n"}) {
    if (content != nullptr) {
      ASSERT_TRUE(WriteFileBytes(file_, content));
    }
    const CRemoteSettings s = Loaded();
    EXPECT_EQ(s.bAlarm, 0);
    EXPECT_EQ(s.sAlarmFile, "");
    EXPECT_EQ(s.fHasMask, 0);
    EXPECT_EQ(s.Password(), "");
    EXPECT_EQ(s.nMinFreeSpace, 1024);
    EXPECT_EQ(s.sStoragePath, records_);
    EXPECT_EQ(s.nFileLength, 5);
    EXPECT_EQ(s.nTimeout, 3);
    EXPECT_EQ(s.fShowUp, 0);
    EXPECT_EQ(s.sIP, "127.0.0.1");
    EXPECT_EQ(s.nPort, 81);
    EXPECT_EQ(s.bRecycle, 1);
    EXPECT_EQ(s.nRecordType, 0);
    EXPECT_EQ(s.fDisplayEventOnly, 0);
    EXPECT_EQ(s.advance, (AdvanceValues{0, 7, 5}));
    EXPECT_TRUE(s.history.empty());
  }
}

TEST_F(RemoteSettingsTest, EveryKeyRoundTripsAndForeignKeysStay) {
  fs::create_directories(data_);
  // Holds both a foreign section and a foreign key inside [Preference], the section the viewer
  // shares. The CR LF line ends are deliberate, as the saved bytes are searched with them below.
  ASSERT_TRUE(WriteFileBytes(file_, "[Snap]\r\nColor=255\r\n[Preference]\r\nfAutoPlay=0\r\n"));
  CRemoteSettings s = Loaded();
  // Every value set here differs from its default, so a key lost on the way to the file or back
  // would show up as a mismatch. Several sit on a limit, such as 300 for nMinFreeSpace and 12 for
  // the quality, and so must pass the clamping on load unchanged.
  s.bAlarm = 1;
  s.sAlarmFile = "/usr/share/sounds/alarm ring.wav";
  s.nMinFreeSpace = 300;
  s.sStoragePath = "/srv/Records";
  s.nFileLength = 60;
  s.nTimeout = 300;
  s.fShowUp = 1;
  s.sIP = "camera.example.org";
  s.nPort = 65535;
  s.bRecycle = 0;
  s.nRecordType = 1;
  s.fDisplayEventOnly = 1;
  s.advance = {1, 12, 7};
  ASSERT_EQ(s.Save(), 1);
  ASSERT_EQ(s.SaveAdvance(), 1);

  const CRemoteSettings back = Loaded();
  EXPECT_EQ(back.PreferencesValues(), s.PreferencesValues());
  EXPECT_EQ(back.sIP, s.sIP);
  EXPECT_EQ(back.nPort, s.nPort);
  EXPECT_EQ(back.fDisplayEventOnly, 1);
  EXPECT_EQ(back.advance, s.advance);
  // Numbers as "%d", the other programs' keys untouched, the file's own line ends.
  const std::string bytes = ReadFileBytes(file_);
  EXPECT_NE(bytes.find("[Snap]\r\nColor=255\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("fAutoPlay=0\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("nPort=65535\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("m_nVQuality=12\r\n"), std::string::npos);
  // Saving what was loaded changes nothing.
  ASSERT_EQ(back.Save(), 1);
  ASSERT_EQ(back.SaveAdvance(), 1);
  EXPECT_EQ(ReadFileBytes(file_), bytes);
}

TEST_F(RemoteSettingsTest, SaveWithoutAFileFails) {
  // Built without Load, so the object has no path; each saving method reports that with 0 instead
  // of 1.
  CRemoteSettings s;
  EXPECT_EQ(s.Save(), 0);
  EXPECT_EQ(s.SaveAdvance(), 0);
  EXPECT_EQ(s.AddHistory("a:1"), 0);
}

// Values no dialog would take are brought into range when read.
TEST_F(RemoteSettingsTest, OutOfRangeValuesAreClamped) {
  struct Case {
    const char* section;
    const char* key;
    const char* stored;
    // A row sets one of the two member pointers and leaves the other null, which lets a single
    // table cover fields of the settings and of the nested advance values.
    int CRemoteSettings::*pref;
    int AdvanceValues::*adv;
    int expected;
  };
  // Two policies meet in this table. Most numbers move to the nearest limit: nTimeout=301 becomes
  // 300, and 0 becomes 1 rather than the default 3. A port outside 0 to 65535 falls back to the
  // default 81 instead, since the nearest port would be a different server; port 0 itself is kept.
  const Case cases[] = {
      {"Preference", "nTimeout", "0", &CRemoteSettings::nTimeout, nullptr, 1},
      {"Preference", "nTimeout", "301", &CRemoteSettings::nTimeout, nullptr, 300},
      {"Preference", "nMinFreeSpace", "-5", &CRemoteSettings::nMinFreeSpace, nullptr, 300},
      {"Preference", "nMinFreeSpace", "999999", &CRemoteSettings::nMinFreeSpace, nullptr, 256000},
      {"Preference", "nFileLength", "0", &CRemoteSettings::nFileLength, nullptr, 5},
      {"Preference", "nFileLength", "61", &CRemoteSettings::nFileLength, nullptr, 60},
      {"Preference", "nPort", "65536", &CRemoteSettings::nPort, nullptr, 81},
      {"Preference", "nPort", "-1", &CRemoteSettings::nPort, nullptr, 81},
      {"Preference", "nPort", "0", &CRemoteSettings::nPort, nullptr, 0},
      {"Preference", "nRecordType", "7", &CRemoteSettings::nRecordType, nullptr, 1},
      {"Preference", "bRecycle", "0", &CRemoteSettings::bRecycle, nullptr, 0},
      {"Advance", "m_nVQuality", "0", nullptr, &AdvanceValues::m_nVQuality, 1},
      {"Advance", "m_nVQuality", "-3", nullptr, &AdvanceValues::m_nVQuality, 1},
      {"Advance", "m_nVQuality", "13", nullptr, &AdvanceValues::m_nVQuality, 12},
      {"Advance", "m_nVideoSize", "2", nullptr, &AdvanceValues::m_nVideoSize, 1},
      {"Advance", "m_nFrameRate", "7", nullptr, &AdvanceValues::m_nFrameRate, 7},  // kept
  };
  fs::create_directories(data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    // The whole file is replaced for each row, so one key is stored at a time and an earlier row
    // cannot influence the next.
    ASSERT_TRUE(WriteFileBytes(
        file_, std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n"));
    const CRemoteSettings s = Loaded();
    EXPECT_EQ(c.pref != nullptr ? s.*c.pref : s.advance.*c.adv, c.expected);
  }
}

TEST_F(RemoteSettingsTest, StorageFolderMustBeAFullPath) {
  fs::create_directories(data_);
  // None of the three starts with a slash, and a drive letter does not make a path absolute on
  // this system, so each falls back to the default folder below data_.
  for (const char* stored : {"", "records", "C:\\records"}) {
    ASSERT_TRUE(WriteFileBytes(file_, std::string("[Preference]\nsStoragePath=") + stored + "\n"));
    EXPECT_EQ(Loaded().sStoragePath, records_) << stored;
  }
  ASSERT_TRUE(WriteFileBytes(file_, "[Preference]\nsStoragePath=/Srv/Cam\n"));
  EXPECT_EQ(Loaded().sStoragePath, "/Srv/Cam");  // never lower-cased
}

TEST(HistoryListTest, NewestLastWithoutDuplicatesAtMostTwenty) {
  std::vector<std::string> list;
  for (int i = 1; i <= 20; ++i)
    EXPECT_TRUE(halv::lindqvar::AddHistoryEntry(list, "h" + std::to_string(i) + ":81"));
  // A duplicate is refused and also not moved to the end: h1:81 stays in front and the size stays
  // 20.
  EXPECT_FALSE(halv::lindqvar::AddHistoryEntry(list, "h5:81"));
  EXPECT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "h1:81");
  // H5:81 differs from h5:81 in case, so it counts as new. It would be the 21st entry, therefore
  // the oldest, h1:81, is dropped and h2:81 becomes the front.
  EXPECT_TRUE(halv::lindqvar::AddHistoryEntry(list, "H5:81"));  // case counts
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "h2:81");
  EXPECT_EQ(list.back(), "H5:81");
}

TEST_F(RemoteSettingsTest, AddHistoryRewritesTheSectionShifted) {
  fs::create_directories(data_);
  // Nothing is on disk yet. Loading still gives the object its path, and the first AddHistory
  // creates the file.
  CRemoteSettings s = Loaded();
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(s.AddHistory("10.0.0." + std::to_string(i) + ":81"), 1);
  // Snapshot of the full list, compared after a duplicate is added. AddHistory answers 1 in that
  // case although the list did not change, because 1 means no failure and not that something was
  // added.
  const std::string full = ReadFileBytes(file_);
  // An entry already there: the file stays byte for byte.
  ASSERT_EQ(s.AddHistory("10.0.0.7:81"), 1);
  EXPECT_EQ(ReadFileBytes(file_), full);
  // A 21st distinct server drops History1; History1..20 move down one.
  ASSERT_EQ(s.AddHistory("[::1]:8081"), 1);
  const IniDocument doc = halv::ini::ReadProfile(file_);
  EXPECT_EQ(doc.GetInt("History", "NumOfHistory", -1), 20);
  EXPECT_EQ(doc.GetString("History", "History1", ""), "10.0.0.2:81");
  EXPECT_EQ(doc.GetString("History", "History19", ""), "10.0.0.20:81");
  EXPECT_EQ(doc.GetString("History", "History20", ""), "[::1]:8081");
  EXPECT_EQ(s.history.back(), "[::1]:8081");
  EXPECT_EQ(Loaded().history, s.history);
}

TEST_F(RemoteSettingsTest, HistoryCountIsBounded) {
  fs::create_directories(data_);
  // Both the count and the entries go beyond the limit of 20. Reading stops at the limit, so s1 to
  // s20 are kept and the later five are ignored.
  std::string text = "[History]\nNumOfHistory=25\n";
  for (int i = 1; i <= 25; ++i)
    text += "History" + std::to_string(i) + "=s" + std::to_string(i) + "\n";
  ASSERT_TRUE(WriteFileBytes(file_, text));
  const CRemoteSettings s = Loaded();
  ASSERT_EQ(s.history.size(), 20u);
  EXPECT_EQ(s.history.back(), "s20");
  // The count decides how much is read: with a negative, non-numeric or zero count the list is
  // empty even though History1 is present.
  for (const char* count : {"-4", "x", "0"}) {
    ASSERT_TRUE(WriteFileBytes(
        file_, std::string("[History]\nNumOfHistory=") + count + "\nHistory1=a:1\n"));
    EXPECT_TRUE(Loaded().history.empty()) << count;
  }
}

TEST(HostPortTest, SplitsAndFormats) {
  struct Case {
    std::string entry;
    HostPortText split;
  };
  const Case cases[] = {
      {"192.168.1.5:81", {"192.168.1.5", "81"}},
      {"cam.example.org:8081", {"cam.example.org", "8081"}},
      {"nocolon", {"", "nocolon"}},  // the whole text goes to the port field
      {"", {"", ""}},
      {":81", {"", "81"}},
      {"host:", {"host", ""}},
      {"a:b:c", {"a", "b:c"}},  // the first ':' splits
      {"[::1]:81", {"::1", "81"}},
      {"[fe80::1%eth0]:554", {"fe80::1%eth0", "554"}},
      {"[::1]", {"::1", ""}},
      {"[::1", {"[", ":1"}},  // no closing bracket: the plain rule
  };
  for (const Case& c : cases) EXPECT_EQ(halv::lindqvar::SplitHostPort(c.entry), c.split) << c.entry;

  EXPECT_EQ(halv::lindqvar::FormatHostPort("10.1.1.1", 81), "10.1.1.1:81");
  // A host that contains colons gets brackets, as its last group could otherwise be taken for the
  // port. Port 0 is written out like any other number.
  EXPECT_EQ(halv::lindqvar::FormatHostPort("::1", 0), "[::1]:0");
  // Splitting has to undo formatting, including the removal of the brackets, so that an entry
  // taken from the history gives back the same host.
  for (const char* host : {"10.1.1.1", "::1", "fe80::2%wlan0", "cam"}) {
    const HostPortText back =
        halv::lindqvar::SplitHostPort(halv::lindqvar::FormatHostPort(host, 65535));
    EXPECT_EQ(back, (HostPortText{host, "65535"}));
  }
}

// The lock password is read in both stored forms; anything else is empty. The viewer never writes
// MaskData, so the stored form stays as it was, and never becomes clear text.
TEST_F(RemoteSettingsTest, MaskDataIsReadProtectedOrScrambledAndNeverWritten) {
  std::string scrambled;
  ASSERT_EQ(halv::ScrambleTextAt("door", 16, 1143849600u, 7, scrambled), 1);
  const std::optional<std::string> sealed = halv::ProtectText("sealed door");
  ASSERT_TRUE(sealed);
  // A well-formed sealed text made under another key. It has to read as an empty password, just
  // like text that is damaged.
  halv::ProtectionKey other;
  other.mutable_bytes()[0] = 1;
  const std::optional<std::string> foreign = halv::ProtectWithKey(other, "theirs");
  ASSERT_TRUE(foreign);
  struct Case {
    std::string stored;
    std::string password;
  };
  const Case cases[] = {{scrambled, "door"}, {*sealed, "sealed door"},
                        {*foreign, ""},      {"garbage", ""},
                        {"1-2-x", ""},       {"", ""},
                        {"PV1:AAAA", ""}};
  fs::create_directories(data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // fHasMask is 1 in every case and stays 1 after loading, also where the password cannot be
    // read: the flag does not depend on the password being usable.
    const std::string text = "[Preference]\nfHasMask=1\nMaskData=" + c.stored + "\n";
    ASSERT_TRUE(WriteFileBytes(file_, text));
    CRemoteSettings s = Loaded();
    EXPECT_EQ(s.fHasMask, 1);
    EXPECT_EQ(s.Password(), c.password);
    ASSERT_EQ(s.Save(), 1);
    // The default "?" tells a missing key from an empty one; for the case that stores an empty
    // text, the key must still be there after the save.
    EXPECT_EQ(halv::ini::GetPrivateProfileString("Preference", "MaskData", "?", file_), c.stored);
    // Searching for an empty string finds it at position 0, so the check for clear text makes
    // sense only when there is a password.
    if (!c.password.empty()) {
      EXPECT_EQ(ReadFileBytes(file_).find(c.password), std::string::npos);
    }
  }
}

TEST_F(RemoteSettingsTest, StoringPreferencesSaysWhatChanged) {
  fs::create_directories(data_);
  CRemoteSettings s = Loaded();
  const RemotePreferencesValues before = s.PreferencesValues();

  // Storing unchanged values raises none of the change flags, yet saved is still true: it reports
  // the write and not a difference.
  RemotePreferencesValues same = before;
  auto changes = s.StorePreferences(same);
  EXPECT_FALSE(changes.min_free_space || changes.storage_folder || changes.recording);
  EXPECT_TRUE(changes.saved);

  RemotePreferencesValues cased = before;
  // Differs from the default folder only in the capital R. Paths are compared with their case, so
  // this counts as a new folder.
  cased.sStoragePath = (data_ / "Records").string();  // another folder on this system
  changes = s.StorePreferences(cased);
  EXPECT_TRUE(changes.storage_folder);
  EXPECT_FALSE(changes.recording);

  for (int RemotePreferencesValues::*field :
       {&RemotePreferencesValues::nFileLength, &RemotePreferencesValues::nRecordType,
        &RemotePreferencesValues::bRecycle}) {
    // Taken afresh from the object each time, so the value stored differs from the current one in
    // a single field and the flag can be traced to that field.
    RemotePreferencesValues v = s.PreferencesValues();
    // Picks a different value that is still in range for each field: the file length goes from 5
    // to 6, the record type from 0 to 1, and bRecycle from 1 to 0.
    v.*field = v.*field == 0 ? 1 : (v.*field == 5 ? 6 : 0);
    changes = s.StorePreferences(v);
    EXPECT_TRUE(changes.recording);
    EXPECT_FALSE(changes.min_free_space);
  }
  // The timeout changes along with the free space but is not asked about in the flags. The reload
  // then proves that everything stored in the earlier steps reached the file too.
  RemotePreferencesValues v = s.PreferencesValues();
  v.nMinFreeSpace = 2048;
  v.nTimeout = 9;
  EXPECT_TRUE(s.StorePreferences(v).min_free_space);
  EXPECT_EQ(Loaded().PreferencesValues(), v);
}

}  // namespace
