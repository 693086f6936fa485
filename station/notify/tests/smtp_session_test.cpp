// The SMTP session against a real server: aiosmtpd (smtp_server.py) on loopback, in the mode each
// case needs, with certificates made for the test by the openssl command. The server writes what
// it received into the test's folder; the cases read it from there.
#include "station/notify/smtp_session.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log_file.h"
#include "platform/base64_coder.h"
#include "platform/process.h"
#include "station/notify/mime_message.h"
#include "station/notify/tests/smtp_test_server.h"
#include "station/notify/tests/test_certificates.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TempDir;

constexpr const char* kPython = testing::kSystemPython;
constexpr const char* kUser = "alarm@example.org";
constexpr const char* kPassword = "s3cret-Pa55";
const std::filesystem::path kScript = testing::NotifyTestScript("smtp_server.py");

// The search goes on one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using Certificates = testing::TestCertificates;

// One aiosmtpd server in `mode`, ended with the case.
class SmtpServer : public testing::SmtpTestServer {
 public:
  // `cert` names the certificate of `certificates` the server shows (none: no TLS).
  SmtpServer(const std::string& mode, const TempDir& dir,
             const Certificates* certificates = nullptr, const std::string& cert = {})
      : SmtpTestServer(mode, dir.path(), certificates ? certificates->Path(cert + ".pem") : "",
                       certificates ? certificates->Path(cert + ".key") : "") {}
};

// A session that keeps what its hooks saw, to prove no password reaches them.
class RecordingSession : public CSmtpSession {
 public:
  std::string seen;  // every command text, reply and error the hooks got
  // Codes given to OnError; a time-out arrives as -1, which is no SMTP reply code.
  std::vector<int> errors;
  std::vector<int> command_errors;
  size_t progress_calls = 0;

 protected:
  // Returning 0 lets the mail go on after a refused recipient, as the first delivery below shows.
  int OnCommandError(int code, std::string_view reply) override {
    command_errors.push_back(code);
    seen += std::string(reply) + "\n";
    return 0;
  }
  int OnError(int code, std::string_view reply) override {
    errors.push_back(code);
    seen += std::string(reply) + "\n";
    return 0;
  }
  // A command text of 200 bytes or more is left out of the record, but its reply is still kept.
  void OnReply(std::string_view command, int code, std::string_view reply) override {
    if (command.size() < 200) seen += std::string(command);
    seen += std::to_string(code) + " " + std::string(reply) + "\n";
  }
  // Returning 1 lets the sending go on; the count shows into how many steps a text was cut.
  int OnSendProgress(std::string_view, size_t, size_t) override {
    ++progress_calls;
    return 1;
  }
};

class SmtpSessionTest : public ::testing::Test {
 protected:
  // When the skip is taken, SetUp returns before the log is opened; TearDown still runs and closes
  // it.
  void SetUp() override {
    if (testing::RunProgram({kPython, "-c", "import aiosmtpd"}).status != 0)
      GTEST_SKIP() << "python3-aiosmtpd is not installed";
    // The log belongs to the whole process, not to the session, so each case opens its own file
    // and TearDown closes it before the next case. It lies apart from dir_, where the server
    // writes.
    CLogFile::Open(log_dir_ / "Ostravane.Log");
    CLogFile::Enable(true);
    session_.SetAccount(kUser, kPassword);
    session_.SetReplyTimeout(2s);
    session_.SetConnectTimeout(2s);
  }
  void TearDown() override { CLogFile::Close(); }

  std::string Log() const { return ReadFileBytes(log_dir_ / "Ostravane.Log"); }

  // Neither the password nor any base64 form of it went anywhere it must not.
  void ExpectNoPasswordIn(std::string_view text, std::string_view where) const {
    CBase64Coder coder;
    // The AUTH PLAIN form: NUL, user, NUL, password. The NULs are added as a string and a char,
    // since a "\0" literal would be taken as empty and add nothing.
    const std::string plain = std::string(1, '\0') + kUser + '\0' + kPassword;
    // Three forms are looked for: the password as it is, its base64 as AUTH LOGIN sends it, and
    // the base64 of the whole AUTH PLAIN text. The last must be searched for separately, because
    // base64 of a longer text need not contain the base64 of its part.
    for (const std::string& secret :
         {std::string(kPassword), coder.Encode(std::string_view(kPassword)),
          std::string(coder.Encode(plain))})
      EXPECT_EQ(text.find(secret), std::string_view::npos) << where << " holds the password";
  }
  void ExpectNoPasswordLeaked() const {
    ExpectNoPasswordIn(session_.seen, "the hooks");
    ExpectNoPasswordIn(Log(), "the log");
  }

  TempDir dir_;
  TempDir log_dir_;
  // Declared after the folders, so the session is destroyed while they still exist.
  RecordingSession session_;
};

// The text is in the form that goes over the wire, with a leading dot already doubled: Send passes
// ".." on as it stands. It also ends without a line break, so that the session has to add one
// before the end marker.
const std::string kText =
    "From: \"Station\" <station@example.org>\r\nTo: <owner@example.org>\r\nSubject: Motion\r\n"
    "MIME-Version: 1.0\r\n\r\nMotion detected at 2026/12/18 05:00:00.\r\n..a line that began with a"
    " dot\r\nlast line without a break";

// The text a receiver keeps of a data text: lines that begin with ".." lose the first dot.
std::string AsDelivered(std::string text) {
  // The first line has no line break before it, so the search below would miss it.
  if (text.starts_with("..")) text.erase(0, 1);
  // The search resumes behind the dot that is kept, so each line loses one dot: "\r\n...x" becomes
  // "\r\n..x". Resuming at the match itself would find ".." again and take a second one.
  for (size_t at = text.find("\r\n.."); at != std::string::npos; at = text.find("\r\n..", at + 3))
    text.erase(at + 2, 1);
  return text;
}

// One connection carries a partly refused mail, a wholly refused one and a good one, in that
// order; the counts at the end depend on this order.
TEST_F(SmtpSessionTest, DeliversWithAuthLoginAndResetsAfterAFailedMail) {
  SmtpServer server("plain", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  EXPECT_FALSE(session_.secure());
  // aiosmtpd words its prompts "User Name" and "Password": answered all the same.
  EXPECT_EQ(server.Received("auth.log"), std::string("LOGIN ") + kUser + " " + kPassword + "\n");

  // A large text goes in pieces; one refused recipient of three does not stop the mail.
  std::string big = kText;
  // Adds 100 lines of 78 bytes, line break included: 7800 bytes on top of kText, again without a
  // final line break.
  for (int line = 0; line < 100; ++line)
    big += "\r\n" + std::string(76, static_cast<char>('a' + line % 26));
  // The result is 0 as long as some recipient is accepted; the refusal shows up in the command
  // hook alone, as 550.
  ASSERT_EQ(
      session_.Send(
          {"station@example.org", {"a@example.org", "refuse@example.org", "b@example.org"}}, big),
      0);
  EXPECT_GE(session_.progress_calls, 5u);
  EXPECT_EQ(session_.command_errors, std::vector<int>{550});
  // What arrives is the text as given (the server takes the doubled dot back to one), with the
  // line break the data's end needs after its last line.
  EXPECT_EQ(server.Received("mail-1.eml"), AsDelivered(big + "\r\n"));
  // The sender comes first, then the accepted recipients in order; the refused one is missing.
  EXPECT_EQ(server.Received("mail-1.env"), "station@example.org\na@example.org\nb@example.org\n");

  // Every recipient refused: the code comes back, and the next mail still goes (after RSET).
  EXPECT_EQ(session_.Send({"station@example.org", {"refuse@example.org"}}, kText), 550);
  // A text that ends with its line break arrives byte for byte.
  const std::string ended = kText + "\r\n";
  ASSERT_EQ(session_.Send({"station@example.org", {"c@example.org"}}, ended), 0);
  // The number 2 shows that the wholly refused mail left no file behind.
  EXPECT_EQ(server.Received("mail-2.env"), "station@example.org\nc@example.org\n");
  EXPECT_EQ(server.Received("mail-2.eml"), AsDelivered(ended));
  // Disconnects before lines.log is read, so that the QUIT is in it.
  session_.Disconnect();
  EXPECT_FALSE(session_.connected());

  const std::string lines = server.Received("lines.log");
  EXPECT_EQ(lines.find("EHLO "), 0u);
  EXPECT_NE(lines.find("MAIL FROM: <station@example.org>\r\n"), std::string::npos);
  EXPECT_NE(lines.find("RCPT TO: <b@example.org>\r\n"), std::string::npos);
  // Just the wholly refused mail leads to a RSET; the one with a single refused recipient ran to
  // its end and needs none.
  EXPECT_EQ(Count(lines, "RSET\r\n"), 1u);
  EXPECT_NE(lines.find("QUIT\r\n"), std::string::npos);
  // No TLS offered: the login in the clear is allowed and said once.
  EXPECT_EQ(Count(Log(), "in the clear"), 1u);
  // The hooks see stars in place of the login texts, which shows that the login did pass through
  // them and was masked.
  EXPECT_NE(session_.seen.find("***"), std::string::npos);
  ExpectNoPasswordLeaked();
}

TEST_F(SmtpSessionTest, LogsInWithAuthPlainWhenLoginIsNotOffered) {
  SmtpServer server("plain-only", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  // The server notes the mechanism first, so this shows which login was used as well as that it
  // succeeded.
  EXPECT_EQ(server.Received("auth.log"), std::string("PLAIN ") + kUser + " " + kPassword + "\n");
  EXPECT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, kText), 0);
  ExpectNoPasswordLeaked();
}

TEST_F(SmtpSessionTest, FallsBackToHeloAndTriesOneLoginAfter530) {
  SmtpServer server("helo-only", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  // A HELO greeting counts as greeted, although it lists no extensions and so offers no login.
  EXPECT_TRUE(session_.greeted());
  // No login after HELO; MAIL FROM is refused for want of one, one login is tried (the server
  // wants EHLO first), MAIL FROM once more, and the refusal comes back.
  EXPECT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, kText), 530);
  const std::string lines = server.Received("lines.log");
  // HELO has to begin the second line the server got, right after the first greeting. If both
  // searches failed, npos + 1 would wrap to 0 and still differ from npos.
  EXPECT_EQ(lines.find("HELO "), lines.find('\n') + 1);
  EXPECT_EQ(Count(lines, "AUTH LOGIN"), 1u);
  EXPECT_EQ(Count(lines, "MAIL FROM"), 2u);
  EXPECT_EQ(Count(lines, "RCPT TO"), 0u);
  // The one AUTH LOGIN was turned down before user or password were handed over.
  EXPECT_EQ(server.Received("auth.log"), "");
  ExpectNoPasswordLeaked();
}

TEST_F(SmtpSessionTest, RefusesUnsafeMailsWithoutSendingThem) {
  SmtpServer server("plain", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  // Taken after the login, so any command sent for a refused mail would make the file differ later
  // on.
  const std::string before = server.Received("lines.log");
  struct Case {
    const char* name;
    SmtpEnvelope envelope;
    std::string text;
  };
  // The envelope rows would break out of the angle brackets of MAIL FROM or RCPT TO. In the text
  // rows a line of one dot would end the data early, and the server would read what follows, RSET
  // or QUIT, as commands.
  const std::vector<Case> cases = {
      {"no sender", {"", {"a@example.org"}}, kText},
      {"no recipient", {"s@example.org", {}}, kText},
      {"line break in the sender",
       {"s@example.org>\r\nRCPT TO: <x@evil.org", {"a@example.org"}},
       kText},
      {"bracket in a recipient", {"s@example.org", {"a@example.org> NOTIFY=NEVER"}}, kText},
      {"a line of one dot",
       {"s@example.org", {"a@example.org"}},
       "Subject: x\r\n\r\nhi\r\n.\r\nRSET\r\n"},
      {"a first line of one dot", {"s@example.org", {"a@example.org"}}, ".\nQUIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 stands for a mail that got no verdict from the server, as against reply codes such as
    // 550.
    EXPECT_EQ(session_.Send(c.envelope, c.text), -1);
  }
  EXPECT_EQ(server.Received("lines.log"), before);
  // The refusals leave the connection usable, with no new Connect.
  EXPECT_EQ(session_.Send({"s@example.org", {"a@example.org"}}, kText), 0);
}

CMimePart TextPart(std::string text) {
  CMimePart part;
  part.content = std::move(text);
  return part;
}

TEST_F(SmtpSessionTest, SendsABuiltMessageToItsRecipientCcAndBcc) {
  SmtpServer server("plain", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);

  CMimeMessage bcc_only;
  ASSERT_TRUE(bcc_only.SetFrom({"station@example.org", "Station"}));
  ASSERT_TRUE(bcc_only.AddBcc({"hidden@example.org", ""}));
  ASSERT_TRUE(bcc_only.AddPart(TextPart("Motion detected.")));
  // A Bcc alone is not enough: without a recipient the message is turned down before MAIL FROM is
  // sent.
  EXPECT_EQ(session_.Send(bcc_only), -1);
  EXPECT_EQ(server.Received("lines.log").find("MAIL FROM"), std::string::npos);

  CMimeMessage message;
  ASSERT_TRUE(message.SetFrom({"station@example.org", "Station"}));
  ASSERT_TRUE(message.SetRecipient({"owner@example.org", "owner"}));
  ASSERT_TRUE(message.AddCc({"guard@example.org", ""}));
  ASSERT_TRUE(message.AddBcc({"hidden@example.org", ""}));
  ASSERT_TRUE(message.SetSubject("Motion"));
  // The dot line would be refused in a ready-made text; in a built message it must be doubled on
  // the way out, and it arrives as one dot again.
  ASSERT_TRUE(message.AddPart(TextPart("Motion detected.\r\n.\r\nA line of one dot above.")));
  ASSERT_EQ(session_.Send(message), 0);
  // The envelope holds the recipient, then Cc, then Bcc.
  EXPECT_EQ(server.Received("mail-1.env"),
            "station@example.org\nowner@example.org\nguard@example.org\nhidden@example.org\n");
  const std::string mail = server.Received("mail-1.eml");
  EXPECT_NE(mail.find("Subject: Motion\r\n"), std::string::npos);
  EXPECT_NE(mail.find("\r\n.\r\nA line of one dot above."), std::string::npos);
}

// One way to reach a TLS server: its mode and certificate, the session's settings and the outcome
// expected.
struct TlsCase {
  const char* name;
  const char* mode;
  const char* cert;
  // The name connected to, which the certificate has to match; it may be an address.
  const char* host;
  bool implicit_tls;
  bool accept_untrusted;
  bool test_ca;  // trust the test's CA (else the system's store)
  bool delivers;
  // Empty for the cases that deliver, where it is not looked at.
  const char* log;  // what the log says when the connection is refused
};

class SmtpSessionTlsTest : public SmtpSessionTest, public ::testing::WithParamInterface<TlsCase> {};

// Each case either delivers over TLS or ends in Connect, before any login command. There is no
// middle way in which the session goes on in the clear.
TEST_P(SmtpSessionTlsTest, TakesTlsOrSendsNoCredentials) {
  const TlsCase& c = GetParam();
  Certificates certificates;
  if (!certificates.Make(c.cert)) {
    // Only the expired certificate may be missing; for another one a failed Make is an error, not
    // a reason to skip.
    ASSERT_EQ(std::string_view(c.cert), "expired");
    GTEST_SKIP() << "Python's cryptography module is missing: no expired certificate";
  }
  SmtpServer server(c.mode, dir_, &certificates, c.cert);
  ASSERT_TRUE(server.running());
  session_.SetTls({.implicit_tls = c.implicit_tls, .accept_untrusted = c.accept_untrusted});
  // Without this the system's store decides, and it does not know the test's CA.
  if (c.test_ca) session_.SetCaFile(certificates.Path("ca.pem"));

  const int connected = session_.Connect(server.Address(c.host));
  if (c.delivers) {
    ASSERT_EQ(connected, 1) << Log();
    EXPECT_TRUE(session_.secure());
    EXPECT_EQ(server.Received("auth.log"), std::string("LOGIN ") + kUser + " " + kPassword + "\n");
    ASSERT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, kText), 0);
    EXPECT_FALSE(server.Received("mail-1.eml").empty());
    EXPECT_EQ(Log().find("in the clear"), std::string::npos);
  } else {
    EXPECT_EQ(connected, 0);
    EXPECT_FALSE(session_.connected());
    // Send does not connect by itself, so after a refused connection it gives -1 at once.
    EXPECT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, kText), -1);
    EXPECT_EQ(server.Received("auth.log"), "");
    // Looks for the bare command word, so even a login that was begun and broken off would show.
    EXPECT_EQ(server.Received("lines.log").find("AUTH"), std::string::npos);
    EXPECT_EQ(server.Received("mail-1.eml"), "");
    const std::string log = Log();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Checked in this branch alone, since a session that delivers has to give the server its
    // password.
    ExpectNoPasswordIn(server.Received("lines.log"), "the server's input");
  }
  ExpectNoPasswordLeaked();
}

// The four flags stand in the order implicit_tls, accept_untrusted, test_ca, delivers.
// OtherHostRefused, for example, trusts the CA and still fails, because the certificate is for
// another name than localhost. The certificate messages are in OpenSSL's wording and the cases
// depend on it; the 454 message tells of the server's own answer to STARTTLS.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpSessionTlsTest,
    ::testing::Values(
        TlsCase{"StartTlsVerified", "starttls", "localhost", "localhost", false, false, true, true,
                ""},
        TlsCase{"ImplicitTls", "implicit", "localhost", "localhost", true, false, true, true, ""},
        TlsCase{"ImplicitTlsByAddress", "implicit", "localhost", "127.0.0.1", true, false, true,
                true, ""},
        TlsCase{"SelfSignedAcceptedKnowingly", "starttls", "self", "localhost", false, true, false,
                true, ""},
        TlsCase{"OtherHostRefused", "starttls", "other", "localhost", false, false, true, false,
                "hostname mismatch"},
        TlsCase{"SelfSignedRefused", "starttls", "self", "localhost", false, false, true, false,
                "self-signed certificate"},
        TlsCase{"UnknownCaRefusedBySystemStore", "implicit", "localhost", "localhost", true, false,
                false, false, "unable to get local issuer certificate"},
        TlsCase{"ExpiredRefused", "implicit", "expired", "localhost", true, false, true, false,
                "certificate has expired"},
        TlsCase{"StartTlsFailedNoCredentials", "starttls-fail", "localhost", "localhost", false,
                false, true, false, "offers STARTTLS but answered it with 454"}),
    [](const ::testing::TestParamInfo<TlsCase>& param_info) {
      // The name becomes part of the test's name, so it must be unique and made of letters and
      // digits.
      return std::string(param_info.param.name);
    });

TEST_F(SmtpSessionTest, DroppedConnectionMidDataGivesMinusOne) {
  SmtpServer server("drop-data", dir_);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  // At 200,000 bytes the data goes out in many pieces, so the server can drop the connection while
  // they are being sent.
  const std::string big = kText + "\r\n" + std::string(200'000, 'y');
  EXPECT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, big), -1);
  // The drop clears both the connection and the greeting; the session does not reconnect, so the
  // next Send fails until Connect is called.
  EXPECT_FALSE(session_.connected());
  EXPECT_FALSE(session_.greeted());
  EXPECT_EQ(session_.Send({"station@example.org", {"a@example.org"}}, kText), -1);
  session_.Disconnect();  // nothing left to say QUIT over
  EXPECT_EQ(server.Received("lines.log").find("QUIT"), std::string::npos);
}

TEST_F(SmtpSessionTest, SilentServerEndsByTheReplyTimeOut) {
  SmtpServer server("silent", dir_);
  ASSERT_TRUE(server.running());
  // Replaces the 2 s of SetUp, and has to come before Connect, whose first wait is for the
  // server's greeting.
  session_.SetReplyTimeout(1s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session_.Connect(server.Address()), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the session really waited, with 100 ms of slack for the clocks; the
  // upper one shows that it did not wait the time-out over and over.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(session_.errors, std::vector<int>{-1});
  EXPECT_NE(Log().find("did not answer in time"), std::string::npos);
}

TEST_F(SmtpSessionTest, CancelFromAnotherThreadEndsAHungWait) {
  SmtpServer server("silent", dir_);
  ASSERT_TRUE(server.running());
  // Far longer than the 1 s allowed below, so a prompt end can only be the work of the cancel.
  session_.SetReplyTimeout(30s);
  std::chrono::steady_clock::time_point cancelled;
  std::thread canceller([&] {
    // Gives Connect time to reach its wait, so that the cancel has to wake it.
    std::this_thread::sleep_for(300ms);
    cancelled = std::chrono::steady_clock::now();
    session_.Cancel();
  });
  const int result = session_.Connect(server.Address());
  const auto ended = std::chrono::steady_clock::now();
  // The join also makes it right to read `cancelled`, which the other thread writes.
  canceller.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(ended - cancelled, 1s);
  // It stays cancelled: the next connection ends at once, until the cancel is cleared.
  EXPECT_EQ(session_.Connect(server.Address()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
}

// A resolver that hangs while the session looks up the name it greets with: a cancel ends the
// wait at once, and without one the session greets with the plain host name after its time-out.
class HangingNameLookup {
 public:
  HangingNameLookup() = default;
  HangingNameLookup(const HangingNameLookup&) = delete;
  HangingNameLookup& operator=(const HangingNameLookup&) = delete;
  // Lets a lookup still hanging go, and waits (bounded) until its thread has returned.
  ~HangingNameLookup() {
    Release();
    // Waits 5 s at most, 1000 turns of 5 ms.
    for (int i = 0; i < 1000 && state_->running.load() > 0; ++i) std::this_thread::sleep_for(5ms);
  }
  CSmtpSession::NameLookup Lookup() const {
    // The lambda holds its own share of the state, so a lookup that outlives this object, or a
    // session that still keeps the lambda, does not touch freed memory.
    return [state = state_] {
      // Counted as running before it counts as entered, so whoever sees it entered can rely on the
      // destructor waiting for it.
      ++state->running;
      ++state->entered;
      std::unique_lock lock(state->mutex);
      // Ends at once if the release came first, and after 20 s in any case, so a forgotten release
      // cannot hang the thread for good. The predicate guards against spurious wake-ups.
      state->wake.wait_for(lock, 20s, [&] { return state->released; });
      --state->running;
      return std::string("full.name.example");
    };
  }
  int entered() const { return state_->entered.load(); }
  // Waits up to 5 s and tells whether a lookup has begun, so a cancel can be timed to fall inside
  // it.
  bool WaitEntered() const {
    for (int i = 0; i < 1000 && state_->entered.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    return state_->entered.load() > 0;
  }
  // The flag is set under the mutex, so a waiter cannot miss it between its check and its sleep.
  // It stays set: later lookups answer at once.
  void Release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    std::atomic<int> entered{0};
    std::atomic<int> running{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(SmtpSessionTest, CancelEndsAHangingNameLookup) {
  SmtpServer server("plain", dir_);
  ASSERT_TRUE(server.running());
  HangingNameLookup resolver;
  session_.SetEhloNameLookup(resolver.Lookup());
  session_.SetReplyTimeout(30s);
  // Starts at 1, the value of success, so the 0 checked below must come from Connect.
  int result = 1;
  std::thread connecting([&] { result = session_.Connect(server.Address()); });
  ASSERT_TRUE(resolver.WaitEntered());
  const auto cancelled = std::chrono::steady_clock::now();
  session_.Cancel();
  // Connect writes `result` on the other thread; it may be read only after this join.
  connecting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1s);
  EXPECT_EQ(result, 0);
  // The name is needed for the greeting, so a cancel during the lookup ends the session before
  // EHLO is sent.
  EXPECT_EQ(server.Received("lines.log").find("EHLO"), std::string::npos);
}

TEST_F(SmtpSessionTest, UnansweredNameLookupGreetsWithTheHostName) {
  SmtpServer server("plain", dir_);
  ASSERT_TRUE(server.running());
  HangingNameLookup resolver;
  session_.SetEhloNameLookup(resolver.Lookup());
  // The lookup hangs for up to 20 s, so a Connect that succeeds has to give up on it and use the
  // plain host name.
  session_.SetReplyTimeout(1s);
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  EXPECT_NE(server.Received("lines.log").find("EHLO " + HostNameForEhlo()), std::string::npos);
  // A retry waits for the lookup still hanging instead of starting another.
  session_.Disconnect();
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  // Two connections, one lookup: the second Connect took up the pending one.
  EXPECT_EQ(resolver.entered(), 1);
  // An answering lookup's name is the one given, and kept: no lookup after it.
  session_.Disconnect();
  // Lets the first lookup finish at last; its late answer serves the next connection.
  resolver.Release();
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  EXPECT_NE(server.Received("lines.log").find("EHLO full.name.example"), std::string::npos);
  session_.Disconnect();
  ASSERT_EQ(session_.Connect(server.Address()), 1);
  EXPECT_EQ(resolver.entered(), 1);
}

TEST(SmtpText, ParsesTheServerSetting) {
  struct Case {
    const char* text;
    std::optional<SmtpServerAddress> expected;
  };
  // The second argument of ParseSmtpServer, 25, is the port where the text names none. Ports run
  // from 1 to 65535 with nothing after the digits. Brackets are for IPv6 addresses alone, so
  // "[host]:25" fails. A bare "::1" is an address as a whole, while "a:b:c" has as many colons but
  // is neither an address nor a host with a port.
  const std::vector<Case> cases = {
      {"mail.example.org", SmtpServerAddress{"mail.example.org", 25}},
      {"mail.example.org:587", SmtpServerAddress{"mail.example.org", 587}},
      {"192.0.2.7:2525", SmtpServerAddress{"192.0.2.7", 2525}},
      {"[2001:db8::1]:465", SmtpServerAddress{"2001:db8::1", 465}},
      {"[::1]", SmtpServerAddress{"::1", 25}},
      {"::1", SmtpServerAddress{"::1", 25}},
      {"", std::nullopt},
      {":25", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:25x", std::nullopt},
      {"host:", std::nullopt},
      {"[host]:25", std::nullopt},
      {"[::1]x", std::nullopt},
      {"bad host", std::nullopt},
      {"host\r\nQUIT", std::nullopt},
      {"a:b:c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseSmtpServer(c.text, 25);
    // Asserted first, so that the fields are compared only where both sides hold a value.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->host, c.expected->host);
      EXPECT_EQ(parsed->port, c.expected->port);
    }
  }
  EXPECT_EQ(ParseSmtpServer("smtp.example.org", 465)->port, 465);
}

TEST(SmtpText, ReadsWhatEhloOffers) {
  SmtpReplyReader reader;
  // Keywords count in any case, "AUTH=LOGIN" is read like "AUTH LOGIN", and several AUTH lines add
  // up: LOGIN comes from one and PLAIN from the other.
  reader.Feed("250-mail.test\r\n250-starttls\r\n250-AUTH=LOGIN\r\n250 AUTH PLAIN CRAM-MD5\r\n");
  const SmtpExtensions offered = ParseEhloExtensions(reader.Take());
  EXPECT_TRUE(offered.starttls);
  EXPECT_TRUE(offered.auth_listed);
  EXPECT_TRUE(offered.auth_login);
  EXPECT_TRUE(offered.auth_plain);

  // The server's own name on the first line is no keyword.
  reader.Feed("250-STARTTLS\r\n250 SIZE 1000\r\n");
  EXPECT_FALSE(ParseEhloExtensions(reader.Take()).starttls);
}

TEST(SmtpText, FindsTheEndMarkerInsideAText) {
  // The start and the end of the text bound a line just as line breaks do.
  EXPECT_TRUE(HasDataEndLine("."));
  EXPECT_TRUE(HasDataEndLine("a\r\n.\r\nb"));
  // A bare LF ends a line here too, since some servers accept it as one.
  EXPECT_TRUE(HasDataEndLine("a\n.\nb"));
  // A last line of one dot counts even without its line break, because the session adds one when
  // the text lacks it.
  EXPECT_TRUE(HasDataEndLine("a\r\n."));
  // Two dots are the doubled form of one and do not end the data.
  EXPECT_FALSE(HasDataEndLine("a\r\n..\r\nb"));
  EXPECT_FALSE(HasDataEndLine("a\r\n.b\r\n"));
  EXPECT_FALSE(HasDataEndLine(""));
}

}  // namespace
}  // namespace halv
