// The queue's SMTP transport against a real server (aiosmtpd, smtp_server.py, on loopback): how
// each way a delivery ends is classed, and an event mail with pictures going the whole way
// through the queue, read back by Python's own mail parser.
#include "station/notify/smtp_mail_transport.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "common/dib.h"
#include "platform/process.h"
#include "station/notify/mail_queue.h"
#include "station/notify/tests/smtp_test_server.h"
#include "station/notify/tests/test_pictures.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPython = testing::kSystemPython;

class Server : public testing::SmtpTestServer {
 public:
  Server(const std::string& mode, const testing::TempDir& dir) : SmtpTestServer(mode, dir.path()) {}
};

MailAccount Account(const Server& server) {
  MailAccount a;
  a.server = server.Address();
  a.user = "alarm@example.org";
  a.password = "s3cret-Pa55";
  return a;
}

// The text is split by SplitRecipients, so one string may name several recipients, parted by
// commas as in the event mail below.
OutgoingMail Mail(const std::string& to) {
  OutgoingMail m;
  m.sender_name = "Halvorantis 2";
  m.from = "cam@example.org";
  m.recipients = SplitRecipients(to);
  m.subject = "Alarm";
  m.body = "Halvorantis 2 Event report - motion event occurred at 2024/03/05 09:04:05.";
  return m;
}

class SmtpMailTransportTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so without aiosmtpd the test body does not run and the
  // time-outs below stay unset.
  void SetUp() override {
    if (testing::RunProgram({kPython, "-c", "import aiosmtpd"}).status != 0)
      GTEST_SKIP() << "python3-aiosmtpd is not installed";
    transport_.SetTimeouts(2s, 1s);
  }
  testing::TempDir dir_;
  CSmtpMailTransport transport_;
};

TEST_F(SmtpMailTransportTest, EachWayADeliveryEndsIsClassed) {
  struct Case {
    const char* mode;
    const char* to;
    MailSendResult result;
    // Serves the rows that stop at the expected result; the row that ends in "wrong" replaces it.
    const char* password = "s3cret-Pa55";
  };
  const Case cases[] = {
      {"plain", "anna@example.org", MailSendResult::kSent},
      {"plain", "refuse-me@example.org", MailSendResult::kPermanent},  // 550
      // A wrong password: the account is at fault, the mail waits for it to be mended.
      {"plain", "anna@example.org", MailSendResult::kTransient, "wrong"},
      {"drop-data", "anna@example.org", MailSendResult::kTransient},
      {"silent", "anna@example.org", MailSendResult::kTransient},
  };
  // Folder, server and transport are made anew for each row, so a dropped or timed-out connection
  // cannot affect the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.to);
    testing::TempDir dir;
    Server server(c.mode, dir);
    ASSERT_TRUE(server.running());
    CSmtpMailTransport transport;
    transport.SetTimeouts(2s, 1s);
    const auto start = std::chrono::steady_clock::now();
    MailAccount account = Account(server);
    account.password = c.password;
    const MailSendOutcome outcome = transport.Send(account, Mail(c.to));
    EXPECT_EQ(outcome.result, c.result) << outcome.detail;
    // The bound leaves room above the 2 s and 1 s time-outs, so the silent server must be given up
    // on by them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(outcome.detail.find("s3cret-Pa55"), std::string::npos);
    transport.Disconnect();
  }
  // Nothing reaches a server for a mail that cannot be written.
  OutgoingMail bad = Mail("anna@example.org");
  // The bracket would close the address, and the line break would put RSET on a command line of
  // its own.
  bad.from = "cam@example.org>\r\nRSET";
  // The verdict has to come from the mail itself: it is kPermanent, while the connection troubles
  // above are classed kTransient.
  EXPECT_EQ(transport_.Send({"127.0.0.1:1", "", "", {}}, bad).result, MailSendResult::kPermanent);
}

class Camera : public IAlarmPictureSource {
 public:
  // The picture's time is at least one second after the one asked for, and never before the floor:
  // 0 gives 1700000000, and 1700000000 gives 1700000001.
  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds) override {
    return testing::GreyPicture(320, 240, 200, std::max<uint32_t>(after_second + 1, 1700000000));
  }
};

TEST_F(SmtpMailTransportTest, AnEventMailWithPicturesArrivesWhole) {
  Server server("plain", dir_);
  ASSERT_TRUE(server.running());
  // The queue gets a raw pointer to the camera and a lambda that holds the settings by reference,
  // so both are declared before the queue and outlive it.
  Camera camera;
  CEmailSettings settings;
  settings.m_sFrom = "cam@example.org";
  settings.m_sTo = "anna@example.org, bob@example.net";
  // The count says 1 while the text names two addresses; the checks below expect both to get the
  // mail.
  settings.m_nToCount = 1;
  settings.m_sSubject = "Default";
  settings.m_nPicNum = 2;
  settings.m_nSize = 2;  // 160 x 120
  MailQueuePorts ports;
  ports.transport = std::make_unique<CSmtpMailTransport>();
  ports.pictures = &camera;
  ports.event_settings = [&] { return settings; };
  MailQueueOptions options;
  options.picture_pause = 1ms;
  testing::TempDir data;
  CMailQueue queue(std::move(ports), options);
  queue.SetFolder(data.path());
  queue.SetServer(server.Address(), "alarm@example.org", "s3cret-Pa55");
  queue.PostEventMail();
  // The mail may still be under way when PostEventMail returns, so the server's file is polled
  // for, 10 s at most. If it never comes, the parser's open() fails and the status check reports
  // it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (testing::ReadFileBytes(dir_ / "mail-1.eml").empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  // The server's copy can appear before the queue has dealt with the server's answer, so the queue
  // is stopped before its folder is looked at.
  queue.Stop();

  // Python's mail parser: the subject, the recipients, the text and two 160 x 120 JPEGs.
  const char* check = R"(
import email, email.policy, struct, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(m['Subject'])
print(m['To'])
for part in m.walk():
    if part.get_content_maintype() == 'multipart':
        continue
    data = part.get_payload(decode=True)
    if part.get_content_type() == 'image/jpeg':
        i = 2
        while data[i + 1] not in (0xC0, 0xC2):
            i += 2 + struct.unpack('>H', data[i + 2:i + 4])[0]
        h, w = struct.unpack('>HH', data[i + 5:i + 9])
        print(part.get_filename(), w, h)
    else:
        print(part.get_content_type(), data.decode().strip())
)";
  // The script finds each JPEG's size by stepping over its segments: from byte 2 it adds 2 plus
  // the big-endian segment length until it meets a C0 or C2 frame header. Height and width lie 5
  // bytes after that marker's start, height first.
  const auto parsed = testing::RunProgram({kPython, "-c", check, (dir_ / "mail-1.eml").string()});
  ASSERT_EQ(parsed.status, 0) << parsed.output;
  const std::string body = "Halvorantis 2 Event report - motion event occurred at ";
  // The subject is printed first, so position 0 means that the setting "Default" was replaced by
  // the event sentence. The time after it varies and is not compared.
  EXPECT_EQ(parsed.output.find(body), 0u) << parsed.output;
  // The settings hold bare addresses; the display names are the parts before the "@".
  EXPECT_NE(parsed.output.find("anna <anna@example.org>, bob <bob@example.net>"), std::string::npos)
      << parsed.output;
  EXPECT_NE(parsed.output.find("text/plain " + body), std::string::npos) << parsed.output;
  size_t pictures = 0;
  // The camera gives 320 x 240, so a match also shows that the picture was scaled down on its way.
  for (size_t at = parsed.output.find(".jpg 160 120"); at != std::string::npos;
       at = parsed.output.find(".jpg 160 120", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 2u) << parsed.output;
  const std::string envelope = testing::ReadFileBytes(dir_ / "mail-1.env");
  EXPECT_NE(envelope.find("bob@example.net"), std::string::npos) << envelope;
  // Delivered: nothing is left in the queue's folder.
  std::error_code ec;
  // With an error code, is_empty gives false for a folder it cannot read, so a missing folder
  // fails the check instead of throwing.
  EXPECT_TRUE(fs::is_empty(queue.QueueFolder(), ec));
}

}  // namespace
}  // namespace halv
