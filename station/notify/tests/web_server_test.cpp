// CWebServer against a fake library and a fake camera: the service switched on and off (once),
// a new port, a library that refuses, the picture writer (its size, its interval, its stop with
// the picture removed, its idle stop and its own end), the timer and the notice, and the order
// things go when the server is destroyed.
#include "station/notify/web_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "station/core/station_ids.h"
#include "station/notify/tests/test_pictures.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls for `done` for at most 5 s.
template <typename Pred>
bool WaitFor(Pred done) {
  const auto deadline = Clock::now() + 5s;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The size of a JPEG file as the decoder reads it; {0, 0} when it does not decode.
std::pair<int, int> JpegSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty()) return {0, 0};
  tjhandle handle = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  std::vector<unsigned char> pixels;
  int ok = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                               &colorspace);
  if (ok == 0) {
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    ok = tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), width, 0, height,
                       TJPF_RGB, 0);
  }
  tjDestroy(handle);
  return ok == 0 ? std::make_pair(width, height) : std::make_pair(0, 0);
}

// The library: every call in order, with the answers a test sets.
class FakeLibrary : public IWebLibrary {
 public:
  int WebServerStart(std::mutex* picture_lock) override {
    Record("Start");
    lock = picture_lock;
    running = start_result != 0;
    return start_result;
  }
  int WebServerIsRunning() override { return running ? 1 : 0; }
  void WebServerStop() override {
    Record("Stop");
    running = false;
  }
  int WebServerSetAccessPassword(std::string_view password) override {
    Record("Password " + std::string(password));
    return 1;
  }
  int WebServerEnableService(int enable, const fs::path& folder, std::string_view index_page,
                             int port, int) override {
    if (enable == 0) {
      Record("Disable");
      if (on_disable) on_disable();
      return 1;
    }
    Record("Enable " + folder.filename().string() + " " + std::string(index_page) + " " +
           std::to_string(port));
    return enable_result;
  }
  int WebServerSetNotifyWindow(tandrel::PictureNotify n) override {
    Record("Notify");
    std::lock_guard guard(mutex_);
    notify = std::move(n);
    return 1;
  }
  int WebServerSetCallBackFunction(tandrel::RemoteCommandCallback c) override {
    Record("Callback");
    std::lock_guard guard(mutex_);
    callback = std::move(c);
    return 1;
  }
  int WebServerGetConnectionStatus(tandrel::StatisticsTag& statistics) override {
    statistics.clients = clients;
    return status_result;
  }

  std::vector<std::string> Calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard guard(mutex_);
    calls_.clear();
  }
  int Count(const std::string& call) {
    const auto all = Calls();
    return static_cast<int>(std::count(all.begin(), all.end(), call));
  }

  std::atomic<int> start_result{1};
  std::atomic<int> enable_result{1};
  std::atomic<int> status_result{1};
  std::atomic<uint32_t> clients{0};
  std::atomic<bool> running{false};
  std::mutex* lock = nullptr;
  tandrel::PictureNotify notify;
  tandrel::RemoteCommandCallback callback;
  std::function<void()> on_disable;

 private:
  void Record(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The camera: a 640 x 480 picture of a new second on every call, or none (waiting the whole
// wait, as a camera that has stopped does).
class FakePictures : public IAlarmPictureSource {
 public:
  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds wait) override {
    ++calls;
    longest_wait = std::max<int64_t>(longest_wait, wait.count());
    if (!available) {
      std::this_thread::sleep_for(wait);
      return std::nullopt;
    }
    ++delivered;
    return testing::GreyPicture(640, 480, 0x80, after_second + 1);
  }
  std::atomic<bool> available{true};
  std::atomic<int> calls{0};
  std::atomic<int> delivered{0};
  std::atomic<int64_t> longest_wait{0};
};

class WebServerTest : public ::testing::Test {
 protected:
  WebServerTest() {
    server_ = std::make_unique<CWebServer>(library_, pictures_);
    server_->SetWindow(&window_);
    server_->Configure(dir_.path(), 8080, 320, 240);
  }
  fs::path Picture() const { return dir_ / "Web" / "Cam01.jpg"; }

  testing::TempDir dir_;
  testing_fakes::CallLog log_;
  testing_fakes::FakeClock clock_{0};
  testing_fakes::FakeWindowOf<IFrameWindow> window_{log_, clock_};
  FakeLibrary library_;
  FakePictures pictures_;
  std::unique_ptr<CWebServer> server_;
};

TEST_F(WebServerTest, StartTwiceKeepsOneServiceAndStopTwiceStopsOnce) {
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(server_->Start());
  const std::vector<std::string> started = {"Start", "Password ", "Notify", "Callback",
                                            "Enable Web Index.html 8080"};
  EXPECT_EQ(library_.Calls(), started);
  EXPECT_EQ(library_.lock != nullptr, true);
  EXPECT_TRUE(server_->IsServiceEnabled());
  // The web folder is made, private.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Web").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  library_.Clear();
  server_->Stop();
  server_->Stop();
  EXPECT_EQ(library_.Calls(), std::vector<std::string>{"Disable"});
  EXPECT_FALSE(server_->IsServiceEnabled());
  // The library keeps running: a new start only switches the service on again.
  library_.Clear();
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(library_.Count("Start"), 0);
  EXPECT_EQ(library_.Count("Enable Web Index.html 8080"), 1);
}

TEST_F(WebServerTest, ANewPortRestartsAServiceThatIsOnAndIsOnlyKeptWhileOff) {
  server_->Configure({}, 8081, 0, 0);
  EXPECT_TRUE(library_.Calls().empty());
  EXPECT_EQ(server_->Port(), 8081);
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(library_.Count("Enable Web Index.html 8081"), 1);
  library_.Clear();
  server_->Configure({}, 8082, 0, 0);
  const std::vector<std::string> moved = {"Disable", "Password ", "Notify", "Callback",
                                          "Enable Web Index.html 8082"};
  EXPECT_EQ(library_.Calls(), moved);
  EXPECT_TRUE(server_->IsServiceEnabled());
  // Nothing given: nothing happens.
  library_.Clear();
  server_->Configure({}, 0, 0, 0);
  EXPECT_TRUE(library_.Calls().empty());
  // A port that cannot be had: the service stays off.
  library_.enable_result = 0;
  server_->Configure({}, 80, 0, 0);
  EXPECT_FALSE(server_->IsServiceEnabled());
}

TEST_F(WebServerTest, ALibraryThatRefusesLeavesTheServiceOff) {
  library_.start_result = 0;
  EXPECT_FALSE(server_->Start());
  EXPECT_EQ(library_.Calls(), std::vector<std::string>{"Start"});
  EXPECT_FALSE(server_->IsServiceEnabled());
  library_.start_result = 1;
  library_.enable_result = 0;
  EXPECT_FALSE(server_->Start());
  EXPECT_FALSE(server_->IsServiceEnabled());
  library_.enable_result = 1;
  EXPECT_TRUE(server_->Start());
}

TEST_F(WebServerTest, APasswordGivenWhileOnCountsAtOnce) {
  server_->SetPassword("first");
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(library_.Count("Password first"), 1);
  server_->SetPassword("second");
  EXPECT_EQ(library_.Count("Password second"), 1);
}

TEST_F(WebServerTest, TheNoticeIsPostedToTheWindowAndTheCallbackHandedOn) {
  int commands = 0;
  server_->SetCallback([&commands](std::string_view, std::string_view, std::span<char>) {
    ++commands;
    return 1;
  });
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(library_.notify);
  std::thread([this] { library_.notify(); }).join();
  EXPECT_TRUE(window_.HasPosted(ostravane::WM_WEBSERVER_NOTIFY));
  char result[64];
  ASSERT_TRUE(library_.callback);
  EXPECT_EQ(library_.callback("Ask_LogIn_State", "pw", result), 1);
  EXPECT_EQ(commands, 1);
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, TheWriterKeepsThePictureFreshAndItsStopRemovesIt) {
  ASSERT_TRUE(server_->Start());
  // A stale picture of an earlier run was removed at start.
  server_->StartSnapshots();
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  EXPECT_TRUE(window_.HasTimer(ostravane::ID_TIMER_WEB_IDLE));
  EXPECT_EQ(window_.TimerDueMs(ostravane::ID_TIMER_WEB_IDLE), 30000);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Picture()); }));
  EXPECT_EQ(JpegSize(Picture()), std::make_pair(320, 240));
  // Once a second, not more.
  const int first = pictures_.delivered;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pictures_.delivered.load(), first);
  ASSERT_TRUE(WaitFor([&] { return pictures_.delivered > first; }));
  EXPECT_LE(pictures_.longest_wait.load(), 100);
  // Only the picture is left in the folder, no temporary file.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "Web")) ++entries;
  EXPECT_EQ(entries, 1);

  // The stop cuts the interval short and takes the picture away.
  const auto before = Clock::now();
  server_->StopSnapshots();
  const auto took = Clock::now() - before;
  EXPECT_LT(took, 1s);
  EXPECT_FALSE(server_->IsPictureWriterRunning());
  EXPECT_FALSE(fs::exists(Picture()));
  std::cout << "StopSnapshots during the interval took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, AStopWhileTheCameraKeepsItWaitingIsQuick) {
  ASSERT_TRUE(server_->Start());
  pictures_.available = false;
  int64_t longest = 0;
  for (int i = 0; i < 5; ++i) {
    server_->StartSnapshots();
    ASSERT_TRUE(WaitFor([&] { return pictures_.calls > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 30 * i));
    const auto before = Clock::now();
    server_->StopSnapshots();
    longest = std::max<int64_t>(
        longest,
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count());
    pictures_.calls = 0;
  }
  EXPECT_LT(longest, 1000);
  std::cout << "longest StopSnapshots while the camera waits: " << longest << " ms\n";
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, TheCameraSizeIsUsedWhenAskedFor) {
  server_->Configure({}, 0, -1, -1);
  ASSERT_TRUE(server_->Start());
  server_->StartSnapshots();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Picture()); }));
  EXPECT_EQ(JpegSize(Picture()), std::make_pair(640, 480));
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, TheIdleCheckStopsTheWriterOnlyWithoutClients) {
  ASSERT_TRUE(server_->Start());
  server_->StartSnapshots();
  library_.clients = 1;
  server_->CheckIdle();
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  library_.status_result = 0;  // the library cannot say: stop
  server_->CheckIdle();
  EXPECT_FALSE(server_->IsPictureWriterRunning());
  library_.status_result = 1;
  server_->StartSnapshots();
  library_.clients = 0;
  server_->CheckIdle();
  EXPECT_FALSE(server_->IsPictureWriterRunning());
  EXPECT_FALSE(fs::exists(Picture()));
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, AWriterWithoutPicturesEndsByItselfAndStartsAgain) {
  ASSERT_TRUE(server_->Start());
  pictures_.available = false;
  server_->StartSnapshots();
  // No picture within the frame wait (2 s): the writer ends by itself.
  ASSERT_TRUE(WaitFor([&] { return !server_->IsPictureWriterRunning(); }));
  EXPECT_FALSE(fs::exists(Picture()));
  pictures_.available = true;
  server_->StartSnapshots();
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Picture()); }));
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, AStopOfTheServiceStopsTheWriter) {
  ASSERT_TRUE(server_->Start());
  server_->StartSnapshots();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Picture()); }));
  server_->Stop();
  EXPECT_FALSE(server_->IsPictureWriterRunning());
  EXPECT_FALSE(fs::exists(Picture()));
}

// Threads: run this one under ThreadSanitizer.
TEST_F(WebServerTest, DestructionStopsTheWriterThenTheServiceThenTheLibrary) {
  ASSERT_TRUE(server_->Start());
  server_->StartSnapshots();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Picture()); }));
  bool writer_gone_at_disable = false;
  CWebServer* server = server_.get();
  library_.on_disable = [&] {
    writer_gone_at_disable = !server->IsPictureWriterRunning() && !fs::exists(Picture());
  };
  library_.Clear();
  server_.reset();
  EXPECT_TRUE(writer_gone_at_disable);
  EXPECT_EQ(library_.Calls(), (std::vector<std::string>{"Disable", "Stop"}));
}

TEST_F(WebServerTest, AStalePictureIsRemovedAtStart) {
  fs::create_directories(dir_ / "Web");
  std::ofstream(Picture()) << "old";
  ASSERT_TRUE(server_->Start());
  EXPECT_FALSE(fs::exists(Picture()));
}

}  // namespace
}  // namespace halv
