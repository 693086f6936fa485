/*
 * Checks how CSettings reads its ini file, repairs what it finds there and writes it back. The
 * tests put a text into a file in an isolated folder, load it, look at the members or change them,
 * and then save and examine the file itself. Load has to come before Save, which refuses to write
 * settings that were never read. Saves are compared byte for byte where possible, because the file
 * also holds sections, keys and comments that belong to others. Passwords are followed through
 * both directions, with a look into the log to see that they do not appear there.
 */
#include "station/core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "platform/ini_document.h"
#include "platform/protected_store.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::ini::IniDocument;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

// Gives a test its own data folder and the path of a settings file in it. The file itself is not
// created, so a test can also start without one.
class SettingsTest : public halv::testing::IsolatedEnvTest {
 protected:
  // ini_ is built from data_, so data_ must stay declared before it.
  SettingsTest() : data_(data_home_ / "halvorantis"), ini_(data_ / "halvorantis.Ini") {
    fs::create_directories(data_);
  }

  // Loads `text` as the settings file into `s`.
  void LoadText(CSettings& s, const std::string& text) {
    // An ASSERT leaves just this helper: when the write fails, Load is skipped but the calling
    // test goes on with settings that were not loaded.
    ASSERT_TRUE(WriteFileBytes(ini_, text));
    s.Load(ini_, data_);
  }

  // Reads the file from disk on each call, so it shows the last save and not the settings in
  // memory.
  IniDocument SavedDoc() { return IniDocument::Parse(ReadFileBytes(ini_)); }

  fs::path data_;
  fs::path ini_;
};

// One key of the settings file with the text a fresh file holds for it.
struct KeyDefault {
  const char* section;
  const char* key;
  // "<records>" stands for the storage folder, which depends on the data folder and is filled in
  // by ExpectDefaults.
  const char* value;
};

// Every key in the order Save writes a fresh file, with its default.
const KeyDefault kDefaults[] = {
    {"Preference", "fHasMask", "0"},
    {"Preference", "MaskData", ""},
    {"Preference", "nMinFreeSpace", "1024"},
    {"Preference", "sStoragePath", "<records>"},
    {"Preference", "nFileLength", "5"},
    {"Preference", "bRecycle", "1"},
    {"Preference", "bRecordAudio", "1"},
    {"Preference", "nRecordingType", "0"},
    {"Preference", "m_fAlwaysOnTop", "0"},
    {"Castrelle", "fEnable", "1"},
    {"Castrelle", "nTCPPort", "81"},
    {"Castrelle", "nConnectionLimit", "16"},
    {"WebServer", "fEnable", "1"},
    {"WebServer", "nTCPPort", "80"},
    {"WebServer", "nWidth", "320"},
    {"WebServer", "nHeight", "240"},
    {"WebServer", "sRoot", ""},
    {"AudioFormat", "Channels", "1"},
    {"AudioFormat", "BytesPerSample", "2"},
    {"AudioFormat", "Frequency", "11025"},
    {"State", "fEnableRecording", "0"},
    {"State", "fEnableMotionDetection", "0"},
    {"State", "fKeepLastState", "0"},
    {"VideoSize", "nVideoWidth", "320"},
    {"VideoSize", "nVideoHeight", "240"},
    {"Schedule", "dwSchedule_SUN", "0"},
    {"Schedule", "dwSchedule_MON", "0"},
    {"Schedule", "dwSchedule_TUE", "0"},
    {"Schedule", "dwSchedule_WED", "0"},
    {"Schedule", "dwSchedule_THU", "0"},
    {"Schedule", "dwSchedule_FRI", "0"},
    {"Schedule", "dwSchedule_SAT", "0"},
    {"Notification", "bAlarm", "0"},
    {"Notification", "sAlarmFile", ""},
    {"Notification", "bAlarmLoop", "0"},
    {"Notification", "bEmail", "0"},
    {"Notification", "EmailnSize", "0"},
    {"Notification", "EmailServer", ""},
    {"Notification", "EmailUserName", ""},
    {"Notification", "EmailPW", ""},
    {"Notification", "EmailFrom", ""},
    {"Notification", "EmailToCount", "1"},
    {"Notification", "EmailTo", ""},
    {"Notification", "EmailSubject", "Default"},
    {"Notification", "EmailPicNum", "0"},
    {"Notification", "EmailImplicitTLS", "0"},
    {"Notification", "EmailAcceptSelfSigned", "0"},
    {"Notification", "fExecProgram", "0"},
    {"Notification", "sProgram", ""},
    {"Notification", "fShowOstravan", "0"},
    {"Notification", "bFtp", "0"},
    {"Notification", "FtpPicNum", "1"},
    {"Notification", "FtpPW", ""},
    {"Notification", "FtpFtp", ""},
    {"Notification", "FtplUserName", ""},
    {"Notification", "FtpSize", "0"},
    {"Notification", "IPChangefIPChange", "0"},
    {"Notification", "IPChangeEmailnSize", "0"},
    {"Notification", "IPChangeEmailServer", ""},
    {"Notification", "IPChangeEmailUserName", ""},
    {"Notification", "IPChangeEmailPW", ""},
    {"Notification", "IPChangeEmailFrom", ""},
    {"Notification", "IPChangeEmailToCount", "1"},
    {"Notification", "IPChangeEmailTo", ""},
    {"Notification", "IPChangeEmailSubject", "Default"},
    {"Notification", "IPChangeEmailPicNum", "0"},
    {"Notification", "IPChangeEmailImplicitTLS", "0"},
    {"Notification", "IPChangeEmailAcceptSelfSigned", "0"},
};

// Checks that `doc` holds exactly the keys of the table, in its order, with its values.
void ExpectDefaults(const IniDocument& doc, const std::string& records) {
  // A section is added when it differs from the one before, so the rows of a section must stand
  // together in the table. A section split in two would be listed twice and fail the comparison.
  std::vector<std::string> sections;
  for (const auto& d : kDefaults)
    if (sections.empty() || sections.back() != d.section) sections.push_back(d.section);
  // Whole lists are compared, so a key or section too many fails as well as a missing one, and so
  // does a changed order.
  EXPECT_EQ(doc.SectionNames(), sections);
  for (const auto& section : sections) {
    std::vector<std::string> keys;
    for (const auto& d : kDefaults)
      if (section == d.section) keys.push_back(d.key);
    EXPECT_EQ(doc.KeyNames(section), keys) << section;
  }
  for (const auto& d : kDefaults) {
    const std::string expected = std::string(d.value) == "<records>" ? records : d.value;
    // "<missing>" keeps a key that is not there apart from one that is there with an empty value,
    // as sAlarmFile is.
    EXPECT_EQ(doc.Find(d.section, d.key).value_or("<missing>"), expected)
        << d.section << "/" << d.key;
  }
}

// Loads from a path where no file exists: the members take their defaults and the save creates the
// complete file.
TEST_F(SettingsTest, FreshFileGetsEveryKeyWithItsDefaultInSaveOrder) {
  CSettings s;
  s.Load(ini_, data_);
  ASSERT_EQ(s.Save(), 1);
  ExpectDefaults(SavedDoc(), (data_ / "records").string());

  struct stat st {};
  ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
  // The mask removes the file type and keeps the permission bits. The file must be readable and
  // writable by its owner alone, as it holds the passwords.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Compares the ini file delivered with the program with the same table as a freshly saved one, so
// a new key or default has to be entered in both places.
TEST_F(SettingsTest, ShippedDefaultFileCarriesEveryKeyWithItsDefault) {
  const fs::path shipped = fs::path(HALV_BIN_DIR) / "halvorantis.ini";
  const std::string shippedBytes = ReadFileBytes(shipped);
  ASSERT_FALSE(shippedBytes.empty()) << shipped;
  // The shipped file leaves the storage path empty, because it cannot know the data folder; Load
  // fills that in below.
  ExpectDefaults(IniDocument::Parse(shippedBytes), "");

  // Loaded and saved, it changes only where the data folder fills the storage path.
  CSettings s;
  LoadText(s, shippedBytes);
  EXPECT_EQ(s.m_sStoragePath, (data_ / "records").string());
  ASSERT_EQ(s.Save(), 1);
  IniDocument expected = IniDocument::Parse(shippedBytes);
  expected.Set("Preference", "sStoragePath", (data_ / "records").string());
  // The expected bytes are the shipped file with that one value set, so comments and spacing must
  // come through the save as well.
  EXPECT_EQ(ReadFileBytes(ini_), expected.Serialize());
}

// Settings that have read nothing hold just their defaults, and writing those would wipe out what
// a user has stored. Both ways of saving return 0 and create no file.
TEST_F(SettingsTest, SaveBeforeLoadWritesNothing) {
  CSettings s;
  EXPECT_EQ(s.Save(ini_), 0);
  EXPECT_EQ(s.SaveIfLoaded(), 0);
  EXPECT_FALSE(fs::exists(ini_));
}

// A file holding every key (non-default values, protected passwords) among foreign sections,
// keys, comments, odd spacing and CR LF line ends.
std::string FullFixture() {
  // The passwords are sealed when the text is built and not written here as fixed strings, since a
  // sealed text opens only with the key it was made with.
  const std::string mask = halv::ProtectText("mask pw").value();
  const std::string mail = halv::ProtectText("mail pw").value();
  const std::string ftp = halv::ProtectText("ftp pw").value();
  const std::string ip = halv::ProtectText("ip pw").value();
  // The values lie within the accepted ranges, as one out of range would be replaced on Load. Keys
  // such as fAutoPlay and the sections [Log], [KXCAP] and [Snap] are not among those of kDefaults.
  const std::string lines[] = {
      "; written by hand",
      "[Log]",
      "nMaxOfLogs=50",
      "",
      "[Preference]",
      "fHasMask = 1",
      "MaskData=" + mask,
      "nMinFreeSpace=2048",
      "sStoragePath=/srv/cam records",
      "fAutoPlay=1",
      "nFileLength=10",
      "bRecycle=0",
      "bRecordAudio=0",
      "nRecordingType=3",
      "m_fAlwaysOnTop=1",
      "[Castrelle]",
      "fEnable=0",
      "nTCPPort=8081",
      "nConnectionLimit=4",
      "[WebServer]",
      "fEnable=0",
      "nTCPPort=8080",
      "nWidth=-1",
      "nHeight=-1",
      "sRoot=/srv/web",
      "[AudioFormat]",
      "Channels=2",
      "BytesPerSample=1",
      "Frequency=22050",
      "[State]",
      "fEnableRecording=1",
      "fEnableMotionDetection=1",
      "fKeepLastState=1",
      "[VideoSize]",
      "nVideoWidth=640",
      "nVideoHeight=480",
      "[Schedule]",
      "dwSchedule_SUN=1",
      "dwSchedule_MON=768",
      "dwSchedule_TUE=3",
      "dwSchedule_WED=4",
      "dwSchedule_THU=5",
      "dwSchedule_FRI=6",
      "dwSchedule_SAT=16777215",
      "[KXCAP]",
      "VCodec=QV Video Encoder",
      "[Notification]",
      "; the mail settings",
      "bAlarm=1",
      "sAlarmFile=/usr/share/sounds/alarm.wav",
      "bAlarmLoop=1",
      "bEmail=1",
      "EmailnSize=2",
      "EmailServer=smtp.example.org",
      "EmailUserName=cam",
      "EmailPW=" + mail,
      "EmailFrom=cam@example.org",
      "EmailToCount=1",
      "EmailTo=me@example.org",
      "EmailSubject=Motion",
      "EmailPicNum=3",
      "EmailImplicitTLS=1",
      "EmailAcceptSelfSigned=1",
      "fExecProgram=1",
      "sProgram=/usr/bin/true",
      "fShowOstravan=1",
      "bFtp=1",
      "FtpPicNum=2",
      "FtpPW=" + ftp,
      "FtpFtp=ftp.example.org/cam",
      "FtplUserName=up",
      "FtpSize=1",
      "IPChangefIPChange=1",
      "IPChangeEmailnSize=3",
      "IPChangeEmailServer=smtp.example.org",
      "IPChangeEmailUserName=cam",
      "IPChangeEmailPW=" + ip,
      "IPChangeEmailFrom=cam@example.org",
      "IPChangeEmailToCount=1",
      "IPChangeEmailTo=me@example.org",
      "IPChangeEmailSubject=New address",
      "IPChangeEmailPicNum=1",
      "IPChangeEmailImplicitTLS=1",
      "IPChangeEmailAcceptSelfSigned=0",
      "[Snap]",
      "fCaption=1",
  };
  std::string text;
  // CR LF is added here, so a save that wrote plain LF would change the bytes.
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

TEST_F(SettingsTest, LoadThenSaveKeepsTheFileByteForByte) {
  // Kept as a string, because the save writes over the same file that it is compared with.
  const std::string before = FullFixture();
  CSettings s;
  LoadText(s, before);
  // Values that would be lost by a save that ignores them.
  EXPECT_EQ(s.GetPassword(), "mask pw");
  EXPECT_EQ(s.m_ipChangeEmail.m_nSize, 3);
  EXPECT_EQ(s.m_ipChangeEmail.m_sPassword, "ip pw");
  EXPECT_EQ(s.m_nConnectionLimit, 4u);
  // The file gives 16777215 in decimal, which is 0xFFFFFF, the highest value a schedule entry may
  // have.
  EXPECT_EQ(s.m_dwSchedule[6], 0xFFFFFF);
  EXPECT_EQ(s.m_email.m_bImplicitTLS, 1);
  EXPECT_EQ(s.m_email.m_bAcceptSelfSigned, 1);
  EXPECT_EQ(s.m_ipChangeEmail.m_bImplicitTLS, 1);
  EXPECT_EQ(s.m_ipChangeEmail.m_bAcceptSelfSigned, 0);
  ASSERT_EQ(s.Save(), 1);
  // Nothing was changed, so the sealed passwords must also come back as the same text, as must
  // "fHasMask = 1" with its blanks.
  EXPECT_EQ(ReadFileBytes(ini_), before);
}

// A file from before the TLS choices: both mails default to STARTTLS with a verified
// certificate, and the next save adds the keys after each mail's own keys.
TEST_F(SettingsTest, TlsChoicesDefaultToVerifiedAndAreAddedAfterEachMailsKeys) {
  std::string before = FullFixture();
  // The find for "EmailImplicitTLS=1" would also fit inside IPChangeEmailImplicitTLS. It removes
  // the right line because the event mail's keys come first in the fixture.
  for (const char* line : {"EmailImplicitTLS=1\r\n", "EmailAcceptSelfSigned=1\r\n",
                           "IPChangeEmailImplicitTLS=1\r\n", "IPChangeEmailAcceptSelfSigned=0\r\n"})
    before.erase(before.find(line), std::string(line).size());
  CSettings s;
  LoadText(s, before);
  EXPECT_EQ(s.m_email.m_bImplicitTLS, 0);
  EXPECT_EQ(s.m_email.m_bAcceptSelfSigned, 0);
  EXPECT_EQ(s.m_ipChangeEmail.m_bImplicitTLS, 0);
  EXPECT_EQ(s.m_ipChangeEmail.m_bAcceptSelfSigned, 0);

  // Changes a different choice in each mail, so a mix-up of the two mails or of the two keys would
  // show.
  s.m_email.m_bAcceptSelfSigned = 1;
  s.m_ipChangeEmail.m_bImplicitTLS = 1;
  ASSERT_EQ(s.Save(), 1);
  const std::vector<std::string> keys = SavedDoc().KeyNames("Notification");
  const auto after = [&](const char* key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() || it + 1 == keys.end() ? std::string("<none>") : *(it + 1);
  };
  // The same neighbour as before the save, so nothing was put in between the existing keys.
  EXPECT_EQ(after("EmailPicNum"), "fExecProgram") << "the new keys go at the section's end";
  EXPECT_EQ(SavedDoc().Find("Notification", "EmailAcceptSelfSigned").value_or(""), "1");
  EXPECT_EQ(SavedDoc().Find("Notification", "IPChangeEmailImplicitTLS").value_or(""), "1");

  // Read back as written; out of range takes the default.
  CSettings again;
  again.Load(ini_, data_);
  // Compares the mail settings as a whole, so the other values of each mail must have survived
  // too.
  EXPECT_EQ(again.m_email, s.m_email);
  EXPECT_EQ(again.m_ipChangeEmail, s.m_ipChangeEmail);
  CSettings odd;
  // These switches know 0 and 1; both 2 and -1 fall back to 0, which is the stricter choice.
  LoadText(odd, "[Notification]\nEmailImplicitTLS=2\nIPChangeEmailAcceptSelfSigned=-1\n");
  EXPECT_EQ(odd.m_email.m_bImplicitTLS, 0);
  EXPECT_EQ(odd.m_ipChangeEmail.m_bAcceptSelfSigned, 0);
}

// Goes on one character after each hit, so overlapping hits count as well: "aaa" holds "aa" twice.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A hand-edited file can hold a CR or a NUL inside a value (the line ends only at LF). Such a
// text would end an SMTP/FTP command or a header early and start one of its own, so it is not
// taken: the key reads as its default and the log names the key, never the value.
TEST_F(SettingsTest, MailAndFtpTextsWithALineBreakOrNulAreRefusedOnLoad) {
  // The key to spoil, how to read its member, and what the member must hold after the load.
  struct Case {
    const char* key;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    std::string (*get)(const CSettings&);
    const char* fallback;
  };
  const Case cases[] = {
      {"EmailServer", [](const CSettings& s) { return s.m_email.m_sServer; }, ""},
      {"EmailUserName", [](const CSettings& s) { return s.m_email.m_sUserName; }, ""},
      {"EmailFrom", [](const CSettings& s) { return s.m_email.m_sFrom; }, ""},
      {"EmailTo", [](const CSettings& s) { return s.m_email.m_sTo; }, ""},
      {"EmailSubject", [](const CSettings& s) { return s.m_email.m_sSubject; }, "Default"},
      {"IPChangeEmailTo", [](const CSettings& s) { return s.m_ipChangeEmail.m_sTo; }, ""},
      {"IPChangeEmailSubject", [](const CSettings& s) { return s.m_ipChangeEmail.m_sSubject; },
       "Default"},
      {"FtpFtp", [](const CSettings& s) { return s.m_ftp.m_sFtp; }, ""},
      {"FtplUserName", [](const CSettings& s) { return s.m_ftp.m_sUserName; }, ""},
      {"EmailPW", [](const CSettings& s) { return s.m_email.m_sPassword; }, ""},
      {"FtpPW", [](const CSettings& s) { return s.m_ftp.m_sPassword; }, ""},
  };
  for (const Case& c : cases) {
    // The second text needs its length given: 14 characters of address, the NUL and the x make 16.
    // Without it the string would end at the NUL and be a good address.
    for (const std::string& bad : {std::string("me@example.org\rRCPT TO:<x@evil.example>"),
                                   std::string("me@example.org\0x", 16)}) {
      SCOPED_TRACE(std::string(c.key) + (bad.find('\r') != std::string::npos ? " CR" : " NUL"));
      const fs::path log = data_ / "Ostravane.Log";
      // Starts each case with no log, so that the count of lines below belongs to this load alone.
      fs::remove(log);
      CLogFile::Open(log);
      CLogFile::Enable(true);
      CSettings s;
      // A good key stands in front of the bad one, to show that refusing one value does not stop
      // the rest from being read.
      LoadText(s, "[Notification]\nIPChangeEmailFrom=ok@example.org\n" + std::string(c.key) + "=" +
                      bad + "\n");
      // The log is closed before it is read back below.
      CLogFile::Close();
      EXPECT_EQ(c.get(s), c.fallback);
      EXPECT_EQ(s.m_ipChangeEmail.m_sFrom, "ok@example.org") << "the other keys are taken";
      const std::string logText = ReadFileBytes(log);
      // Exactly one line end means one entry for one refused key.
      EXPECT_EQ(CountOf(logText, "\r\n"), 1) << logText;
      EXPECT_NE(logText.find(std::string(c.key) + " holds"), std::string::npos) << logText;
      // "evil" is part of the value with the CR, so finding it would mean that the log repeats the
      // value.
      EXPECT_EQ(logText.find("evil"), std::string::npos);
    }
  }
  // A protected password that opens to such a text is refused the same way.
  CSettings s;
  // The line break is hidden inside the sealed text and shows up when the password is opened, so
  // the check has to be made after that.
  LoadText(s, "[Notification]\nEmailPW=" + halv::ProtectText("pw\r\nQUIT").value() + "\n");
  EXPECT_EQ(s.m_email.m_sPassword, "");
}

TEST_F(SettingsTest, SaveChangesOnlyOurKeysAndKeepsForeignOnes) {
  const std::string before = FullFixture();
  CSettings s;
  LoadText(s, before);
  s.m_nFileLength = 20;
  s.m_sProgram = "/opt/run me";
  ASSERT_EQ(s.Save(), 1);
  // The expected file is the old text with two values set, so comments, foreign sections and
  // spacing elsewhere must be unchanged.
  IniDocument expected = IniDocument::Parse(before);
  expected.Set("Preference", "nFileLength", "20");
  expected.Set("Notification", "sProgram", "/opt/run me");
  EXPECT_EQ(ReadFileBytes(ini_), expected.Serialize());
}

// This call saves one key by itself, so other changes waiting in memory do not reach the disk with
// it.
TEST_F(SettingsTest, SaveStoragePathWritesThatKeyAlone) {
  const std::string before = FullFixture();
  CSettings s;
  LoadText(s, before);
  s.m_sStoragePath = "/mnt/other";
  s.m_nFileLength = 33;  // not written by this call
  ASSERT_EQ(s.SaveStoragePath(), 1);
  IniDocument expected = IniDocument::Parse(before);
  expected.Set("Preference", "sStoragePath", "/mnt/other");
  // nFileLength must still be 10 in the file, although memory holds 33.
  EXPECT_EQ(ReadFileBytes(ini_), expected.Serialize());
}

// One stored value and what its member must hold after Load.
struct RangeCase {
  const char* section;
  const char* key;
  const char* value;
  // Returns long long, so that members of different number types fit in one table and are compared
  // without loss.
  std::function<long long(const CSettings&)> member;
  long long expected;
};

// A value out of range is replaced by the default, not moved to the nearest limit: a file length
// of 61 becomes 5 and not 60. The rows take values on both sides of a limit, such as 60 and 61 or
// ports 65535 and 65536. -1 is a valid web height though other numbers below 1 are refused for the
// width, and schedule entries may be written in hexadecimal.
TEST_F(SettingsTest, ValuesOutOfRangeTakeTheirDefaults) {
  const auto fileLength = [](const CSettings& s) { return s.m_nFileLength; };
  const auto recType = [](const CSettings& s) { return s.m_nRecordingType; };
  const RangeCase cases[] = {
      {"Preference", "nFileLength", "0", fileLength, 5},
      {"Preference", "nFileLength", "-3", fileLength, 5},
      {"Preference", "nFileLength", "61", fileLength, 5},
      {"Preference", "nFileLength", "60", fileLength, 60},
      {"Preference", "nFileLength", "1", fileLength, 1},
      {"Preference", "nRecordingType", "4", recType, 0},
      {"Preference", "nRecordingType", "5", recType, 0},
      {"Preference", "nRecordingType", "-1", recType, 0},
      {"Preference", "nRecordingType", "3", recType, 3},
      {"Preference", "nMinFreeSpace", "299", [](const CSettings& s) { return s.m_nMinFreeSpace; },
       1024},
      {"Preference", "nMinFreeSpace", "256000",
       [](const CSettings& s) { return s.m_nMinFreeSpace; }, 256000},
      {"Preference", "fHasMask", "2", [](const CSettings& s) { return s.m_fHasMask.load(); }, 0},
      {"Preference", "bRecycle", "7", [](const CSettings& s) { return s.m_bRecycle; }, 1},
      {"Castrelle", "nTCPPort", "0", [](const CSettings& s) { return s.m_nCastrellePort; }, 81},
      {"Castrelle", "nTCPPort", "65536", [](const CSettings& s) { return s.m_nCastrellePort; }, 81},
      {"Castrelle", "nTCPPort", "65535", [](const CSettings& s) { return s.m_nCastrellePort; },
       65535},
      {"WebServer", "nTCPPort", "-80", [](const CSettings& s) { return s.m_nWebPort; }, 80},
      {"WebServer", "nWidth", "0", [](const CSettings& s) { return s.m_nWebWidth; }, 320},
      {"WebServer", "nWidth", "-2", [](const CSettings& s) { return s.m_nWebWidth; }, 320},
      {"WebServer", "nHeight", "-1", [](const CSettings& s) { return s.m_nWebHeight; }, -1},
      {"AudioFormat", "Channels", "3", [](const CSettings& s) { return s.m_nChannels; }, 1},
      {"AudioFormat", "Frequency", "0", [](const CSettings& s) { return s.m_nFrequency; }, 11025},
      {"VideoSize", "nVideoWidth", "8", [](const CSettings& s) { return s.m_nVideoWidth; }, 320},
      {"VideoSize", "nVideoHeight", "100000", [](const CSettings& s) { return s.m_nVideoHeight; },
       240},
      {"Schedule", "dwSchedule_WED", "-1", [](const CSettings& s) { return s.m_dwSchedule[3]; }, 0},
      {"Schedule", "dwSchedule_WED", "0x1000000",
       [](const CSettings& s) { return s.m_dwSchedule[3]; }, 0},
      {"Schedule", "dwSchedule_WED", "0xFFFFFF",
       [](const CSettings& s) { return s.m_dwSchedule[3]; }, 0xFFFFFF},
      {"Notification", "EmailPicNum", "6", [](const CSettings& s) { return s.m_email.m_nPicNum; },
       0},
      {"Notification", "EmailnSize", "4", [](const CSettings& s) { return s.m_email.m_nSize; }, 0},
      {"Notification", "FtpPicNum", "0", [](const CSettings& s) { return s.m_ftp.m_nPicNum; }, 1},
      {"Notification", "IPChangeEmailToCount", "-5",
       [](const CSettings& s) { return s.m_ipChangeEmail.m_nToCount; }, 1},
  };
  for (const auto& c : cases) {
    CSettings s;
    // The file holds this one key, so the result cannot depend on another setting.
    LoadText(s, std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    EXPECT_EQ(c.member(s), c.expected) << c.section << "/" << c.key << "=" << c.value;
  }
}

// A path that does not start at the root would depend on the folder the program was started in.
// Relative, Windows style and empty paths are replaced by the records folder inside the data
// folder.
TEST_F(SettingsTest, StoragePathMustBeAFullPath) {
  const std::string records = (data_ / "records").string();
  const std::pair<const char*, std::string> cases[] = {
      {"/srv/cam", "/srv/cam"},
      {"records", records},
      {"c:\\temp", records},
      {"", records},
  };
  for (const auto& [stored, expected] : cases) {
    CSettings s;
    LoadText(s, std::string("[Preference]\nsStoragePath=") + stored + "\n");
    EXPECT_EQ(s.m_sStoragePath, expected) << stored;
  }
}

// Both switches are stored as 1 in all cases, so fKeepLastState alone decides whether they come
// back on.
TEST_F(SettingsTest, SwitchesAreRestoredOnlyWhenTheLastStateIsKept) {
  struct Case {
    const char* keep;  // nullptr: the key is missing
    int expected;
  };
  // A missing key counts as 0: the station then starts with both switches off.
  const Case cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}};
  for (const auto& c : cases) {
    std::string text = "[State]\nfEnableRecording=1\nfEnableMotionDetection=1\n";
    // The line is left out altogether for nullptr, which is not the same as an empty value.
    if (c.keep) text += std::string("fKeepLastState=") + c.keep + "\n";
    CSettings s;
    LoadText(s, text);
    EXPECT_EQ(s.m_fEnableRecording, c.expected) << (c.keep ? c.keep : "missing");
    EXPECT_EQ(s.m_fEnableMotionDetection, c.expected) << (c.keep ? c.keep : "missing");
  }
}

// Too high, negative and missing all end at 16, but 0 is a value of its own and stays 0.
TEST_F(SettingsTest, ConnectionLimitIsCappedAtSixteen) {
  const std::pair<const char*, unsigned> cases[] = {{"40", 16}, {"-1", 16}, {"0", 0},
                                                    {"5", 5},   {"16", 16}, {nullptr, 16}};
  for (const auto& [stored, expected] : cases) {
    std::string text = "[Castrelle]\nfEnable=1\n";
    if (stored) text += std::string("nConnectionLimit=") + stored + "\n";
    CSettings s;
    LoadText(s, text);
    // The empty function is passed because no password is to be handed over: this file does not
    // switch protection on.
    EXPECT_EQ(s.LoadConnectionLimit({}), expected) << (stored ? stored : "missing");
    // The returned limit and the member must agree, since callers may use either.
    EXPECT_EQ(s.m_nConnectionLimit, expected);
  }
}

// LoadConnectionLimit also hands the password to the function it is given, but just when fHasMask
// is 1.
TEST_F(SettingsTest, ConnectionLimitGivesThePasswordToTheWebServerOnlyWhenProtected) {
  for (int hasMask : {0, 1}) {
    CSettings s;
    // The password is in the file both times, so with fHasMask=0 it is the switch and not a
    // missing password that keeps it back.
    LoadText(s, "[Preference]\nfHasMask=" + std::to_string(hasMask) +
                    "\nMaskData=" + halv::ProtectText("door").value() + "\n");
    std::vector<std::string> given;
    s.LoadConnectionLimit([&](const std::string& pw) { given.push_back(pw); });
    // Comparing the whole list also proves that the function is called once and not several times.
    EXPECT_EQ(given, hasMask ? std::vector<std::string>{"door"} : std::vector<std::string>{});
  }
}

TEST_F(SettingsTest, PasswordsAreProtectedOnDiskAndReadBack) {
  CSettings s;
  s.Load(ini_, data_);
  // Four different texts, so a password stored under the key of another would be noticed when read
  // back.
  s.SetPassword("Mask-Secret-1");
  s.m_email.m_sPassword = "Mail-Secret-2";
  s.m_ftp.m_sPassword = "Ftp-Secret-3";
  s.m_ipChangeEmail.m_sPassword = "Ip-Secret-4";
  ASSERT_EQ(s.Save(), 1);

  const std::string bytes = ReadFileBytes(ini_);
  // Searches the whole file and not just the four keys, to catch a password written anywhere else.
  for (const char* secret : {"Mask-Secret-1", "Mail-Secret-2", "Ftp-Secret-3", "Ip-Secret-4"})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  const IniDocument doc = IniDocument::Parse(bytes);
  // A password that was simply dropped would pass the search above, so the four keys must also
  // hold the protected form.
  for (const auto& [section, key] : {std::pair{"Preference", "MaskData"},
                                     {"Notification", "EmailPW"},
                                     {"Notification", "FtpPW"},
                                     {"Notification", "IPChangeEmailPW"}})
    EXPECT_TRUE(halv::IsProtectedForm(doc.Find(section, key).value_or(""))) << key;

  CSettings again;
  again.Load(ini_, data_);
  EXPECT_EQ(again.GetPassword(), "Mask-Secret-1");
  EXPECT_EQ(again.m_email.m_sPassword, "Mail-Secret-2");
  EXPECT_EQ(again.m_ftp.m_sPassword, "Ftp-Secret-3");
  EXPECT_EQ(again.m_ipChangeEmail.m_sPassword, "Ip-Secret-4");
}

// The four passwords do not treat old text alike. The station password is taken from its old
// number form but not from plain text, while the mail and FTP passwords are taken from plain text.
// A text sealed with another key reads as empty and is not mistaken for a plain password.
TEST_F(SettingsTest, OldAndForeignPasswordFormsRead) {
  // A key made just for this test, different from the one Load uses, plays the other user.
  halv::ProtectionKey otherKey;
  otherKey.mutable_bytes()[0] = 0x5a;
  const std::string foreign = halv::ProtectWithKey(otherKey, "theirs").value();
  // The stored text, the member it belongs to and the password that must come out.
  struct Case {
    const char* key;
    std::string stored;
    std::function<std::string(const CSettings&)> member;
    std::string expected;
  };
  const auto mask = [](const CSettings& s) { return s.GetPassword(); };
  const auto mail = [](const CSettings& s) { return s.m_email.m_sPassword; };
  const auto ftp = [](const CSettings& s) { return s.m_ftp.m_sPassword; };
  const auto ip = [](const CSettings& s) { return s.m_ipChangeEmail.m_sPassword; };
  const Case cases[] = {
      {"MaskData", "1143849600-600465439-604873312-604873312-604873312", mask, "abc"},
      {"MaskData", "plain text", mask, ""},  // neither protected nor scrambled
      {"MaskData", foreign, mask, ""},       // sealed for another user
      {"EmailPW", "old mail pw", mail, "old mail pw"},
      {"FtpPW", "old ftp pw", ftp, "old ftp pw"},
      {"IPChangeEmailPW", "old ip pw", ip, "old ip pw"},
      {"EmailPW", foreign, mail, ""},
  };
  for (const auto& c : cases) {
    // MaskData is kept in [Preference], the other three keys in [Notification]; in the wrong
    // section the key would not be found.
    const std::string section = std::string(c.key) == "MaskData" ? "Preference" : "Notification";
    CSettings s;
    LoadText(s, "[" + section + "]\n" + c.key + "=" + c.stored + "\n");
    EXPECT_EQ(c.member(s), c.expected) << c.key << "=" << c.stored;
  }
}

// Loading alone leaves plain text in the file. The next save seals it even though no password was
// changed, so here a load and save does not keep the bytes.
TEST_F(SettingsTest, PlainMailPasswordIsProtectedAtTheNextSave) {
  CSettings s;
  LoadText(s, "[Notification]\nEmailPW=old mail pw\nFtpPW=old ftp pw\n");
  ASSERT_EQ(s.Save(), 1);
  const std::string bytes = ReadFileBytes(ini_);
  EXPECT_EQ(bytes.find("old mail pw"), std::string::npos);
  EXPECT_EQ(bytes.find("old ftp pw"), std::string::npos);
  CSettings again;
  again.Load(ini_, data_);
  // Sealing must not lose the password: it reads back as it stood in the old file.
  EXPECT_EQ(again.m_email.m_sPassword, "old mail pw");
  EXPECT_EQ(again.m_ftp.m_sPassword, "old ftp pw");
}

TEST_F(SettingsTest, PasswordTooLongToProtectKeepsTheStoredValueAndIsNeverLogged) {
  const fs::path log = data_ / "Ostravane.Log";
  // Opened before the load, so the log covers both the load and the failed protection during Save.
  CLogFile::Open(log);
  CLogFile::Enable(true);
  CSettings s;
  LoadText(s, "[Preference]\nMaskData=" + halv::ProtectText("old door").value() + "\n");
  // One byte more than can be protected, the smallest length that has to fail. The run of Q is
  // easy to search for in the file and the log.
  const std::string tooLong(halv::kMaxProtectablePlainBytes + 1, 'Q');
  EXPECT_FALSE(halv::IsStorablePassword(tooLong));
  s.SetPassword(tooLong);
  // Save still reports success: a password that cannot be sealed does not keep the other settings
  // from being written.
  ASSERT_EQ(s.Save(), 1);
  CLogFile::Close();

  // Neither plain nor cut short may the long password reach the file.
  EXPECT_EQ(ReadFileBytes(ini_).find("QQQQ"), std::string::npos);
  CSettings again;
  again.Load(ini_, data_);
  // The stored value was left as it was, so the next start still opens with the old password and
  // not with none.
  EXPECT_EQ(again.GetPassword(), "old door");
  const std::string logText = ReadFileBytes(log);
  // The key is named, so the user can find out which password was not stored, but neither the new
  // nor the old one is shown.
  EXPECT_NE(logText.find("MaskData"), std::string::npos);
  EXPECT_EQ(logText.find("QQQQ"), std::string::npos);
  EXPECT_EQ(logText.find("old door"), std::string::npos);
}

}  // namespace
