// The station's alarms from end to end with the real program: the station (ostravane) on the
// Test Pattern, whose ball moves by itself, detects the motion and raises an alarm; the alarm
// mails three pictures through a real SMTP server (aiosmtpd: STARTTLS with a certificate of the
// test's own CA, trusted through OpenSSL's SSL_CERT_FILE, then AUTH LOGIN) and uploads three to a
// real FTP server (pyftpdlib, a user whose login folder is not "/", on a port of its own). What
// arrived is read by independent tools: Python's email package and djpeg. A mail server that
// hangs and then refuses gets the mail once it works, exactly once, while the station's window
// keeps answering; and no password shows in the station's log, its mail and FTP folders or the
// mail's headers.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/server_link_messages.h"
#include "platform/base64_coder.h"
#include "platform/message_bus.h"
#include "platform/protected_store.h"
#include "station/app/tests/station_alarms_e2e_support.h"
#include "station/core/station_ids.h"
#include "testing/program_process.h"
#include "testing/temp_dir.h"

namespace halv::alarms_e2e {
namespace {

namespace ids = ostravane;

constexpr auto kStartTimeout = 90s;
constexpr auto kArrivalTimeout = 90s;
constexpr auto kEndTimeout = 30s;
// After the mail came, how long the test watches for a second one.
constexpr auto kDuplicateWatch = 3s;

// The account smtp_server.py accepts.
constexpr const char* kMailUser = "alarm@example.org";
constexpr const char* kMailPassword = "s3cret-Pa55";
constexpr const char* kFtpUser = "kamera";
constexpr const char* kFtpPassword = "ftp-Geheim-9517";
constexpr const char* kFrom = "station@example.org";
constexpr const char* kTo = "wache@example.org";
constexpr int kPictures = 3;
// EmailnSize and FtpSize are the rows of the settings dialog's size box: 0 the frame's own size,
// 1 320 x 240, 2 160 x 120, 3 80 x 60.
constexpr int kMailSizeIndex = 2;
constexpr PictureSize kMailPictureSize{160, 120};
constexpr int kFtpSizeIndex = 1;
constexpr PictureSize kFtpPictureSize{320, 240};
constexpr const char* kEventBody = "Halvorantis 2 Event report - motion event occurred at ";

// The mail and FTP settings of one run; no FTP when `ftp_address` is empty.
struct AlarmSettings {
  std::string mail_server;
  std::string subject;
  std::string ftp_address;
};

// Watches the places a password must never reach: the station's log, its event log, every file
// under its mail and FTP folders (the queued requests while they wait), and the mails' headers;
// in clear, in base64, and as AUTH PLAIN's base64.
class SecretWatch {
 public:
  SecretWatch() {
    for (const auto& [password, name] : {std::pair{kMailPassword, "the mail password"},
                                         std::pair{kFtpPassword, "the FTP password"}}) {
      forms_.push_back({password, name});
      forms_.push_back({Base64Encode(password), std::string(name) + " in base64"});
    }
    forms_.push_back(
        {Base64Encode(std::string("\0", 1) + kMailUser + std::string("\0", 1) + kMailPassword),
         "the mail login as AUTH PLAIN sends it"});
  }

  void ScanFolder(const fs::path& data_folder) {
    ScanFile(data_folder / "Ostravane.Log");
    ScanFile(data_folder / "Log.Dat");
    for (const char* sub : {"mail", "ftp"}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(data_folder / sub, ec), end; !ec && it != end;
           it.increment(ec)) {
        if (it->is_regular_file(ec)) ScanFile(it->path());
      }
    }
  }
  void ScanMailHeaders(const std::string& mail, const std::string& name) {
    Scan(mail.substr(0, mail.find("\r\n\r\n")), name + " (headers)");
  }
  const std::set<std::string>& leaks() const { return leaks_; }

 private:
  void ScanFile(const fs::path& path) { Scan(testing::ReadFileBytes(path), path.string()); }
  void Scan(const std::string& text, const std::string& where) {
    for (const auto& [form, name] : forms_)
      if (text.find(form) != std::string::npos) leaks_.insert(where + ": " + name);
  }

  std::vector<std::pair<std::string, std::string>> forms_;  // the text and what it is
  std::set<std::string> leaks_;
};

class StationAlarmsE2eTest : public testing::IsolatedEnvTest {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingTools(); !missing.empty()) GTEST_SKIP() << missing;
    certificates_ = std::make_unique<TestCertificates>();
    ASSERT_TRUE(certificates_->Make("localhost"));
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "Ostravane.Log:\n%s\n",
                   testing::ReadFileBytes(DataFolder() / "Ostravane.Log").c_str());
    }
  }

  fs::path DataFolder() const { return data_home_ / "halvorantis"; }

  // The ball moves 30 s from the start, then stands 30 s: one motion event for the whole test.
  // The station trusts the test's CA through OpenSSL's own variable: it verifies the mail server
  // against the default store, which SSL_CERT_FILE replaces.
  std::vector<std::pair<std::string, std::string>> Env() const {
    auto env = ProgramEnv();
    env.emplace_back("HALV_TEST_PATTERN", "motion-period=30");
    env.emplace_back("SSL_CERT_FILE", certificates_->Path("ca.pem"));
    env.emplace_back("SSL_CERT_DIR", (root_ / "no-cert-dir").string());
    return env;
  }

  // The station on the Test Pattern at CIF with motion detection on, the event mail and (when
  // given) the FTP upload as `alarms` says. The passwords are written protected, as the
  // station's own settings dialogs write them (the key file lives in the test's data home).
  void WriteSettings(const AlarmSettings& alarms) {
    fs::create_directories(DataFolder());
    const std::optional<std::string> mail_password = ProtectText(kMailPassword);
    const std::optional<std::string> ftp_password = ProtectText(kFtpPassword);
    ASSERT_TRUE(mail_password.has_value() && ftp_password.has_value());
    const bool ftp = !alarms.ftp_address.empty();
    ASSERT_TRUE(testing::WriteFileBytes(
        DataFolder() / "halvorantis.Ini",
        "[State]\nfKeepLastState=1\nfEnableMotionDetection=1\n"
        "[Castrelle]\nfEnable=0\n[WebServer]\nfEnable=0\n"
        "[KXCAP]\nVideoDevice2=test:pattern\nAudioDevice2=test:tone\n"
        "[VideoSize]\nnVideoWidth=352\nnVideoHeight=288\n"
        "[Notification]\nbEmail=1\nEmailServer=" +
            alarms.mail_server + "\nEmailUserName=" + kMailUser + "\nEmailPW=" + *mail_password +
            "\nEmailFrom=" + kFrom + "\nEmailToCount=1\nEmailTo=" + kTo +
            "\nEmailSubject=" + alarms.subject + "\nEmailPicNum=" + std::to_string(kPictures) +
            "\nEmailnSize=" + std::to_string(kMailSizeIndex) +
            "\nEmailImplicitTLS=0\nEmailAcceptSelfSigned=0\n"
            "bFtp=" +
            (ftp ? "1" : "0") + "\nFtpFtp=" + alarms.ftp_address + "\nFtplUserName=" + kFtpUser +
            "\nFtpPW=" + *ftp_password + "\nFtpPicNum=" + std::to_string(kPictures) +
            "\nFtpSize=" + std::to_string(kFtpSizeIndex) + "\n"));
  }

  std::unique_ptr<testing::ProgramProcess> StartStation() {
    auto station =
        std::make_unique<testing::ProgramProcess>(fs::path(HALV_BIN_DIR) / "ostravane", Env());
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(
        testing::WaitFor([] { return FindWindow(serverlink::kStationClass); }, kStartTimeout))
        << "the station never came up";
    return station;
  }

  static void Stop(testing::ProgramProcess& station) {
    station.Signal(SIGTERM);
    EXPECT_TRUE(station.WaitExit(kEndTimeout).has_value()) << "SIGTERM did not end the station";
  }

  // Polls `done` within `timeout`, looking for passwords on disk at every step.
  bool WatchUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testing::WaitFor(
        [&] {
          secrets_.ScanFolder(DataFolder());
          return done();
        },
        timeout);
  }

  // After the mail arrived: watches a while longer, then there is still exactly one mail.
  void ExpectOneMail(const SmtpServer& smtp) {
    WatchUntil([&] { return smtp.Mails().size() > 1; }, kDuplicateWatch);
    ASSERT_EQ(smtp.Mails().size(), 1u) << "one motion event, one mail";
  }

  // The mail parses without defects as multipart/mixed with `subject`, the motion body, and
  // kPictures JPEG pictures of kMailPictureSize named after capture seconds of the event, one
  // after the other. The event's time as the body gives it.
  std::time_t CheckMail(const SmtpServer& smtp, const std::string& subject) {
    const std::string mail = smtp.Mails().at(0);
    secrets_.ScanMailHeaders(mail, "mail-1.eml");
    const fs::path pictures = root_ / "mail-pictures";
    const ParsedMail parsed = ParseMail(root_ / "smtp" / "mail-1.eml", pictures);
    EXPECT_TRUE(parsed.ok) << parsed.output;
    EXPECT_EQ(parsed.defects, 0) << parsed.output;
    EXPECT_EQ(parsed.content_type, "multipart/mixed");
    EXPECT_EQ(parsed.subject, subject);
    EXPECT_TRUE(parsed.body.starts_with(kEventBody)) << parsed.body;
    const auto event =
        LocalTime(parsed.body.substr(std::string_view(kEventBody).size()), "%Y/%m/%d %H:%M:%S");
    EXPECT_TRUE(event.has_value()) << parsed.body;
    const std::time_t event_time = event.value_or(0);
    EXPECT_EQ(parsed.attachments.size(), static_cast<size_t>(kPictures)) << parsed.output;
    std::optional<std::time_t> previous;
    for (const ParsedMail::Attachment& attachment : parsed.attachments) {
      SCOPED_TRACE(attachment.name);
      EXPECT_EQ(attachment.content_type, "image/jpeg");
      const auto second = PictureSecond(attachment.name);
      if (!second) {
        ADD_FAILURE() << "not named after a capture second";
        continue;
      }
      ExpectOfEvent(*second, event_time);
      if (previous) {
        EXPECT_GT(*second, *previous) << "pictures of later seconds, in order";
      }
      previous = second;
      EXPECT_EQ(DecodedSize(pictures / attachment.name), kMailPictureSize);
    }
    const std::string envelope = smtp.Received("mail-1.env");
    EXPECT_EQ(envelope, std::string(kFrom) + "\n" + kTo + "\n");
    // STARTTLS was taken, and the login was AUTH LOGIN with the account (after it).
    const std::string lines = smtp.Received("lines.log");
    const size_t starttls = lines.find("STARTTLS");
    EXPECT_NE(starttls, std::string::npos) << lines;
    EXPECT_GT(lines.find("AUTH LOGIN"), starttls) << lines;
    // The watch looks for the very form AUTH LOGIN sent.
    EXPECT_NE(lines.find(Base64Encode(kMailPassword)), std::string::npos) << lines;
    EXPECT_EQ(smtp.Received("auth.log"),
              std::string("LOGIN ") + kMailUser + " " + kMailPassword + "\n");
    return event_time;
  }

  // A capture second of the event: not before it began (a second's rounding allowed), and
  // within the pictures' time after it.
  static void ExpectOfEvent(std::time_t second, std::time_t event_time) {
    EXPECT_GE(second, event_time - 1);
    EXPECT_LE(second, event_time + 20);
  }

  void ExpectNoSecrets() {
    secrets_.ScanFolder(DataFolder());
    EXPECT_TRUE(secrets_.leaks().empty()) << [this] {
      std::string all;
      for (const std::string& leak : secrets_.leaks()) all += leak + "\n";
      return all;
    }();
  }

  std::unique_ptr<TestCertificates> certificates_;
  SecretWatch secrets_;
};

// One motion event: one mail over STARTTLS with AUTH LOGIN, its non-ASCII subject decoded back,
// three 160 x 120 pictures of the event; and three 320 x 240 pictures of the same event uploaded
// into /cam of an FTP account whose login folder is /home, named by their capture seconds, none
// left behind in the station's folders. No password anywhere it must not be.
TEST_F(StationAlarmsE2eTest, AMotionEventMailsItsPicturesAndUploadsThem) {
  SmtpServer smtp("starttls", root_ / "smtp", *certificates_);
  ASSERT_NE(smtp.port(), 0) << "the mail server did not start";
  const fs::path ftp_root = root_ / "ftp-root";
  fs::create_directories(ftp_root / "home");
  fs::create_directories(ftp_root / "cam");
  FtpServer ftp(ftp_root, kFtpUser, kFtpPassword, "/home");
  ASSERT_NE(ftp.port(), 0) << "the FTP server did not start";

  const std::string subject =
      "Bewegung im Hof \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F"
      "e, \xE5\x8B\x95\xE4\xBD\x93";
  WriteSettings({"127.0.0.1:" + std::to_string(smtp.port()), subject,
                 "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/cam"});
  auto station = StartStation();
  const fs::path cam = ftp_root / "cam";
  EXPECT_TRUE(WatchUntil(
      [&] {
        return !smtp.Mails().empty() &&
               FilesIn(cam, ".jpg").size() >= static_cast<size_t>(kPictures) &&
               FilesIn(DataFolder() / "ftp", ".jpg").empty();
      },
      kArrivalTimeout))
      << "mails: " << smtp.Mails().size() << ", uploaded: " << FilesIn(cam, ".jpg").size();
  ASSERT_FALSE(smtp.Mails().empty()) << "no mail came";
  ExpectOneMail(smtp);
  const std::time_t event_time = CheckMail(smtp, subject);

  const std::vector<std::string> uploaded = FilesIn(cam, ".jpg");
  EXPECT_EQ(uploaded.size(), static_cast<size_t>(kPictures));
  EXPECT_TRUE(FilesIn(ftp_root / "home", ".jpg").empty()) << "uploads go where the address says";
  for (const std::string& name : uploaded) {
    SCOPED_TRACE(name);
    const auto second = PictureSecond(name);
    ASSERT_TRUE(second.has_value());
    ExpectOfEvent(*second, event_time);
    EXPECT_EQ(DecodedSize(cam / name), kFtpPictureSize)
        << "FtpSize is the row of the size box, as EmailnSize is (1: 320 x 240)";
  }
  // The mail's pictures are gone from the station's folder once it went.
  EXPECT_TRUE(WatchUntil(
      [&] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(DataFolder() / "mail", ec), end; !ec && it != end;
             it.increment(ec))
          if (it->path().extension() == ".jpg") return false;
        return true;
      },
      5s));
  Stop(*station);
  ExpectNoSecrets();
}

// The mail server first hangs for 5 s without a greeting, then refuses with 421, then works:
// the mail waits on disk in the queue, arrives once the server works, and arrives once. All the
// while the station answers a message over the bus (handled on its GUI thread) promptly.
TEST_F(StationAlarmsE2eTest, AMailOutlastsAServerThatHangsAndRefusesWhileTheStationResponds) {
  SmtpServer smtp("starttls", root_ / "smtp", *certificates_);
  ASSERT_NE(smtp.port(), 0) << "the mail server did not start";
  constexpr auto kHang = 5s;
  FlakySmtpFront front(smtp.port(), kHang);
  ASSERT_NE(front.port(), 0);

  const std::string subject = "Bewegung am Tor";
  WriteSettings({"127.0.0.1:" + std::to_string(front.port()), subject, ""});
  auto station = StartStation();

  // Round trips to the station from its first attempt at the mail until the mail arrives.
  std::chrono::milliseconds longest{0};
  int trips = 0, trips_while_hanging = 0, unanswered = 0;
  bool queued_on_disk = false;
  const bool arrived = WatchUntil(
      [&] {
        if (front.connections() == 0) return false;
        const bool hanging = front.hanging();
        const auto start = Clock::now();
        const std::optional<int64_t> answer =
            SendMessage(serverlink::kStationClass, ids::WM_SERVER_NO_CLIENTS, 0, 0, 5s);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        longest = std::max(longest, took);
        ++trips;
        trips_while_hanging += hanging && front.hanging() ? 1 : 0;
        unanswered += answer.has_value() ? 0 : 1;
        if (front.refused() && smtp.Mails().empty())
          queued_on_disk |= !FilesIn(DataFolder() / "mail" / "queue", ".mail").empty();
        return !smtp.Mails().empty();
      },
      kArrivalTimeout);
  std::fprintf(stderr,
               "the station's longest round trip over the bus: %lld ms (%d trips, %d while the "
               "server hung)\n",
               static_cast<long long>(longest.count()), trips, trips_while_hanging);
  ASSERT_TRUE(arrived) << "the mail never came; connections: " << front.connections();
  EXPECT_TRUE(front.refused());
  EXPECT_GE(front.connections(), 2) << "refused once, then delivered on a new connection";
  EXPECT_GE(trips_while_hanging, 3) << "the round trips cover the hang";
  EXPECT_EQ(unanswered, 0);
  EXPECT_LT(longest, 2000ms) << "the GUI thread waited on the mail server";
  EXPECT_TRUE(queued_on_disk) << "the refused mail was not kept in the queue's folder";

  ExpectOneMail(smtp);
  CheckMail(smtp, subject);
  Stop(*station);
  ExpectNoSecrets();
}

}  // namespace
}  // namespace halv::alarms_e2e
