// The mail queue with a fake transport and a fake camera: order, bound, retries, refusals, the
// files it keeps across a restart, and a Stop that never waits on a mail server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "common/dib.h"
#include "station/notify/mail_queue.h"
#include "station/notify/tests/test_pictures.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls for `done` for at most 5 s.
template <typename Pred>
bool WaitFor(Pred done) {
  // The condition is tested before the clock is read, so one that already holds returns without a
  // sleep. The predicate runs on the test's thread while the queue's threads work, so whatever it
  // reads has to be locked or atomic.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// What one successful Send saw. The two attachment vectors run parallel to mail.attachments and
// are filled during the send, because the tests expect the files themselves to be gone afterwards.
struct SentMail {
  OutgoingMail mail;
  MailAccount account;
  std::vector<uintmax_t> attachment_sizes;  // 0: the file was missing when sent
  std::vector<std::pair<int, int>> attachment_dims;
};

// The width and height of a baseline or progressive JPEG, from its SOF segment.
std::pair<int, int> JpegSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  // Starts behind the two-byte SOI marker. The bound keeps the furthest read, b[i + 8], inside the
  // data; a missing or very short file skips the loop and gives {0, 0}.
  for (size_t i = 2; i + 9 < b.size();) {
    if (b[i] != 0xFF) return {0, 0};
    const uint8_t marker = b[i + 1];
    // Big-endian, and it counts its own two bytes but not the marker's. Bytes 00 10 mean 16, so
    // the step below moves i by 18, from 2 to 20 for the first segment.
    const size_t length = static_cast<size_t>(b[i + 2] << 8 | b[i + 3]);
    // The height is stored before the width, at i + 5 and i + 7, but the pair is returned width
    // first. A width of 160 is stored as 00 A0.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {b[i + 7] << 8 | b[i + 8], b[i + 5] << 8 | b[i + 6]};
    i += 2 + length;
  }
  return {0, 0};
}

// Answers each Send with the next scripted outcome (sent once the script is empty); can hang
// in Send until cancelled.
class FakeTransport : public IMailTransport {
 public:
  // The transport itself is moved into the queue, so the test keeps this shared part to script and
  // inspect it, even after the queue is gone. The mutex guards all the other members.
  struct State {
    std::mutex mutex;
    std::condition_variable cancelled;
    std::deque<MailSendOutcome> script;
    std::vector<SentMail> delivered;
    int sends = 0;
    int disconnects = 0;
    bool hang = false;
    bool in_send = false;
    // A count rather than a flag: a hung Send waits for a change from the value it found on entry,
    // so an earlier Cancel does not release it and each later Send can hang again.
    int cancels = 0;
  };

  explicit FakeTransport(std::shared_ptr<State> state) : state_(std::move(state)) {}

  MailSendOutcome Send(const MailAccount& account, const OutgoingMail& mail) override {
    std::unique_lock lock(state_->mutex);
    ++state_->sends;
    if (state_->hang) {
      state_->in_send = true;
      const int cancels = state_->cancels;
      // The wait gives up the mutex, which lets Cancel in and lets a test read in_send meanwhile.
      // A hung Send takes nothing from the script and records no delivery.
      state_->cancelled.wait(lock, [&] { return state_->cancels != cancels; });
      state_->in_send = false;
      return {MailSendResult::kTransient, "cancelled"};
    }
    MailSendOutcome outcome{MailSendResult::kSent, "250 OK"};
    if (!state_->script.empty()) {
      outcome = state_->script.front();
      state_->script.pop_front();
    }
    if (outcome.result == MailSendResult::kSent) {
      // The files are measured here, while they should still exist. A missing one gets size 0 and
      // dimensions {0, 0} instead of ending the test, and the checks on sizes then catch it.
      SentMail sent{mail, account, {}, {}};
      for (const fs::path& path : mail.attachments) {
        std::error_code ec;
        sent.attachment_sizes.push_back(fs::exists(path, ec) ? fs::file_size(path, ec) : 0);
        sent.attachment_dims.push_back(JpegSize(path));
      }
      state_->delivered.push_back(std::move(sent));
    }
    return outcome;
  }
  void Disconnect() override {
    std::lock_guard lock(state_->mutex);
    ++state_->disconnects;
  }
  void Cancel() override {
    std::lock_guard lock(state_->mutex);
    ++state_->cancels;
    state_->cancelled.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

// Frames of 64 x 48, each of the capture second after the one asked for, from a fixed start;
// or none at all, after waiting as asked.
class FakeCamera : public IAlarmPictureSource {
 public:
  // Atomic because a test sets it while the camera is read from the queue's side without a lock.
  std::atomic<bool> dark{false};

  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds wait) override {
    if (dark) {
      // Nothing can cut this sleep short, so whoever joins the thread sleeping here waits for the
      // rest of it.
      std::this_thread::sleep_for(wait);
      return std::nullopt;
    }
    // Asked for 0 it gives second 1700000000, asked for 1700000000 it gives 1700000001. The camera
    // remembers no caller, so two mails that both begin at 0 get frames of the same seconds.
    return testing::GreyPicture(64, 48, 128, std::max(after_second + 1, kStart));
  }
  static constexpr uint32_t kStart = 1700000000;
};

// Keeps the texts and drops their types. The lock is needed because the queue may write from its
// own threads while a test polls Lines, which hands out a copy.
class FakeEventLog : public IEventLog {
 public:
  void Open(const fs::path&, const fs::path&) override {}
  void Write(EventLogType, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  void ShowDialog() override {}
  void SaveSettings(const fs::path&) override {}
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A complete request that Post accepts as it stands; tests change single fields from here. The
// size is an index: 0 keeps the frame's own 64 x 48, while 1, 2 and 3 give 320 x 240, 160 x 120
// and 80 x 60.
CMailRequest Request(const std::string& subject, int pictures = 0, int size = 0) {
  CMailRequest r;
  r.sender_name = "Halvorantis 2";
  r.from = "station@example.org";
  r.recipient_count = 1;
  r.recipient_name = "guard";
  r.recipient_address = "guard@example.org";
  r.subject = subject;
  r.body = "body of " + subject;
  r.picture_count = pictures;
  r.picture_size = size;
  return r;
}

std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  // With an error code a folder that does not exist yields an empty list instead of an exception,
  // so an "empty" check holds whether the folder was cleared or is absent. The order of the files
  // is unspecified.
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

// The queue's own threads alive in this process (they name themselves "mail-..."; a sanitizer's
// runtime may start threads of its own at any time, so all threads would not do).
size_t ThreadCount() {
  size_t n = 0;
  // Linux lists one entry per thread here. A thread that ends between the listing and the read
  // leaves the name empty and is not counted.
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name.rfind("mail-", 0) == 0 ? 1 : 0;
  }
  return n;
}

class MailQueueTest : public ::testing::Test {
 protected:
  // The ports point into the fixture, so a queue must be destroyed before it. The transport takes
  // whatever state transport_ holds now; replace that before the call, not after. No server is
  // set, so mails wait until the test calls SetServer.
  std::unique_ptr<CMailQueue> MakeQueue(MailQueueOptions options = Fast()) {
    MailQueuePorts ports;
    ports.transport = std::make_unique<FakeTransport>(transport_);
    ports.pictures = &camera_;
    ports.event_log = &event_log_;
    // Read at the time of the call, so settings a test changes after MakeQueue still count.
    ports.event_settings = [this] { return settings_; };
    ports.ip_change_settings = [this] { return settings_; };
    // A fixed clock for the texts of the mails: years count from 1900 and months from 0, so 124
    // and 2 stand for March 2024, and the whole is 2024/03/05 09:04:05.
    ports.local_time = [] {
      std::tm t{};
      t.tm_year = 124;
      t.tm_mon = 2;
      t.tm_mday = 5;
      t.tm_hour = 9;
      t.tm_min = 4;
      t.tm_sec = 5;
      return t;
    };
    auto queue = std::make_unique<CMailQueue>(std::move(ports), std::move(options));
    queue->SetFolder(data_.path());
    return queue;
  }
  static MailQueueOptions Fast() {
    MailQueueOptions o;
    // Shorter on purpose than the three failures in a row that one test scripts: the retries have
    // to go on after the last step.
    o.retry_steps = {10ms, 20ms};
    o.picture_pause = 1ms;
    o.picture_wait = 200ms;
    return o;
  }
  std::vector<SentMail> Delivered() {
    std::lock_guard lock(transport_->mutex);
    return transport_->delivered;
  }
  size_t DeliveredCount() { return Delivered().size(); }
  int Sends() {
    std::lock_guard lock(transport_->mutex);
    return transport_->sends;
  }
  // Replaces what is left of the script. Call it before the queue has both a server and a mail, or
  // the first send may already have taken the default success.
  void Script(std::vector<MailSendOutcome> outcomes) {
    std::lock_guard lock(transport_->mutex);
    transport_->script.assign(outcomes.begin(), outcomes.end());
  }
  fs::path MailFolder() const { return data_.path() / "mail"; }

  testing::TempDir data_;
  std::shared_ptr<FakeTransport::State> transport_ = std::make_shared<FakeTransport::State>();
  FakeCamera camera_;
  FakeEventLog event_log_;
  CEmailSettings settings_;
};

TEST_F(MailQueueTest, IncompleteOrUnsafeRequestsAreRefused) {
  struct Case {
    const char* what;
    // Each function damages one field of an otherwise good request, so a refusal can come from
    // that field alone.
    void (*spoil)(CMailRequest&);
  };
  const Case cases[] = {
      {"no recipient count", [](CMailRequest& r) { r.recipient_count = 0; }},
      {"no recipient", [](CMailRequest& r) { r.recipient_address.clear(); }},
      {"only separators", [](CMailRequest& r) { r.recipient_address = " ; , "; }},
      {"no from", [](CMailRequest& r) { r.from.clear(); }},
      {"line break in to", [](CMailRequest& r) { r.recipient_address = "a@b\r\nRCPT TO:<x@y>"; }},
      {"line break in from", [](CMailRequest& r) { r.from = "a@b\nX: y"; }},
  };
  auto queue = MakeQueue();
  // The server is set before the bad requests, so that one accepted by mistake would really be
  // sent and counted.
  queue->SetServer("mail.example.org", "user", "pw");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMailRequest r = Request("x");
    c.spoil(r);
    EXPECT_EQ(queue->Post(r), 0);
  }
  // A good one goes after them, alone.
  EXPECT_EQ(queue->Post(Request("good")), 1);
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 1; }));
  queue->Stop();
  EXPECT_EQ(Sends(), 1);
  EXPECT_EQ(Delivered()[0].mail.subject, "good");
}

TEST_F(MailQueueTest, TwelveQueuedGoNewestFirstAndAThirteenthPushesTheOldestOut) {
  auto queue = MakeQueue();
  // No server yet: the mails wait.
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(queue->Post(Request("mail " + std::to_string(i))), 1);
  // Without a server nothing leaves, so the count is exact: of 13 posted the first was pushed out,
  // which gives the one log line below. These mails have no pictures, hence one file each.
  EXPECT_EQ(queue->QueuedCount(), 12u);
  EXPECT_EQ(FilesUnder(queue->QueueFolder()).size(), 12u);
  const auto lines = event_log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("queue is full"), std::string::npos);

  queue->SetServer("mail.example.org", "user", "pw");
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 12; }));
  queue->Stop();
  const auto sent = Delivered();
  // For i = 0 this expects "mail 13", for i = 11 "mail 2". The order is certain because all twelve
  // were waiting before the server was set.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sent[i].mail.subject, "mail " + std::to_string(13 - i));
  EXPECT_EQ(sent[0].account.server, "mail.example.org");
  EXPECT_TRUE(FilesUnder(MailFolder()).empty());
}

TEST_F(MailQueueTest, ByteBoundDropsTheOldest) {
  MailQueueOptions options = Fast();
  options.max_bytes = 1000;  // two files of this body fit, three do not
  auto queue = MakeQueue(options);
  for (int i = 1; i <= 4; ++i) {
    CMailRequest r = Request("mail " + std::to_string(i));
    r.body.assign(300, 'b');
    EXPECT_EQ(queue->Post(r), 1);
  }
  // The third mail pushes out the first and the fourth pushes out the second. Post still returns 1
  // for the newcomers, and each loss is logged, hence the two lines expected at the end.
  EXPECT_EQ(queue->QueuedCount(), 2u);
  queue->SetServer("mail.example.org", "", "");
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 2; }));
  queue->Stop();
  EXPECT_EQ(Delivered()[0].mail.subject, "mail 4");
  EXPECT_EQ(Delivered()[1].mail.subject, "mail 3");
  EXPECT_EQ(event_log_.Lines().size(), 2u);
}

TEST_F(MailQueueTest, PassingFailuresAreRetriedAndTheMailArrivesOnce) {
  Script({{MailSendResult::kTransient, "421 busy"},
          {MailSendResult::kTransient, "timed out"},
          {MailSendResult::kTransient, "connection lost"}});
  auto queue = MakeQueue();
  queue->SetServer("mail.example.org", "user", "pw");
  ASSERT_EQ(queue->Post(Request("retried", 2)), 1);
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 1; }));
  queue->Stop();
  // Three scripted failures and then the default success.
  EXPECT_EQ(Sends(), 4);
  const SentMail sent = Delivered()[0];
  // The pictures were kept across the failed attempts.
  ASSERT_EQ(sent.attachment_sizes.size(), 2u);
  for (uintmax_t size : sent.attachment_sizes) EXPECT_GT(size, 0u);
  // The user heard once that mails wait, on the third failure in a row.
  const auto lines = event_log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("connection lost"), std::string::npos) << lines[0];
  EXPECT_TRUE(FilesUnder(MailFolder()).empty());
}

TEST_F(MailQueueTest, FailuresThatEndAMailReachTheEventLogAndTakeItsPictures) {
  struct Case {
    const char* what;
    std::vector<MailSendOutcome> script;
    int sends;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"refused for good", {{MailSendResult::kPermanent, "550 no such user"}}, 1, "550"},
      {"passing failures past the limit",
       {{MailSendResult::kTransient, "421 a"},
        {MailSendResult::kTransient, "421 b"},
        {MailSendResult::kTransient, "421 c"}},
       3,
       "3 failed attempts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state per case starts the counters at zero. It has to come before Script and
    // MakeQueue, which both use the current transport_.
    transport_ = std::make_shared<FakeTransport::State>();
    Script(c.script);
    MailQueueOptions options = Fast();
    // As many attempts as the second case has failures. A fourth attempt would find the script
    // empty, succeed, and show up as a delivery.
    options.max_attempts = 3;
    auto queue = MakeQueue(options);
    queue->SetServer("mail.example.org", "user", "pw");
    ASSERT_EQ(queue->Post(Request("doomed", 1)), 1);
    ASSERT_TRUE(WaitFor([&] { return event_log_.Lines().size() == 1; }));
    // Waited for separately, since the log line may appear a moment before the mail leaves the
    // queue.
    ASSERT_TRUE(WaitFor([&] { return queue->QueuedCount() == 0; }));
    queue->Stop();
    EXPECT_EQ(Sends(), c.sends);
    EXPECT_EQ(DeliveredCount(), 0u);
    const std::string line = event_log_.Lines()[0];
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    EXPECT_NE(line.find("guard@example.org"), std::string::npos) << line;
    EXPECT_TRUE(FilesUnder(MailFolder()).empty());
    // The log is shared by the cases, and each waits for exactly one line; a line left over would
    // satisfy the next case too early.
    event_log_.Clear();
  }
}

TEST_F(MailQueueTest, ANewQueueOnTheSameFolderSendsWhatTheOldOneKept) {
  {
    auto old_queue = MakeQueue();  // no server: nothing goes out
    ASSERT_EQ(old_queue->Post(Request("older", 2, 2)), 1);
    // A mail with pictures may join the queue some time after Post returns. Waiting for it makes
    // sure "older" really is the older one.
    ASSERT_TRUE(WaitFor([&] { return old_queue->QueuedCount() == 1; }));
    ASSERT_EQ(old_queue->Post(Request("newer")), 1);
    old_queue->Stop();
  }
  const fs::path queue_folder = MailFolder() / "queue";
  // Leftovers the new queue clears: a damaged request, pictures nobody owns, a temporary file.
  std::ofstream(queue_folder / "0000000000000099.mail") << "HALVMAIL 1\n3:abc";
  fs::create_directories(queue_folder / "0000000000000077");
  std::ofstream(queue_folder / "0000000000000077" / "20240101-000000.jpg") << "x";
  std::ofstream(queue_folder / "0000000000000001.mail.tmp.abcdef") << "x";

  auto queue = MakeQueue();
  // Just the two real mails: the damaged request among the leftovers is not counted.
  EXPECT_EQ(queue->QueuedCount(), 2u);
  queue->SetServer("mail.example.org", "user", "pw");
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 2; }));
  // Posted after the other two have gone, because as the newest mail it would otherwise be sent
  // ahead of them.
  ASSERT_EQ(queue->Post(Request("after restart")), 1);
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 3; }));
  queue->Stop();
  const auto sent = Delivered();
  EXPECT_EQ(sent[0].mail.subject, "newer");
  EXPECT_EQ(sent[1].mail.subject, "older");
  EXPECT_EQ(sent[2].mail.subject, "after restart");
  ASSERT_EQ(sent[1].attachment_dims.size(), 2u);
  // The size index 2 was given to the old queue, so these dimensions show that the pictures
  // survived the restart, scaled up from 64 x 48.
  for (const auto& dims : sent[1].attachment_dims) EXPECT_EQ(dims, std::make_pair(160, 120));
  EXPECT_TRUE(FilesUnder(MailFolder()).empty());
}

TEST_F(MailQueueTest, StopNeverWaitsOnAHungServerOrADarkCamera) {
  {
    std::lock_guard lock(transport_->mutex);
    transport_->hang = true;
  }
  camera_.dark = true;
  // Counted before the queue exists, so that the same number after Stop means all the threads it
  // started have ended.
  const size_t threads_before = ThreadCount();
  MailQueueOptions options = Fast();
  // Far above the 1 s allowed below, so a Stop that sat out the whole picture wait would fail the
  // test.
  options.picture_wait = 10s;
  auto queue = MakeQueue(options);
  queue->SetServer("mail.example.org", "user", "pw");
  ASSERT_EQ(queue->Post(Request("hangs")), 1);
  // Once this holds, the sender is inside Send and only a Cancel can bring it back.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(transport_->mutex);
    return transport_->in_send;
  }));
  // Posting while the sender is stuck in the server returns at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue->Post(Request("while hung")), 1);
  EXPECT_EQ(queue->Post(Request("with pictures", 3)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // the server holds it for 10 s
  // The sender and the picture thread of the last mail are there to be stopped.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() >= threads_before + 2; }));

  start = std::chrono::steady_clock::now();
  queue->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(ThreadCount(), threads_before);
  // Nothing was delivered: every mail stays on disk for the next run.
  std::set<std::string> kept;
  // The folder may hold pictures too, so only the requests are counted: the hung mail, the one
  // posted behind it, and the one whose pictures never came.
  for (const fs::path& file : FilesUnder(queue->QueueFolder()))
    if (file.extension() == ".mail") kept.insert(file.filename().string());
  EXPECT_EQ(kept.size(), 3u);
  queue.reset();
}

TEST_F(MailQueueTest, PicturesOfOverlappingMailsNeverShareAFile) {
  auto queue = MakeQueue();
  // The camera gives both mails frames of the same seconds, hence the same picture names.
  ASSERT_EQ(queue->Post(Request("first", 3, 0)), 1);
  ASSERT_EQ(queue->Post(Request("second", 3, 3)), 1);
  // Both mails wait with their pictures taken before the server is set, so the two sets of files
  // exist side by side and a shared name would do harm.
  ASSERT_TRUE(WaitFor([&] { return queue->QueuedCount() == 2; }));
  queue->SetServer("mail.example.org", "user", "pw");
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 2; }));
  queue->Stop();
  std::set<fs::path> paths;
  for (const SentMail& sent : Delivered()) {
    SCOPED_TRACE(sent.mail.subject);
    ASSERT_EQ(sent.mail.attachments.size(), 3u);
    // Looked up by subject, as the newest mail is delivered first. Different sizes reveal a
    // picture that the other mail has overwritten.
    const auto dims =
        sent.mail.subject == "first" ? std::make_pair(64, 48) : std::make_pair(80, 60);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_GT(sent.attachment_sizes[i], 0u);
      EXPECT_EQ(sent.attachment_dims[i], dims);
      paths.insert(sent.mail.attachments[i]);
    }
    // Named after capture seconds one apart.
    std::vector<std::string> names;
    for (const fs::path& p : sent.mail.attachments) names.push_back(p.filename().string());
    std::vector<std::string> expected;
    for (uint32_t s = FakeCamera::kStart; s < FakeCamera::kStart + 3; ++s) {
      const std::time_t t = s;
      std::tm local{};
      // The names are in local time, so the expected ones are built in the same zone. In UTC the
      // first would be 20231114-221320.jpg, 19 characters, which fits the buffer.
      localtime_r(&t, &local);
      char name[32];
      std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.jpg", &local);
      expected.emplace_back(name);
    }
    EXPECT_EQ(names, expected);
  }
  // Two mails with three pictures each: the file names repeat, so the six paths can differ only by
  // their folders.
  EXPECT_EQ(paths.size(), 6u);
  EXPECT_TRUE(FilesUnder(MailFolder()).empty());
}

TEST_F(MailQueueTest, NoPasswordInAnyFileOfTheMailFolder) {
  Script({{MailSendResult::kTransient, "421 a"}, {MailSendResult::kTransient, "421 b"}});
  MailQueueOptions options = Fast();
  // Long enough that a failed mail stays on disk while the test looks through the folder. The two
  // scripted failures cover one attempt for each mail.
  options.retry_steps = {10s};
  auto queue = MakeQueue(options);
  queue->SetServer("mail.example.org", "user", "Secret-Pw-42");
  ASSERT_EQ(queue->Post(Request("kept", 1)), 1);
  ASSERT_EQ(queue->Post(Request("kept too")), 1);
  ASSERT_TRUE(WaitFor([&] { return Sends() >= 1 && queue->QueuedCount() == 2; }));
  queue->Stop();
  const auto files = FilesUnder(MailFolder());
  // Two requests and one picture at least; without this check an empty folder would pass the
  // search.
  ASSERT_GE(files.size(), 3u);
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("Secret-Pw-42"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("U2VjcmV0LVB3LTQy"), std::string::npos) << file;  // its base64
  }
}

TEST_F(MailQueueTest, TheStationsTwoMailsComeFromTheirSettings) {
  settings_.m_sFrom = "cam@example.org";
  settings_.m_sTo = "anna@example.org; bob@example.net";
  // One is given although the line above names two people. The test expects two recipients, so
  // this count must not shorten the list.
  settings_.m_nToCount = 1;
  settings_.m_sSubject = "Default";
  settings_.m_nPicNum = 2;
  settings_.m_nSize = 1;
  auto queue = MakeQueue();
  queue->SetServer("mail.example.org", "user", "pw");
  queue->PostEventMail();
  // The first mail has to be gone before the second is posted, otherwise the order of delivery
  // would be open.
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 1; }));
  queue->PostIpChangeMail("10.0.0.1", "10.0.0.2");
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() == 2; }));
  queue->Stop();
  const auto sent = Delivered();
  // The subject is made from the event and the fixed clock; the "Default" from the settings does
  // not appear in it.
  EXPECT_EQ(sent[0].mail.subject,
            "Halvorantis 2 Event report - motion event occurred at 2024/03/05 09:04:05.");
  EXPECT_EQ(sent[0].mail.body, sent[0].mail.subject);
  EXPECT_EQ(sent[0].mail.from, "cam@example.org");
  EXPECT_EQ(sent[0].mail.sender_name, "Halvorantis 2");
  ASSERT_EQ(sent[0].mail.recipients.size(), 2u);
  EXPECT_EQ(sent[0].mail.recipients[1].address, "bob@example.net");
  EXPECT_EQ(sent[0].mail.recipients[1].name, "bob");
  ASSERT_EQ(sent[0].attachment_dims.size(), 2u);
  EXPECT_EQ(sent[0].attachment_dims[0], std::make_pair(320, 240));
  EXPECT_EQ(sent[1].mail.body,
            "Halvorantis 2 Event report - IP address change to 10.0.0.2 at 2024/03/05 09:04:05.");
  // The same settings ask for two pictures, yet the mail about the address change carries none.
  EXPECT_TRUE(sent[1].mail.attachments.empty());
}

}  // namespace
}  // namespace halv
