// The FTP upload against a real FTP server on loopback (pyftpdlib, started from ftp_server.py):
// the pictures that arrive, where they arrive, and an upload that fails or hangs.
#include "station/notify/ftp_uploader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/bitmap_info.h"
#include "common/snapshot.h"
#include "station/notify/tests/ftp_test_server.h"
#include "station/notify/tests/test_pictures.h"
#include "testing/decoded_image.h"
#include "testing/program_process.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace halv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "pw-Secret-4711";

using FtpServer = testing::FtpTestServer;

// A camera whose frames have the capture seconds kFirst, kFirst + 1, ... as they are asked for.
class FakePictures : public IAlarmPictureSource {
 public:
  static constexpr uint32_t kFirst = 1767225600;  // 2026-01-01 00:00:00 UTC

  std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                          std::chrono::milliseconds wait) override {
    if (after_second == 0) ++uploads_started;
    ++taken;
    const uint32_t second = after_second == 0 ? kFirst : after_second + 1;
    if (second >= kFirst + frames) {
      std::this_thread::sleep_for(wait);
      return std::nullopt;
    }
    return testing::GreyPicture(320, 240, static_cast<uint8_t>(second & 0xff), second);
  }

  std::atomic<uint32_t> frames{100};
  std::atomic<int> uploads_started{0};
  std::atomic<int> taken{0};
};

class LogLines {
 public:
  CFtpUploader::LogFunction Function() {
    return [this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string PictureName(uint32_t second) {
  return SnapshotName(static_cast<std::time_t>(second), ".jpg");
}

FtpUploadOptions FastOptions() {
  FtpUploadOptions options;
  options.picture_pause = 300ms;
  options.connect_timeout = 1000ms;
  options.response_timeout = 2s;
  options.low_speed_time = 2s;
  options.transfer_timeout = 3000ms;
  return options;
}

bool WaitUntilIdle(const CFtpUploader& uploader) {
  return testing::WaitFor([&] { return !uploader.IsUploading(); }, 10s);
}

class FtpUploaderTest : public ::testing::Test {
 protected:
  FtpUploaderTest() {
    fs::create_directories(root_ / "home/u/cam");
    fs::create_directories(root_ / "cam");
    fs::create_directories(data_.path());
  }

  testing::TempDir server_dir_;
  fs::path root_ = server_dir_.path() / "root";
  testing::TempDir data_;
  FakePictures pictures_;
  LogLines log_;
};

TEST_F(FtpUploaderTest, PicturesArriveNamedByTheirSecondsInTheNamedFolder) {
  FtpServer user_server({"user", root_.string(), "bob", kPassword, "/home/u"});
  FtpServer anon_server({"anon", root_.string()});
  ASSERT_GT(user_server.port(), 0);
  ASSERT_GT(anon_server.port(), 0);
  struct Case {
    std::string address;
    std::string user;
    fs::path folder;  // on the server
  };
  const Case cases[] = {
      // The login folder /home/u is in the path: the upload goes to /home/u/cam.
      {user_server.Address("/home/u/cam"), "bob", root_ / "home/u/cam"},
      // A path outside the login folder is taken from the server's root.
      {"ftp://" + user_server.Address("/cam"), "bob", root_ / "cam"},
      // A URL of the server alone, logged in anonymously: into the login folder.
      {"ftp://" + anon_server.Address(""), "", root_},
  };
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < 3; ++i) expected.push_back(PictureName(FakePictures::kFirst + i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    for (const fs::path& f : {root_, root_ / "cam", root_ / "home/u/cam"})
      for (const auto& entry : fs::directory_iterator(f))
        if (entry.is_regular_file()) fs::remove(entry.path());
    const int started = pictures_.uploads_started;
    {
      CFtpUploader uploader(pictures_, log_.Function(), FastOptions());
      uploader.SetFolder(data_.path());
      uploader.SetServer(c.address, c.user, c.user.empty() ? "" : kPassword, 3, 2);
      uploader.Start();
      uploader.Start();  // an alarm during the upload starts no second one
      ASSERT_TRUE(WaitUntilIdle(uploader));
    }
    EXPECT_EQ(pictures_.uploads_started - started, 1);
    // Only this case's folder got pictures, all three, each a 160 x 120 JPEG.
    std::vector<std::string> arrived;
    for (const auto& entry : fs::directory_iterator(c.folder))
      if (entry.is_regular_file()) arrived.push_back(entry.path().filename().string());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(Files(root_).size(), expected.size());
    // Decoded once: the outside decoder is slow to start, and the cases make the same files.
    for (const std::string& name : arrived) {
      if (&c != &cases[0]) break;
      std::string error;
      const auto image = testing::DecodeImageWithFfmpeg(c.folder / name, &error);
      ASSERT_TRUE(image.has_value()) << name << ": " << error;
      EXPECT_EQ(image->width, 160);
      EXPECT_EQ(image->height, 120);
    }
    EXPECT_TRUE(Files(data_.path() / "ftp").empty());
    EXPECT_EQ(log_.Joined(), "");
  }
}

TEST_F(FtpUploaderTest, PicturesLeftByAStoppedStationAreClearedButNothingElse) {
  const fs::path folder = data_.path() / "ftp";
  fs::create_directories(folder);
  ASSERT_TRUE(testing::WriteFileBytes(folder / "20240305-090405.jpg", "left over"));
  ASSERT_TRUE(testing::WriteFileBytes(folder / "notes.txt", "not ours to delete"));
  CFtpUploader uploader(pictures_, log_.Function(), FastOptions());
  uploader.SetFolder(data_.path());
  EXPECT_FALSE(fs::exists(folder / "20240305-090405.jpg"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(FtpUploaderTest, VerboseConversationNeverShowsThePassword) {
  FtpServer server({"user", root_.string(), "bob", kPassword, "/home/u"});
  ASSERT_GT(server.port(), 0);
  FtpUploadOptions options = FastOptions();
  options.verbose = true;
  CFtpUploader uploader(pictures_, log_.Function(), options);
  uploader.SetFolder(data_.path());
  uploader.SetServer(server.Address("/home/u/cam"), "bob", kPassword, 1, 2);
  uploader.Start();
  ASSERT_TRUE(WaitUntilIdle(uploader));
  const std::string log = log_.Joined();
  EXPECT_NE(log.find("USER bob"), std::string::npos) << log;
  EXPECT_NE(log.find("PASS ****"), std::string::npos) << log;
  EXPECT_NE(log.find("STOR " + PictureName(FakePictures::kFirst)), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  EXPECT_EQ(Files(root_ / "home/u/cam").size(), 1u);
}

TEST_F(FtpUploaderTest, FailuresBeforeThePicturesUploadNothingAndSaySo) {
  FtpServer server({"user", root_.string(), "bob", kPassword, "/home/u"});
  ASSERT_GT(server.port(), 0);
  struct Case {
    std::string address;
    const char* password;
    const char* logged;  // in the one log line
  };
  const Case cases[] = {
      {server.Address("/home/u/missing"), kPassword, "\"/home/u/missing\""},
      {server.Address("/home/u/cam"), "wrong", "log in"},
      {"/cam", kPassword, "not a server name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    LogLines log;
    const int taken = pictures_.taken;
    CFtpUploader uploader(pictures_, log.Function(), FastOptions());
    uploader.SetFolder(data_.path());
    uploader.SetServer(c.address, "bob", c.password, 3, 0);
    uploader.Start();
    ASSERT_TRUE(WaitUntilIdle(uploader));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Joined();
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(kPassword), std::string::npos) << lines[0];
    EXPECT_EQ(pictures_.taken, taken);  // no picture taken for nothing
    EXPECT_TRUE(Files(root_).empty());
    EXPECT_TRUE(Files(data_.path() / "ftp").empty());
  }
}

TEST_F(FtpUploaderTest, RefusedPicturesAreLostOneByOne) {
  // Logged in and in the folder, but no right to store: each picture is refused on its own, its
  // local file goes all the same, and the next one is still tried.
  FtpServer server({"user", root_.string(), "bob", kPassword, "/home/u", "elr"});
  ASSERT_GT(server.port(), 0);
  CFtpUploader uploader(pictures_, log_.Function(), FastOptions());
  uploader.SetFolder(data_.path());
  uploader.SetServer(server.Address("/home/u/cam"), "bob", kPassword, 2, 2);
  uploader.Start();
  ASSERT_TRUE(WaitUntilIdle(uploader));
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u) << log_.Joined();
  EXPECT_NE(lines[0].find(PictureName(FakePictures::kFirst) + " was refused"), std::string::npos);
  EXPECT_NE(lines[1].find(PictureName(FakePictures::kFirst + 1) + " was refused"),
            std::string::npos);
  EXPECT_TRUE(Files(root_).empty());
  EXPECT_TRUE(Files(data_.path() / "ftp").empty());
}

TEST_F(FtpUploaderTest, HungServerNeverHoldsTheStation) {
  FtpServer server({"hung"});
  ASSERT_GT(server.port(), 0);
  FtpUploadOptions options = FastOptions();
  options.connect_timeout = 800ms;
  options.response_timeout = 1s;
  CFtpUploader uploader(pictures_, log_.Function(), options);
  uploader.SetFolder(data_.path());
  uploader.SetServer(server.Address("/cam"), "bob", kPassword, 3, 1);

  // The upload ends by its time-out, with one line; the alarm's call returned at once.
  auto start = Clock::now();
  uploader.Start();
  EXPECT_LT(Clock::now() - start, 600ms);  // its connect alone may take 800 ms
  ASSERT_TRUE(WaitUntilIdle(uploader));
  EXPECT_LT(Clock::now() - start, 5s);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u) << log_.Joined();
  EXPECT_NE(lines[0].find("127.0.0.1:" + std::to_string(server.port())), std::string::npos);
  EXPECT_EQ(pictures_.taken, 0);

  // Stopped while it waits for the server: back at once, and a stop is no failure to log.
  uploader.Start();  // once the last upload has ended, the next alarm starts one
  EXPECT_TRUE(uploader.IsUploading());
  std::this_thread::sleep_for(300ms);
  start = Clock::now();
  uploader.Disconnect();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(uploader.IsUploading());
  EXPECT_EQ(log_.Lines().size(), 1u) << log_.Joined();
}

TEST_F(FtpUploaderTest, StopDuringAnUploadEndsItBeforeTheNextPicture) {
  FtpServer server({"user", root_.string(), "bob", kPassword, "/home/u"});
  ASSERT_GT(server.port(), 0);
  FtpUploadOptions options = FastOptions();
  options.picture_pause = 1000ms;
  auto uploader = std::make_unique<CFtpUploader>(pictures_, log_.Function(), options);
  uploader->SetFolder(data_.path());
  uploader->SetServer(server.Address("/home/u/cam"), "bob", kPassword, 5, 1);
  uploader->Start();
  ASSERT_TRUE(testing::WaitFor([&] { return !Files(root_ / "home/u/cam").empty(); }, 10s));
  const auto start = Clock::now();
  uploader.reset();  // the station closes, or the settings change
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_LT(Files(root_ / "home/u/cam").size(), 3u);
  EXPECT_TRUE(Files(data_.path() / "ftp").empty());
  EXPECT_EQ(log_.Joined(), "");
}

}  // namespace
}  // namespace halv
