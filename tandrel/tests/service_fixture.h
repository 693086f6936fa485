// A running service on a web folder of the test's own, on a free port of the loopback, with
// short delays and a clock the test can move.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tandrel/tandrel.h"
#include "tandrel/tests/http_client.h"
#include "testing/temp_dir.h"

namespace tandrel::testing {

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A small valid JPEG of one colour.
inline std::string MakeJpeg(int width, int height, unsigned char shade) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width * height * 3), shade);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int result =
      tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
  std::string jpeg = result == 0 ? std::string(reinterpret_cast<char*>(out), size) : "";
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

inline ServiceOptions ShortOptions() {
  ServiceOptions o;
  o.picture_wait = std::chrono::milliseconds(400);
  o.refusal_delay = std::chrono::milliseconds(50);
  o.max_refusal_delay = std::chrono::milliseconds(200);
  o.idle_timeout = std::chrono::seconds(3);
  o.threads = 2;
  return o;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(web() / "Index.html", "<html>index</html>");
    WriteFile(web() / "style.css", "body{}");
    WriteFile(web() / "img/logo.png", "PNGDATA");
  }
  void TearDown() override {
    if (service_) service_->Stop();
  }
  std::filesystem::path web() const { return dir_ / "Web"; }

  // Starts the service on a free port; false when it did not come up.
  bool StartService(ServiceOptions options = ShortOptions()) {
    options.now = [this] { return clock_base_ + std::chrono::milliseconds(clock_ms_.load()); };
    service_ = std::make_unique<CWebService>(std::move(options));
    service_->SetNotifyWindow([this] { notified_.fetch_add(1); });
    return service_->Start(&picture_lock_) != 0 &&
           service_->EnableService(1, web(), "Index.html", 0, 0) != 0 && port() > 0;
  }
  int port() const { return service_->ListeningPort(); }

  halv::testing::TempDir dir_;
  std::mutex picture_lock_;
  std::unique_ptr<CWebService> service_;
  std::atomic<int> notified_{0};
  std::atomic<int64_t> clock_ms_{0};
  const ServiceOptions::Clock::time_point clock_base_ = ServiceOptions::Clock::now();
};

}  // namespace tandrel::testing
