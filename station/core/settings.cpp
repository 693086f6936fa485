/*
 * Moves the station's settings between the INI file and the fields of CSettings. Load reads one
 * snapshot of the file through small typed readers, which replace unacceptable values by
 * fallbacks, and Save passes the fields back through the matching writers inside one profile edit.
 * Passwords are plain in memory and protected in the file, and the access password is reached
 * through its lock because web threads read it. Load has to come first: until it has run, Save
 * writes nothing, so defaults cannot overwrite the user's file.
 */
#include "station/core/settings.h"

#include <utility>

#include "common/file_functions.h"
#include "common/scramble.h"
#include "common/stored_password.h"
#include "common/string_table.h"
#include "platform/ini_file.h"
#include "platform/protected_store.h"
#include "station/core/mail_fields.h"
#include "station/core/settings_keys.h"

namespace keys = halv::settings_keys;
using halv::ini::IniDocument;

namespace {

std::string DefaultSubject() {
  return std::string(halv::FindStringText(halv::OstravaneStringTable(), keys::kDefaultSubjectId)
                         .value_or("Default"));
}

// A stored number outside the key's accepted values is replaced by the key's fallback, not cut to
// the nearest limit.
int ReadInt(const IniDocument& doc, const keys::IntKey& key) {
  const int value = doc.GetInt(key.section, key.key, key.fallback);
  return key.Accepts(value) ? value : key.fallback;
}

std::string ReadText(const IniDocument& doc, const keys::TextKey& key,
                     std::string_view fallback = {}) {
  return doc.GetString(key.section, key.key, fallback);
}

// A text that goes into a mail header or an SMTP/FTP command. One with a line break or a NUL
// (possible only in a hand-edited file) could smuggle in a command or a header of its own, so it
// is refused: the key takes `fallback`, and the log names the key, never the value.
std::string ReadCommandText(const IniDocument& doc, const keys::TextKey& key,
                            std::string_view fallback = {}) {
  // The fallback serves twice: as the default handed to GetString and as the replacement for a
  // refused text.
  std::string text = ReadText(doc, key, fallback);
  if (!halv::HasCommandBreak(text)) return text;
  CLogFile::Write("The setting " + std::string(key.key) +
                  " holds a line break or a NUL character and was not taken.");
  return std::string(fallback);
}

// How a stored password that is not in protected form is to be read: the access password as
// scrambled, the mail and FTP ones as plain.
enum class OldForm { kScrambled, kPlain };

// A stored password in memory form. Only the key's name ever reaches the log.
std::string ReadPassword(const IniDocument& doc, const keys::TextKey& key, OldForm oldForm) {
  return halv::ReadStoredPassword(ReadText(doc, key), key.key,
                                  oldForm == OldForm::kPlain ? halv::OldPasswordForm::kPlain
                                                             : halv::OldPasswordForm::kScrambled);
}

// A mail or FTP password: it goes into an SMTP or FTP command too, so the rule above holds for
// its plain form.
std::string ReadCommandPassword(const IniDocument& doc, const keys::TextKey& key) {
  // Checked after opening, because a line break inside a protected password would not show in the
  // stored text. A refused password becomes empty.
  std::string plain = ReadPassword(doc, key, OldForm::kPlain);
  if (!halv::HasCommandBreak(plain)) return plain;
  CLogFile::Write("The setting " + std::string(key.key) +
                  " holds a line break or a NUL character and was not taken.");
  return {};
}

void WriteInt(IniDocument& doc, const keys::IntKey& key, int value) {
  doc.SetInt(key.section, key.key, value);
}

void WriteText(IniDocument& doc, const keys::TextKey& key, std::string_view value) {
  doc.Set(key.section, key.key, value);
}

// Writes the protected form of `plain`. A stored value that already opens to `plain` stays as it
// is, so saving unchanged settings leaves the file unchanged. When the password cannot be
// protected the stored value is kept rather than losing it or writing it in clear.
void WritePassword(IniDocument& doc, const keys::TextKey& key, const std::string& plain) {
  // Nothing to protect: an empty value in the file stands for no password.
  if (plain.empty()) {
    WriteText(doc, key, "");
    return;
  }
  // Compared by opening the stored value, not by protecting the new one again. A scrambled or
  // plain old value fails IsProtectedForm, so the next save replaces it with the protected form.
  if (auto stored = doc.Find(key.section, key.key); stored && halv::IsProtectedForm(*stored)) {
    if (auto opened = halv::UnprotectText(*stored); opened && *opened == plain) return;
  }
  if (auto sealed = halv::ProtectText(plain)) {
    WriteText(doc, key, *sealed);
    return;
  }
  CLogFile::Write("The password " + std::string(key.key) +
                  " could not be protected; the stored value was kept.");
}

// One reader serves both m_email and m_ipChangeEmail; only the keys differ. A field added here
// needs its line in WriteMail too, or a save would not store it.
CEmailSettings ReadMail(const IniDocument& doc, const keys::MailKeys& k,
                        const std::string& defaultSubject) {
  CEmailSettings mail;
  mail.m_nSize = ReadInt(doc, k.size);
  mail.m_sServer = ReadCommandText(doc, k.server);
  mail.m_sUserName = ReadCommandText(doc, k.user_name);
  mail.m_sPassword = ReadCommandPassword(doc, k.password);
  mail.m_sFrom = ReadCommandText(doc, k.from);
  mail.m_nToCount = ReadInt(doc, k.to_count);
  mail.m_sTo = ReadCommandText(doc, k.to);
  mail.m_sSubject = ReadCommandText(doc, k.subject, defaultSubject);
  mail.m_nPicNum = ReadInt(doc, k.pic_num);
  mail.m_bImplicitTLS = ReadInt(doc, k.implicit_tls);
  mail.m_bAcceptSelfSigned = ReadInt(doc, k.accept_self_signed);
  return mail;
}

void WriteMail(IniDocument& doc, const keys::MailKeys& k, const CEmailSettings& mail) {
  WriteInt(doc, k.size, mail.m_nSize);
  WriteText(doc, k.server, mail.m_sServer);
  WriteText(doc, k.user_name, mail.m_sUserName);
  // Not WriteText, because the field holds the plain password.
  WritePassword(doc, k.password, mail.m_sPassword);
  WriteText(doc, k.from, mail.m_sFrom);
  WriteInt(doc, k.to_count, mail.m_nToCount);
  WriteText(doc, k.to, mail.m_sTo);
  WriteText(doc, k.subject, mail.m_sSubject);
  WriteInt(doc, k.pic_num, mail.m_nPicNum);
  WriteInt(doc, k.implicit_tls, mail.m_bImplicitTLS);
  WriteInt(doc, k.accept_self_signed, mail.m_bAcceptSelfSigned);
}

// nConnectionLimit is unsigned: -1 reads as the largest value and so becomes the limit too.
unsigned ReadConnectionLimitFrom(const IniDocument& doc) {
  // A missing key gives the maximum as well, since that is the fallback passed to GetInt.
  const auto limit =
      static_cast<unsigned>(doc.GetInt(keys::kConnectionLimit.section, keys::kConnectionLimit.key,
                                       static_cast<int>(keys::kMaxConnectionLimit)));
  return limit > keys::kMaxConnectionLimit ? keys::kMaxConnectionLimit : limit;
}

}  // namespace

// Gives both mails a subject before any Load, the same one Load falls back to.
CSettings::CSettings() {
  m_email.m_sSubject = DefaultSubject();
  m_ipChangeEmail.m_sSubject = DefaultSubject();
}

void CSettings::Load(const std::filesystem::path& settingsPath,
                     const std::filesystem::path& dataFolder) {
  // Remembered for Save without a path, SaveStoragePath and LoadConnectionLimit.
  m_settingsPath = settingsPath;
  const IniDocument doc = halv::ini::ReadProfile(settingsPath);

  m_fHasMask = ReadInt(doc, keys::kHasMask);
  // Goes through the setter because other threads may read the password under the lock.
  SetPassword(ReadPassword(doc, keys::kMaskData, OldForm::kScrambled));
  m_nMinFreeSpace = ReadInt(doc, keys::kMinFreeSpace);
  // The storage folder must be a full path: a relative one would follow the current folder, and
  // a drive path from a Windows file means nothing here.
  m_sStoragePath = ReadText(doc, keys::kStoragePath);
  // The default is put in memory only; the file gets it with the next save.
  if (m_sStoragePath.empty() || !std::filesystem::path(m_sStoragePath).is_absolute())
    m_sStoragePath = halv::JoinPath(dataFolder.string(), keys::kDefaultStorageFolder);
  m_nFileLength = ReadInt(doc, keys::kFileLength);
  m_bRecycle = ReadInt(doc, keys::kRecycle);
  m_bRecordAudio = ReadInt(doc, keys::kRecordAudio);
  m_nRecordingType = ReadInt(doc, keys::kRecordingType);

  m_fCastrelleEnable = ReadInt(doc, keys::kCastrelleEnable);
  m_nCastrellePort = ReadInt(doc, keys::kCastrellePort);
  // Read here as well as in LoadConnectionLimit, so that a Save before that (a start that failed
  // half-way) writes back the user's limit instead of the default.
  m_nConnectionLimit = ReadConnectionLimitFrom(doc);

  m_fWebEnable = ReadInt(doc, keys::kWebEnable);
  m_nWebPort = ReadInt(doc, keys::kWebPort);
  m_nWebWidth = ReadInt(doc, keys::kWebWidth);
  m_nWebHeight = ReadInt(doc, keys::kWebHeight);
  m_sWebRoot = ReadText(doc, keys::kWebRoot);

  m_nChannels = ReadInt(doc, keys::kChannels);
  m_nBytesPerSample = ReadInt(doc, keys::kBytesPerSample);
  m_nFrequency = ReadInt(doc, keys::kFrequency);

  m_fKeepLastState = ReadInt(doc, keys::kKeepLastState);
  // Depends on m_fKeepLastState, so that must be read first. If it is 0, a stored 1 is ignored and
  // the station starts with recording and detection off.
  m_fEnableRecording = m_fKeepLastState ? ReadInt(doc, keys::kEnableRecording) : 0;
  m_fEnableMotionDetection = m_fKeepLastState ? ReadInt(doc, keys::kEnableMotionDetection) : 0;

  m_nVideoWidth = ReadInt(doc, keys::kVideoWidth);
  m_nVideoHeight = ReadInt(doc, keys::kVideoHeight);

  for (int day = 0; day < kWeekDays; ++day)
    m_dwSchedule[static_cast<size_t>(day)] = ReadInt(doc, keys::kScheduleDays[day]);

  const std::string defaultSubject = DefaultSubject();
  m_bAlarm = ReadInt(doc, keys::kAlarm);
  m_sAlarmFile = ReadText(doc, keys::kAlarmFile);
  m_bAlarmLoop = ReadInt(doc, keys::kAlarmLoop);
  m_bEmail = ReadInt(doc, keys::kEmail);
  m_email = ReadMail(doc, keys::kEventMail, defaultSubject);
  m_bFtp = ReadInt(doc, keys::kFtp);
  m_ftp.m_nPicNum = ReadInt(doc, keys::kFtpPicNum);
  m_ftp.m_sPassword = ReadCommandPassword(doc, keys::kFtpPassword);
  m_ftp.m_sFtp = ReadCommandText(doc, keys::kFtpAddress);
  m_ftp.m_sUserName = ReadCommandText(doc, keys::kFtpUserName);
  m_ftp.m_nSize = ReadInt(doc, keys::kFtpSize);
  m_fExecProgram = ReadInt(doc, keys::kExecProgram);
  m_sProgram = ReadText(doc, keys::kProgram);
  m_fShowOstravan = ReadInt(doc, keys::kShowOstravan);
  m_fIPChange = ReadInt(doc, keys::kIpChange);
  m_ipChangeEmail = ReadMail(doc, keys::kIpChangeMail, defaultSubject);

  m_fLoaded = true;
  m_fAlwaysOnTop = ReadInt(doc, keys::kAlwaysOnTop);
}

// An explicit path writes a copy there and leaves m_settingsPath as it is; an empty one means the
// file Load read. Returns 1 when written, 0 when nothing was loaded, no path is known or the write
// failed.
int CSettings::Save(const std::filesystem::path& settingsPath) {
  if (!m_fLoaded) return 0;
  const std::filesystem::path& path = settingsPath.empty() ? m_settingsPath : settingsPath;
  if (path.empty()) return 0;

  // Copied before the edit, so the password lock is not held during file work.
  const std::string password = GetPassword();
  // The document given to the edit holds the file's present values, which WritePassword needs to
  // leave an unchanged password alone. With an explicit path the comparison is made against that
  // file, not the loaded one.
  const bool written = halv::ini::EditProfile(path, [&](IniDocument& doc) {
    WriteInt(doc, keys::kHasMask, m_fHasMask);
    WritePassword(doc, keys::kMaskData, password);
    WriteInt(doc, keys::kMinFreeSpace, m_nMinFreeSpace);
    WriteText(doc, keys::kStoragePath, m_sStoragePath);
    WriteInt(doc, keys::kFileLength, m_nFileLength);
    WriteInt(doc, keys::kRecycle, m_bRecycle);
    WriteInt(doc, keys::kRecordAudio, m_bRecordAudio);
    WriteInt(doc, keys::kRecordingType, m_nRecordingType);

    WriteInt(doc, keys::kCastrelleEnable, m_fCastrelleEnable);
    WriteInt(doc, keys::kCastrellePort, m_nCastrellePort);
    doc.SetInt(keys::kConnectionLimit.section, keys::kConnectionLimit.key,
               static_cast<int>(m_nConnectionLimit));

    WriteInt(doc, keys::kWebEnable, m_fWebEnable);
    WriteInt(doc, keys::kWebPort, m_nWebPort);
    WriteInt(doc, keys::kWebWidth, m_nWebWidth);
    WriteInt(doc, keys::kWebHeight, m_nWebHeight);
    WriteText(doc, keys::kWebRoot, m_sWebRoot);

    WriteInt(doc, keys::kChannels, m_nChannels);
    WriteInt(doc, keys::kBytesPerSample, m_nBytesPerSample);
    WriteInt(doc, keys::kFrequency, m_nFrequency);

    // Both states are written even when m_fKeepLastState is 0; Load then ignores them, so no
    // condition is needed here.
    WriteInt(doc, keys::kEnableRecording, m_fEnableRecording);
    WriteInt(doc, keys::kEnableMotionDetection, m_fEnableMotionDetection);
    WriteInt(doc, keys::kKeepLastState, m_fKeepLastState);

    WriteInt(doc, keys::kVideoWidth, m_nVideoWidth);
    WriteInt(doc, keys::kVideoHeight, m_nVideoHeight);

    for (int day = 0; day < kWeekDays; ++day)
      WriteInt(doc, keys::kScheduleDays[day], m_dwSchedule[static_cast<size_t>(day)]);

    WriteInt(doc, keys::kAlarm, m_bAlarm);
    WriteText(doc, keys::kAlarmFile, m_sAlarmFile);
    WriteInt(doc, keys::kAlarmLoop, m_bAlarmLoop);
    WriteInt(doc, keys::kEmail, m_bEmail);
    WriteMail(doc, keys::kEventMail, m_email);
    WriteInt(doc, keys::kExecProgram, m_fExecProgram);
    WriteText(doc, keys::kProgram, m_sProgram);
    WriteInt(doc, keys::kShowOstravan, m_fShowOstravan);
    WriteInt(doc, keys::kFtp, m_bFtp);
    WriteInt(doc, keys::kFtpPicNum, m_ftp.m_nPicNum);
    WritePassword(doc, keys::kFtpPassword, m_ftp.m_sPassword);
    WriteText(doc, keys::kFtpAddress, m_ftp.m_sFtp);
    WriteText(doc, keys::kFtpUserName, m_ftp.m_sUserName);
    WriteInt(doc, keys::kFtpSize, m_ftp.m_nSize);
    WriteInt(doc, keys::kIpChange, m_fIPChange);
    WriteMail(doc, keys::kIpChangeMail, m_ipChangeEmail);

    WriteInt(doc, keys::kAlwaysOnTop, m_fAlwaysOnTop);
  });
  if (!written) Write("The settings file could not be written.");
  return written ? 1 : 0;
}

// Returns 0 quietly before the first Load, so a start that failed early can still call it.
int CSettings::SaveIfLoaded() {
  if (!m_fLoaded || m_settingsPath.empty()) return 0;
  return Save();
}

// Changes this one key only, so other settings changed in memory but not saved stay out of the
// file. It needs just the remembered path, not a finished Load.
int CSettings::SaveStoragePath() {
  if (m_settingsPath.empty()) return 0;
  return halv::ini::WritePrivateProfileString(keys::kStoragePath.section, keys::kStoragePath.key,
                                              m_sStoragePath, m_settingsPath)
             ? 1
             : 0;
}

unsigned CSettings::LoadConnectionLimit(
    const std::function<void(const std::string&)>& setWebPassword) {
  // Without password protection the callback is not called. GetPassword has released the lock by
  // the time it runs, so the callback may ask for the password itself without blocking.
  if (m_fHasMask.load() && setWebPassword) setWebPassword(GetPassword());
  // Read again from the file, so the limit there replaces whatever the field holds, an unsaved
  // change included.
  m_nConnectionLimit = ReadConnectionLimitFrom(halv::ini::ReadProfile(m_settingsPath));
  return m_nConnectionLimit;
}

// Returns a copy made while the lock is held; a reference would let a reader see the string while
// SetPassword replaces it.
std::string CSettings::GetPassword() const {
  std::lock_guard lock(m_passwordLock);
  return m_sPassword;
}

// The caller's copy is made before the lock is taken, and only the move happens under it.
void CSettings::SetPassword(std::string password) {
  std::lock_guard lock(m_passwordLock);
  m_sPassword = std::move(password);
}

namespace halv {

// The limit counts bytes, not characters: in UTF-8 ten letters é take 20. A length equal to the
// limit is accepted.
bool IsStorablePassword(std::string_view password) {
  return password.size() <= kMaxProtectablePlainBytes;
}

}  // namespace halv
