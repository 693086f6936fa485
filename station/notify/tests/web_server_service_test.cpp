// CWebServer with the real web service, on the service's clock seam: the first picture request
// after an idle spell gets a fresh picture, the writer stops within one idle-timer period plus
// the activity window after the last client, and the next request starts it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "station/core/station_ids.h"
#include "station/notify/tests/test_pictures.h"
#include "station/notify/web_server.h"
#include "tandrel/tests/http_client.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tandrel::testing::Get;

// A camera of 320 x 240 that has a new second, in another grey, on every call.
class MovingCamera : public IAlarmPictureSource {
 public:
  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds) override {
    return testing::GreyPicture(320, 240, static_cast<uint8_t>(++taken_ * 16), after_second + 1);
  }

 private:
  std::atomic<int> taken_{0};
};

class WebServerWithServiceTest : public ::testing::Test {
 protected:
  WebServerWithServiceTest() {
    tandrel::ServiceOptions options;
    options.now = [this] { return base_ + offset_.load(); };
    options.picture_wait = 3s;
    service_.emplace(options);
    library_.emplace(*service_);
    server_.emplace(*library_, camera_);
    server_->SetWindow(&window_);
    server_->Configure(dir_.path(), tandrel::testing::FreePort(), 320, 240);
    server_->Start();
  }
  ~WebServerWithServiceTest() override {
    server_.reset();
    library_.reset();
    service_.reset();
  }

  // What the frame does on the library's notice: start the writer when it does not run.
  void HandleNotices() {
    for (const auto& posted : window_.TakePosted()) {
      if (posted.msg == ostravane::WM_WEBSERVER_NOTIFY && !server_->IsPictureWriterRunning()) {
        server_->StartSnapshots();
      }
    }
  }
  // A picture request answered while the test thread plays the frame's part.
  tandrel::testing::HttpAnswer FetchPicture() {
    auto answer = std::async(std::launch::async,
                             [port = server_->Port()] { return Get(port, "/Cam01.jpg"); });
    while (answer.wait_for(5ms) != std::future_status::ready) HandleNotices();
    return answer.get();
  }
  void Advance(std::chrono::milliseconds by) { offset_ = offset_.load() + by; }

  testing::TempDir dir_;
  testing_fakes::CallLog log_;
  testing_fakes::FakeClock clock_{0};
  testing_fakes::FakeWindowOf<IFrameWindow> window_{log_, clock_};
  MovingCamera camera_;
  const tandrel::ServiceOptions::Clock::time_point base_ = tandrel::ServiceOptions::Clock::now();
  std::atomic<std::chrono::milliseconds> offset_{0ms};
  std::optional<tandrel::CWebService> service_;
  std::optional<TandrelLibrary> library_;
  std::optional<CWebServer> server_;
};

TEST_F(WebServerWithServiceTest, TheWriterFollowsTheClients) {
  const fs::path picture = dir_ / "Web" / "Cam01.jpg";
  ASSERT_TRUE(server_->IsServiceEnabled());
  ASSERT_FALSE(fs::exists(picture));

  // Idle: the first request waits for the writer it started and gets its picture.
  const auto first = FetchPicture();
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(first.body.starts_with("\xFF\xD8"));
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  const std::string timer = "SetTimer " + std::to_string(ostravane::ID_TIMER_WEB_IDLE) + " " +
                            std::to_string(CWebServer::kIdleTimerMs);
  EXPECT_NE(std::find(log_.begin(), log_.end(), timer), log_.end());

  // The client is counted for the activity window after its last request...
  Advance(29s);
  server_->CheckIdle();
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  // ...and at the first idle-timer tick after it the writer goes, with its picture.
  Advance(2s);
  server_->CheckIdle();
  EXPECT_FALSE(server_->IsPictureWriterRunning());
  EXPECT_FALSE(fs::exists(picture));

  // A new client starts it again, and is not given a picture of the last run.
  const auto again = FetchPicture();
  ASSERT_EQ(again.status, 200);
  EXPECT_TRUE(server_->IsPictureWriterRunning());
  EXPECT_TRUE(again.body != first.body);
}

}  // namespace
}  // namespace halv
