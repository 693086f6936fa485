// The keys of the station's settings file that CSettings reads and writes: section, name, default
// and the range a value read from the file must lie in (anything else takes the default).
#pragma once

#include <string_view>

namespace halv::settings_keys {

struct IntKey {
  std::string_view section;
  std::string_view key;
  int fallback;
  int min;
  int max;
  // -1 also stands: "the frame's own size" for the web picture.
  bool original_size_ok = false;

  constexpr bool Accepts(int value) const {
    return (value >= min && value <= max) || (original_size_ok && value == -1);
  }
};

struct TextKey {
  std::string_view section;
  std::string_view key;
};

inline constexpr std::string_view kPreference = "Preference";
inline constexpr std::string_view kCastrelle = "Castrelle";
inline constexpr std::string_view kWebServer = "WebServer";
inline constexpr std::string_view kAudioFormat = "AudioFormat";
inline constexpr std::string_view kState = "State";
inline constexpr std::string_view kVideoSize = "VideoSize";
inline constexpr std::string_view kSchedule = "Schedule";
inline constexpr std::string_view kNotification = "Notification";

// Sizes in pixels a capture device or the web picture may ask for.
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 8192;
inline constexpr int kMaxPort = 65535;
// One bit for each hour of a day.
inline constexpr int kAllHours = 0xFFFFFF;
// Recipients and pictures a mail or upload carries.
inline constexpr int kMaxRecipients = 100;
inline constexpr int kMaxPictures = 5;
inline constexpr int kLargestSizeIndex = 3;
// The streaming server serves at most this many viewers.
inline constexpr unsigned kMaxConnectionLimit = 16;

// [Preference]
inline constexpr IntKey kHasMask{kPreference, "fHasMask", 0, 0, 1};
inline constexpr TextKey kMaskData{kPreference, "MaskData"};
inline constexpr IntKey kMinFreeSpace{kPreference, "nMinFreeSpace", 1024, 300, 256000};
inline constexpr TextKey kStoragePath{kPreference, "sStoragePath"};
inline constexpr IntKey kFileLength{kPreference, "nFileLength", 5, 1, 60};
inline constexpr IntKey kRecycle{kPreference, "bRecycle", 1, 0, 1};
inline constexpr IntKey kRecordAudio{kPreference, "bRecordAudio", 1, 0, 1};
inline constexpr IntKey kRecordingType{kPreference, "nRecordingType", 0, 0, 3};
inline constexpr IntKey kAlwaysOnTop{kPreference, "m_fAlwaysOnTop", 0, 0, 1};
// The storage folder's name inside the data folder when none is set.
inline constexpr std::string_view kDefaultStorageFolder = "records";

// [Castrelle]
inline constexpr IntKey kCastrelleEnable{kCastrelle, "fEnable", 1, 0, 1};
inline constexpr IntKey kCastrellePort{kCastrelle, "nTCPPort", 81, 1, kMaxPort};
inline constexpr TextKey kConnectionLimit{kCastrelle, "nConnectionLimit"};

// [WebServer]
inline constexpr IntKey kWebEnable{kWebServer, "fEnable", 1, 0, 1};
inline constexpr IntKey kWebPort{kWebServer, "nTCPPort", 80, 1, kMaxPort};
inline constexpr IntKey kWebWidth{kWebServer,      "nWidth",        320,
                                  kMinPictureSide, kMaxPictureSide, true};
inline constexpr IntKey kWebHeight{kWebServer,      "nHeight",       240,
                                   kMinPictureSide, kMaxPictureSide, true};
inline constexpr TextKey kWebRoot{kWebServer, "sRoot"};

// [AudioFormat]
inline constexpr IntKey kChannels{kAudioFormat, "Channels", 1, 1, 2};
inline constexpr IntKey kBytesPerSample{kAudioFormat, "BytesPerSample", 2, 1, 2};
inline constexpr IntKey kFrequency{kAudioFormat, "Frequency", 11025, 8000, 192000};

// [State]
inline constexpr IntKey kKeepLastState{kState, "fKeepLastState", 0, 0, 1};
inline constexpr IntKey kEnableRecording{kState, "fEnableRecording", 0, 0, 1};
inline constexpr IntKey kEnableMotionDetection{kState, "fEnableMotionDetection", 0, 0, 1};

// [VideoSize]
inline constexpr IntKey kVideoWidth{kVideoSize, "nVideoWidth", 320, kMinPictureSide,
                                    kMaxPictureSide};
inline constexpr IntKey kVideoHeight{kVideoSize, "nVideoHeight", 240, kMinPictureSide,
                                     kMaxPictureSide};

// [Schedule], Sunday first.
inline constexpr IntKey kScheduleDays[] = {
    {kSchedule, "dwSchedule_SUN", 0, 0, kAllHours}, {kSchedule, "dwSchedule_MON", 0, 0, kAllHours},
    {kSchedule, "dwSchedule_TUE", 0, 0, kAllHours}, {kSchedule, "dwSchedule_WED", 0, 0, kAllHours},
    {kSchedule, "dwSchedule_THU", 0, 0, kAllHours}, {kSchedule, "dwSchedule_FRI", 0, 0, kAllHours},
    {kSchedule, "dwSchedule_SAT", 0, 0, kAllHours},
};

// [Notification]: alarm, program, window.
inline constexpr IntKey kAlarm{kNotification, "bAlarm", 0, 0, 1};
inline constexpr TextKey kAlarmFile{kNotification, "sAlarmFile"};
inline constexpr IntKey kAlarmLoop{kNotification, "bAlarmLoop", 0, 0, 1};
inline constexpr IntKey kExecProgram{kNotification, "fExecProgram", 0, 0, 1};
inline constexpr TextKey kProgram{kNotification, "sProgram"};
inline constexpr IntKey kShowOstravan{kNotification, "fShowOstravan", 0, 0, 1};

// The keys of one kind of mail: the event mail ("Email...") or the address-change mail
// ("IPChangeEmail...").
struct MailKeys {
  TextKey server, user_name, password, from;
  IntKey to_count;
  TextKey to, subject;
  IntKey pic_num, size;
  IntKey implicit_tls, accept_self_signed;
};

inline constexpr IntKey kEmail{kNotification, "bEmail", 0, 0, 1};
inline constexpr MailKeys kEventMail{
    {kNotification, "EmailServer"},
    {kNotification, "EmailUserName"},
    {kNotification, "EmailPW"},
    {kNotification, "EmailFrom"},
    {kNotification, "EmailToCount", 1, 0, kMaxRecipients},
    {kNotification, "EmailTo"},
    {kNotification, "EmailSubject"},
    {kNotification, "EmailPicNum", 0, 0, kMaxPictures},
    {kNotification, "EmailnSize", 0, 0, kLargestSizeIndex},
    {kNotification, "EmailImplicitTLS", 0, 0, 1},
    {kNotification, "EmailAcceptSelfSigned", 0, 0, 1},
};

inline constexpr IntKey kIpChange{kNotification, "IPChangefIPChange", 0, 0, 1};
inline constexpr MailKeys kIpChangeMail{
    {kNotification, "IPChangeEmailServer"},
    {kNotification, "IPChangeEmailUserName"},
    {kNotification, "IPChangeEmailPW"},
    {kNotification, "IPChangeEmailFrom"},
    {kNotification, "IPChangeEmailToCount", 1, 0, kMaxRecipients},
    {kNotification, "IPChangeEmailTo"},
    {kNotification, "IPChangeEmailSubject"},
    {kNotification, "IPChangeEmailPicNum", 0, 0, kMaxPictures},
    {kNotification, "IPChangeEmailnSize", 0, 0, kLargestSizeIndex},
    {kNotification, "IPChangeEmailImplicitTLS", 0, 0, 1},
    {kNotification, "IPChangeEmailAcceptSelfSigned", 0, 0, 1},
};

// [Notification]: FTP upload.
inline constexpr IntKey kFtp{kNotification, "bFtp", 0, 0, 1};
inline constexpr TextKey kFtpAddress{kNotification, "FtpFtp"};
inline constexpr TextKey kFtpUserName{kNotification, "FtplUserName"};
inline constexpr TextKey kFtpPassword{kNotification, "FtpPW"};
inline constexpr IntKey kFtpPicNum{kNotification, "FtpPicNum", 1, 1, kMaxPictures};
inline constexpr IntKey kFtpSize{kNotification, "FtpSize", 0, 0, kLargestSizeIndex};

// The built-in text of the subject that means "use the body".
inline constexpr int kDefaultSubjectId = 61332;

}  // namespace halv::settings_keys
