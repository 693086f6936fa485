// The alarms' pictures from a real frame grabber fed on another thread: a frame of a later second
// as RGB24, nothing (and no long wait) when no frame comes.
#include "station/app/grabber_alarm_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/media_subtype.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

BitmapInfoHeader Rgb24(int32_t w, int32_t h) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = 24;
  bih.biSizeImage = static_cast<uint32_t>(DibStride(w, 24) * h);
  return bih;
}

TEST(GrabberAlarmPictures, TakesAFrameOfALaterSecondAndWaitsNoLongerThanAsked) {
  std::atomic<std::time_t> now{1'700'000'000};
  grabberCallback grabber(grabberCallback::Options{[&] { return now.load(); }, 100ms, {}});
  grabber.SetVideoFormat(Rgb24(8, 4), MEDIASUBTYPE_RGB24);
  GrabberAlarmPictures source(grabber);

  // No camera running: nothing, after about the wait asked for.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(source.TakePicture(0, 100ms).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);

  std::atomic<bool> running{true};
  std::thread camera([&] {
    const std::vector<uint8_t> sample(96, 77);
    while (running) {
      grabber.SampleCB(sample);
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto first = source.TakePicture(0, 2s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->second, 1'700'000'000u);
  EXPECT_EQ(first->header.biWidth, 8);
  EXPECT_EQ(first->bits.size(), 96u);
  EXPECT_EQ(first->bits[0], 77);
  // The same second again gives nothing; the next second gives its frame.
  EXPECT_FALSE(source.TakePicture(first->second, 100ms).has_value());
  now = now + 1;
  const auto second = source.TakePicture(first->second, 2s);
  running = false;
  camera.join();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->second, 1'700'000'001u);
  EXPECT_EQ(grabber.ConsumerCount(), 0);
}

}  // namespace
}  // namespace halv
