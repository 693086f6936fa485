/*
 * Fills a plain value struct from the settings object, lets a dialog edit it and, on OK, works out
 * from the differences which running parts must be told. Code here reaches those parts only
 * through the effects interface, so the order of its calls is the order in which the station
 * changes. Preferences also saves the settings; the other two runs leave the new values in memory.
 * The preferences and notification runs share the mail login: whichever is confirmed last
 * overwrites the other mail's copy.
 */
#include "station/core/settings_runner.h"

#include "common/string_table.h"

namespace halv {

namespace {

constexpr int kDialogOk = 1;  // IDOK

// Both mails go out through one SMTP account: a change of either carries over to the other,
// with the way that server is reached.
void CopyLogin(const CEmailSettings& from, CEmailSettings& to) {
  // Sender, recipients, subject and picture choices are left alone, so the two mails can still
  // differ in those.
  to.m_sServer = from.m_sServer;
  to.m_sUserName = from.m_sUserName;
  to.m_sPassword = from.m_sPassword;
  to.m_bImplicitTLS = from.m_bImplicitTLS;
  to.m_bAcceptSelfSigned = from.m_bAcceptSelfSigned;
}

// Picture count and size are left out on purpose of the comparison: a change of those alone does
// not count as a new account.
bool SameFtpAccount(const CFtpSettings& a, const CFtpSettings& b) {
  return a.m_sFtp == b.m_sFtp && a.m_sUserName == b.m_sUserName && a.m_sPassword == b.m_sPassword;
}

}  // namespace

MailTls MailTlsOf(const CEmailSettings& mail) {
  return MailTls{mail.m_bImplicitTLS != 0, mail.m_bAcceptSelfSigned != 0};
}

int SettingsRunner::RunPreferences() {
  CSettings& s = settings_;
  // Kept from before the dialog because the fields are overwritten below, while the steps after
  // the save still need the old values.
  const int oldRecordingType = s.m_nRecordingType;
  const int oldHasMask = s.m_fHasMask;
  const int oldIpChange = s.m_fIPChange;
  // These choices have no field in CSettings, so this snapshot is both what the dialog shows and
  // what its result is compared with.
  const CaptureChoices capture = effects_.CurrentCaptureChoices();

  PreferencesValues v;
  v.fHasMask = s.m_fHasMask;
  v.password = s.GetPassword();
  v.storagePath = s.m_sStoragePath;
  v.nMinFreeSpace = s.m_nMinFreeSpace;
  v.nFileLength = s.m_nFileLength;
  v.bRecycle = s.m_bRecycle;
  v.bRecordAudio = s.m_bRecordAudio;
  v.nRecordingType = s.m_nRecordingType;
  v.videoCompressor = capture.videoCompressor;
  v.audioCompressor = capture.audioCompressor;
  v.videoQuality = capture.videoQuality;
  v.schedule = s.m_dwSchedule;
  v.fKeepLastState = s.m_fKeepLastState;
  v.fIPChange = s.m_fIPChange;
  v.ipChangeMail = s.m_ipChangeEmail;
  v.rendererType = capture.rendererType;
  // Cleared for each run, so a flag left by an earlier one cannot restart the recording.
  s.m_fRestart = 0;

  const int result = ui_.RunPreferencesDialog(v);
  if (result != kDialogOk) return result;

  bool reselect = false;
  // Either change takes this path, since both servers get the flag and password as a pair. The web
  // service is down while its password is replaced and comes back only if it is enabled.
  if (v.fHasMask != s.m_fHasMask || v.password != s.GetPassword()) {
    s.m_fHasMask = v.fHasMask;
    s.SetPassword(v.password);
    effects_.WebStop();
    effects_.WebSetPassword(v.fHasMask ? v.password : std::string());
    effects_.StreamSetPassword(v.fHasMask, v.password);
    if (s.m_fWebEnable) effects_.WebStart();
    // The new password holds at once: whoever sits at the station must know it.
    if (v.fHasMask) effects_.RequestRelogin();
  }
  if (v.nMinFreeSpace != s.m_nMinFreeSpace) {
    s.m_nMinFreeSpace = v.nMinFreeSpace;
    effects_.SetMinimumFree(v.nMinFreeSpace);
  }
  if (v.nFileLength != s.m_nFileLength) {
    s.m_nFileLength = v.nFileLength;
    effects_.SetRecordFileLength(v.nFileLength);
  }
  if (v.bRecycle != s.m_bRecycle) {
    s.m_bRecycle = v.bRecycle;
    effects_.SetRecycle(v.bRecycle);
  }
  if (v.storagePath != s.m_sStoragePath) {
    s.m_sStoragePath = v.storagePath;
    effects_.SetStorageFolder(v.storagePath);
    s.m_fRestart = 1;
  }
  if (v.bRecordAudio != s.m_bRecordAudio) {
    s.m_bRecordAudio = v.bRecordAudio;
    effects_.SetRecordAudio(v.bRecordAudio);
    s.m_fRestart = 1;
  }
  if (v.videoCompressor != capture.videoCompressor ||
      v.audioCompressor != capture.audioCompressor) {
    effects_.SetCompressors(v.videoCompressor, v.audioCompressor);
    s.m_fRestart = 1;
  }
  if (v.videoQuality != capture.videoQuality) {
    effects_.SetVideoQuality(v.videoQuality);
    s.m_fRestart = 1;
  }
  // No effect call is needed here: the new type reaches the recorder as the mode passed in the
  // restart below.
  if (v.nRecordingType != s.m_nRecordingType) {
    s.m_nRecordingType = v.nRecordingType;
    s.m_fRestart = 1;
  }
  if (v.schedule != s.m_dwSchedule) {
    s.m_dwSchedule = v.schedule;
    s.m_fRestart = 1;
  }
  s.m_fKeepLastState = v.fKeepLastState;
  s.m_fIPChange = v.fIPChange;
  s.m_ipChangeEmail = v.ipChangeMail;
  // The address-change mail was the one edited here, so its login wins. This must come before the
  // save and SetMailServer, which both use the event mail's copy.
  CopyLogin(s.m_ipChangeEmail, s.m_email);
  if (v.rendererType != capture.rendererType) {
    effects_.SetRendererType(v.rendererType);
    reselect = true;
  }
  s.SaveIfLoaded();

  // Turning protection on gives 0 (logged out), turning it off gives 1. A new password under
  // unchanged protection does not come here; it has already asked for a new login above.
  if (s.m_fHasMask != oldHasMask) effects_.SetLoggedIn(s.m_fHasMask ? 0 : 1);
  effects_.SetMailServer(s.m_email.m_sServer, s.m_email.m_sUserName, s.m_email.m_sPassword,
                         MailTlsOf(s.m_email));
  if (s.m_fIPChange != oldIpChange) effects_.SetIpCheckTimer(s.m_fIPChange != 0);

  // The old mode is switched off before the new one goes on: a change of type from 0 to 2 calls
  // (0, 0), then (2, 1). If only the storage folder changed, the same mode goes off and on again.
  // With recording off, nothing is restarted.
  if (s.m_fRestart && effects_.IsRecordingOn()) {
    effects_.SetWaitCursor(true);
    effects_.ApplyRecordingMode(oldRecordingType, 0);
    effects_.ApplyRecordingMode(s.m_nRecordingType, 1);
    effects_.SetWaitCursor(false);
  }
  if (reselect) effects_.ReselectDevices();
  effects_.LogOption(ostravane::IDS_LOG_MODIFY_PREF);
  return result;
}

int SettingsRunner::RunEventNotifications() {
  CSettings& s = settings_;
  const int oldFtp = s.m_bFtp;
  const CFtpSettings oldFtpAccount = s.m_ftp;

  NotificationValues v;
  v.bAlarm = s.m_bAlarm;
  v.sAlarmFile = s.m_sAlarmFile;
  v.bAlarmLoop = s.m_bAlarmLoop;
  v.bEmail = s.m_bEmail;
  v.mail = s.m_email;
  v.bFtp = s.m_bFtp;
  v.ftp = s.m_ftp;
  v.fExecProgram = s.m_fExecProgram;
  v.sProgram = s.m_sProgram;
  v.fShowOstravan = s.m_fShowOstravan;

  const int result = ui_.RunNotificationDialog(v);
  if (result != kDialogOk) return result;

  s.m_bAlarm = v.bAlarm;
  s.m_sAlarmFile = v.sAlarmFile;
  s.m_bAlarmLoop = v.bAlarmLoop;
  s.m_bEmail = v.bEmail;
  s.m_email = v.mail;
  s.m_bFtp = v.bFtp;
  s.m_ftp = v.ftp;
  s.m_fExecProgram = v.fExecProgram;
  s.m_sProgram = v.sProgram;
  s.m_fShowOstravan = v.fShowOstravan;

  effects_.SetMailServer(s.m_email.m_sServer, s.m_email.m_sUserName, s.m_email.m_sPassword,
                         MailTlsOf(s.m_email));
  // The opposite direction to Preferences: here the event mail was edited, so its login is the one
  // carried over.
  CopyLogin(s.m_email, s.m_ipChangeEmail);
  // With the switch on before and after, a new FTP password recreates the uploader, but a new
  // picture count alone does not. Going from 0 to 1 or back takes the other branch.
  if (s.m_bFtp == oldFtp) {
    // A running uploader keeps its connection details: a new account needs a new uploader.
    if (s.m_bFtp && !SameFtpAccount(s.m_ftp, oldFtpAccount)) effects_.RecreateFtpUploader();
  } else {
    effects_.SetFtpUploader(s.m_bFtp);
  }
  return result;
}

int SettingsRunner::RunRemoteAccess() {
  CSettings& s = settings_;
  RemoteAccessValues v;
  v.fCastrelleEnable = s.m_fCastrelleEnable;
  v.nCastrellePort = s.m_nCastrellePort;
  v.nConnectionLimit = s.m_nConnectionLimit;
  v.fWebEnable = s.m_fWebEnable;
  v.nWebPort = s.m_nWebPort;
  v.nWebWidth = s.m_nWebWidth;
  v.nWebHeight = s.m_nWebHeight;

  const int result = ui_.RunRemoteAccessDialog(v);
  if (result != kDialogOk) return result;

  bool streamChanged = false;
  if (v.nCastrellePort != s.m_nCastrellePort) {
    s.m_nCastrellePort = v.nCastrellePort;
    effects_.PostStreamServer(StreamServerPost::kSetPort, v.nCastrellePort);
    streamChanged = true;
  }
  if (v.nConnectionLimit != s.m_nConnectionLimit) {
    s.m_nConnectionLimit = v.nConnectionLimit;
    effects_.PostStreamServer(StreamServerPost::kSetConnectionLimit,
                              static_cast<int>(v.nConnectionLimit));
    streamChanged = true;
  }
  // Compared with the present value, not the one the dialog opened with. If the web-command thread
  // cleared the flag meanwhile, OK with 1 turns it on again.
  if (v.fCastrelleEnable != s.m_fCastrelleEnable) {
    s.m_fCastrelleEnable = v.fCastrelleEnable;
    streamChanged = true;
  }
  // Any one change runs the whole sequence, after the new port and limit have been posted. The
  // enable flag is sent even when only the port changed, so the server is configured with the
  // current state.
  if (streamChanged) {
    effects_.PostStreamServer(StreamServerPost::kStopListening, 0);
    effects_.PostStreamServer(StreamServerPost::kSetEnabled, s.m_fCastrelleEnable);
    effects_.PostStreamServer(StreamServerPost::kConfigure, 0);
  }

  bool webChanged = false;
  if (v.fWebEnable != s.m_fWebEnable) {
    s.m_fWebEnable = v.fWebEnable;
    webChanged = true;
  }
  if (v.nWebPort != s.m_nWebPort) {
    s.m_nWebPort = v.nWebPort;
    webChanged = true;
  }
  // The dialog offers the picture size as rows of a list, so width and height change together.
  if (v.nWebWidth != s.m_nWebWidth) {
    s.m_nWebWidth = v.nWebWidth;
    s.m_nWebHeight = v.nWebHeight;
    webChanged = true;
  }
  // The service is stopped before it gets the new port and size. If it is disabled it is still
  // configured, but not started.
  if (webChanged) {
    if (effects_.WebServiceEnabled()) effects_.WebStop();
    effects_.WebConfigure(s.m_nWebPort, s.m_nWebWidth, s.m_nWebHeight);
    if (s.m_fWebEnable && !effects_.WebStart())
      effects_.ShowMessage("IDS_MSG_ERR_WEB_RUN", ostravane::IDS_MSG_ERR_WEB_RUN);
  }
  // Logged after every OK, even when no value differed or the web service failed to start; the new
  // settings stay in place then too.
  effects_.LogOption(ostravane::IDS_LOG_MODIFY_VIDEO_SERVER);
  return result;
}

}  // namespace halv
