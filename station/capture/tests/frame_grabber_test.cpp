#include "station/capture/frame_grabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "common/color_converter.h"
#include "common/media_subtype.h"

using namespace halv;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr std::time_t kSecond = 1'700'000'000;

BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                        uint32_t sizeImage) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  bih.biSizeImage = sizeImage;
  bih.biXPelsPerMeter = 2835;
  bih.biClrUsed = 7;
  return bih;
}

BitmapInfoHeader Yuy2(int32_t w, int32_t h) {
  return Header(w, h, 16, MakeFourCC('Y', 'U', 'Y', '2'), static_cast<uint32_t>(w * h * 2));
}

// A grabber on a settable clock, with a short frame wait and a converter that counts its calls
// and then converts for real.
class GrabberTest : public ::testing::Test {
 protected:
  GrabberTest()
      : grabber_(grabberCallback::Options{
            [this] { return now_.load(); }, 100ms,
            [this](Guid subtype, const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                   const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) {
              ++conversions_;
              return converter_.ToRGB24(subtype, srcHeader, src, dstHeader, dst);
            }}) {}

  // A YUY2 8x4 source (64 bytes, RGB24 96 bytes) with one consumer registered.
  void StartYuy2() {
    grabber_.SetVideoFormat(Yuy2(8, 4), MEDIASUBTYPE_YUY2);
    grabber_.AddConsumer();
  }
  int Push(uint8_t fill, size_t size = 64) {
    const Bytes sample(size, fill);
    return grabber_.SampleCB(sample);
  }

  std::atomic<std::time_t> now_{kSecond};
  std::atomic<int> conversions_{0};
  CColorConverter converter_;
  grabberCallback grabber_;
};

TEST_F(GrabberTest, StampsCountFramesWithinTheCaptureSecond) {
  StartYuy2();
  std::vector<FrameStamp> stamps;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Push(static_cast<uint8_t>(i)), 1);
    stamps.push_back(grabber_.Stamp());
  }
  now_ = kSecond + 1;
  Push(9);
  stamps.push_back(grabber_.Stamp());
  const auto s = static_cast<uint32_t>(kSecond);
  EXPECT_EQ(stamps, (std::vector<FrameStamp>{{s, 0}, {s, 1}, {s, 2}, {s + 1, 0}}));

  // The copy-out hands the caller the stamp of the frame it got.
  uint32_t second = 0, sequence = 0;
  Bytes dst(64);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, &second, &sequence), 64);
  EXPECT_EQ((FrameStamp{second, sequence}), (FrameStamp{s + 1, 0}));
  EXPECT_EQ(dst, Bytes(64, 9));
}

// The newest frame is stamped (S, 1) and filled with 2; (S, 0) held 1.
struct FilterCase {
  const char* name;
  std::optional<uint32_t> second;    // none: the caller passes no second
  std::optional<uint32_t> sequence;  // none: the caller passes no sequence
  int expected;
  std::optional<uint32_t> secondAfter;
  std::optional<uint32_t> sequenceAfter;
};

TEST_F(GrabberTest, RawCopyOutFiltersByTheCallersStamps) {
  const auto s = static_cast<uint32_t>(kSecond);
  const FilterCase cases[] = {
      {"pair equals the newest", s, 1u, 0, s, 1u},
      {"pair one frame behind", s, 0u, 64, s, 1u},
      {"pair from an earlier second", s - 3, 5u, 64, s, 1u},
      {"only the second, same second", s, std::nullopt, 0, s, std::nullopt},
      {"only the second, an earlier one", s - 1, std::nullopt, 64, s, std::nullopt},
      {"no stamps", std::nullopt, std::nullopt, 64, std::nullopt, std::nullopt},
      {"a sequence without a second is ignored", std::nullopt, 1u, 64, std::nullopt, 1u},
  };
  StartYuy2();
  Push(1);
  Push(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t second = c.second.value_or(0), sequence = c.sequence.value_or(0);
    Bytes dst(64, kSentinel);
    EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, c.second ? &second : nullptr,
                                            c.sequence ? &sequence : nullptr),
              c.expected);
    EXPECT_EQ(dst, Bytes(64, c.expected ? 2 : kSentinel));
    if (c.secondAfter) {
      EXPECT_EQ(second, *c.secondAfter);
    }
    if (c.sequenceAfter) {
      EXPECT_EQ(sequence, *c.sequenceAfter);
    }
  }
}

TEST_F(GrabberTest, ConsumersGetFramesAsTheirStampsAllow) {
  // Each step pushes a frame (second offset, fill) and then three consumers ask once:
  // by pair, by second only and without stamps. Expected: the fill each got, 0 for nothing.
  struct Step {
    std::time_t offset;
    uint8_t fill;
    int pair, secondOnly, newest;
  };
  const Step steps[] = {
      {0, 1, 1, 1, 1}, {0, 2, 2, 0, 2}, {0, 3, 3, 0, 3}, {1, 4, 4, 4, 4}, {1, 5, 5, 0, 5},
  };
  StartYuy2();
  uint32_t pairSecond = 0, pairSequence = 0, onlySecond = 0;
  for (const auto& step : steps) {
    now_ = kSecond + step.offset;
    Push(step.fill);
    Bytes a(64, 0), b(64, 0), c(64, 0);
    grabber_.GetCurrentVideoFrame(a, &pairSecond, &pairSequence);
    grabber_.GetCurrentVideoFrame(b, &onlySecond, nullptr);
    grabber_.GetCurrentVideoFrame(c, nullptr, nullptr);
    EXPECT_EQ(a[0], step.pair) << "fill " << int{step.fill};
    EXPECT_EQ(b[0], step.secondOnly) << "fill " << int{step.fill};
    EXPECT_EQ(c[0], step.newest) << "fill " << int{step.fill};
    // Asking again for the same frame by pair gives nothing.
    EXPECT_EQ(grabber_.GetCurrentVideoFrame(a, &pairSecond, &pairSequence), 0);
  }
}

TEST_F(GrabberTest, Rgb24CacheServesLaterCallersWithoutTheirStamps) {
  StartYuy2();
  Push(0x80);
  const auto s = static_cast<uint32_t>(kSecond);

  // The first consumer converts; it is given the frame and the stamps.
  uint32_t firstSecond = 0, firstSequence = 0;
  Bytes first(96, kSentinel);
  ASSERT_EQ(grabber_.GetCurrentVideoFrameRGB24(first, &firstSecond, &firstSequence), 96);
  EXPECT_EQ((FrameStamp{firstSecond, firstSequence}), (FrameStamp{s, 0}));
  EXPECT_NE(first, Bytes(96, 0));

  // A consumer that already had this second still gets the cached picture; its stamp stays.
  uint32_t lateSecond = s;
  Bytes late(96, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(late, &lateSecond, nullptr), 96);
  EXPECT_EQ(late, first);
  EXPECT_EQ(lateSecond, s);
  EXPECT_EQ(conversions_, 1);

  // After a new sample in the same second nothing is cached, so its stamp rules again.
  Push(0x40);
  Bytes again(96, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(again, &lateSecond, nullptr), 0);
  EXPECT_EQ(again, Bytes(96, kSentinel));
  // The first consumer, by pair, gets the new frame: a second conversion.
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(first, &firstSecond, &firstSequence), 96);
  EXPECT_EQ(firstSequence, 1u);
  EXPECT_EQ(conversions_, 2);
}

TEST_F(GrabberTest, ConversionRunsOncePerFrameForTwoConsumers) {
  StartYuy2();
  grabber_.AddConsumer();
  for (uint8_t fill : {0x10, 0x90, 0xE0}) {
    Push(fill);
    Bytes a(96), b(96);
    uint32_t secondA = 0, sequenceA = 0;
    EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(a, &secondA, &sequenceA), 96);
    EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(b, nullptr, nullptr), 96);
    EXPECT_EQ(a, b);
    Bytes expected(96);
    converter_.ToRGB24(MEDIASUBTYPE_YUY2, Yuy2(8, 4), Bytes(64, fill),
                       *grabber_.GetVideoFormatRGB24(), expected);
    EXPECT_EQ(a, expected);
  }
  EXPECT_EQ(conversions_, 3);
}

TEST_F(GrabberTest, SizeQueriesFollowTheFormatBeforeTheFirstSample) {
  EXPECT_EQ(grabber_.GetCurrentVideoFrame({}, nullptr, nullptr), 0);  // no format yet
  grabber_.SetVideoFormat(Yuy2(320, 240), MEDIASUBTYPE_YUY2);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame({}, nullptr, nullptr), 153600);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24({}, nullptr, nullptr), 230400);

  const auto rgb = grabber_.GetVideoFormatRGB24();
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->biSize, 40u);
  EXPECT_EQ(rgb->biWidth, 320);
  EXPECT_EQ(rgb->biHeight, 240);
  EXPECT_EQ(rgb->biCompression, kBiRgb);
  EXPECT_EQ(rgb->biBitCount, 24);
  EXPECT_EQ(rgb->biPlanes, 1);
  EXPECT_EQ(rgb->biSizeImage, 230400u);
  EXPECT_EQ(rgb->biXPelsPerMeter, 0);
  EXPECT_EQ(rgb->biClrUsed, 0u);

  // Rows are padded to 4 bytes: 13 pixels take 40 bytes, for either sign of the height.
  grabber_.SetVideoFormat(Header(13, -6, 12, MakeFourCC('I', '4', '2', '0'), 13 * 6 * 3 / 2 + 1),
                          MEDIASUBTYPE_I420);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24({}, nullptr, nullptr), 40 * 6);
}

TEST_F(GrabberTest, FormatsAreNormalisedAndRgb24SourcesPassUnconverted) {
  struct Case {
    const char* name;
    Guid subtype;
    uint32_t compression;
    Guid expected;
  };
  const Case cases[] = {
      {"I420", MEDIASUBTYPE_I420, MakeFourCC('I', '4', '2', '0'), MEDIASUBTYPE_IYUV},
      {"YV12 marked I420", MEDIASUBTYPE_YV12, MakeFourCC('I', '4', '2', '0'), MEDIASUBTYPE_IYUV},
      {"YV12", MEDIASUBTYPE_YV12, MakeFourCC('Y', 'V', '1', '2'), MEDIASUBTYPE_YV12},
      {"YUY2", MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), MEDIASUBTYPE_YUY2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = Header(8, 4, 12, c.compression, 48);
    grabber_.SetVideoFormat(header, c.subtype);
    EXPECT_EQ(grabber_.GetVideoFormat(), (VideoFormat{header, c.expected}));
  }

  // An RGB24 source: the RGB24 format is the source's and copies are the raw frame.
  const auto rgb = Header(4, 2, 24, kBiRgb, 24);
  grabber_.SetVideoFormat(rgb, MEDIASUBTYPE_RGB24);
  grabber_.AddConsumer();
  EXPECT_EQ(grabber_.GetVideoFormatRGB24(), rgb);
  const Bytes frame{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ASSERT_EQ(grabber_.SampleCB(frame), 1);
  Bytes dst(24);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(dst, nullptr, nullptr), 24);
  EXPECT_EQ(dst, frame);
  EXPECT_EQ(conversions_, 0);

  // Unusable headers leave the current format in place.
  for (const auto& bad : {Header(0, 4, 16, MakeFourCC('Y', 'U', 'Y', '2'), 64),
                          Header(-8, 4, 16, MakeFourCC('Y', 'U', 'Y', '2'), 64),
                          Header(8, 0, 16, MakeFourCC('Y', 'U', 'Y', '2'), 64),
                          Header(100000, 100000, 16, MakeFourCC('Y', 'U', 'Y', '2'), 64)}) {
    grabber_.SetVideoFormat(bad, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(grabber_.GetVideoFormat()->header, rgb);
  }
}

TEST_F(GrabberTest, WithoutConsumersSamplesChangeNothing) {
  grabber_.SetVideoFormat(Yuy2(8, 4), MEDIASUBTYPE_YUY2);
  EXPECT_EQ(Push(1), 0);
  EXPECT_EQ(grabber_.Stamp(), FrameStamp{});

  grabber_.AddConsumer();
  grabber_.AddConsumer();
  Push(2);
  grabber_.RemoveConsumer();
  EXPECT_EQ(Push(3), 1);  // one consumer is still there
  grabber_.RemoveConsumer();
  grabber_.RemoveConsumer();  // never below zero
  EXPECT_EQ(grabber_.ConsumerCount(), 0);
  EXPECT_FALSE(grabber_.IsActive());

  const FrameStamp before = grabber_.Stamp();
  EXPECT_EQ(Push(4), 0);
  EXPECT_EQ(grabber_.Stamp(), before);
  Bytes dst(64);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, nullptr, nullptr), 64);
  EXPECT_EQ(dst, Bytes(64, 3));

  // One registration after the count hit zero is enough again.
  grabber_.AddConsumer();
  EXPECT_EQ(grabber_.ConsumerCount(), 1);
  EXPECT_EQ(Push(5), 1);
}

TEST_F(GrabberTest, FreeBuffersForgetsThePipelineButKeepsRegistrations) {
  StartYuy2();
  Push(1);
  Push(2);
  Push(3);
  Bytes rgb(96);
  ASSERT_EQ(grabber_.GetCurrentVideoFrameRGB24(rgb, nullptr, nullptr), 96);

  grabber_.FreeBuffers();
  EXPECT_FALSE(grabber_.GetVideoFormat());
  EXPECT_FALSE(grabber_.GetVideoFormatRGB24());
  EXPECT_EQ(grabber_.Stamp(), FrameStamp{});
  Bytes dst(64, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, nullptr, nullptr), 0);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame({}, nullptr, nullptr), 0);
  EXPECT_EQ(dst, Bytes(64, kSentinel));
  // Samples of the torn-down pipeline, before the new format is known, are not kept.
  EXPECT_EQ(Push(4), 0);
  // A consumer that did not suspend itself around the rebuild stays registered.
  EXPECT_EQ(grabber_.ConsumerCount(), 1);

  // The new pipeline, larger: its first frame starts the stamps afresh in the same second.
  grabber_.SetVideoFormat(Yuy2(16, 4), MEDIASUBTYPE_YUY2);
  Bytes before(128, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(before, nullptr, nullptr), 0);  // no sample yet
  EXPECT_EQ(before, Bytes(128, kSentinel));
  EXPECT_EQ(Push(5, 128), 1);
  EXPECT_EQ(grabber_.Stamp(), (FrameStamp{static_cast<uint32_t>(kSecond), 0}));
  Bytes big(192);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(big, nullptr, nullptr), 192);
  EXPECT_EQ(conversions_, 2);
}

TEST_F(GrabberTest, RefusedSubtypeGivesAZeroPictureOfTheAnnouncedSize) {
  // MJPG samples vary in length up to the announced size.
  grabber_.SetVideoFormat(Header(8, 4, 24, MakeFourCC('M', 'J', 'P', 'G'), 200), MEDIASUBTYPE_MJPG);
  grabber_.AddConsumer();
  ASSERT_EQ(Push(0xFF, 50), 1);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24({}, nullptr, nullptr), 96);
  Bytes dst(100, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(dst, nullptr, nullptr), 96);
  EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 96), Bytes(96, 0));
  EXPECT_EQ(Bytes(dst.begin() + 96, dst.end()), Bytes(4, kSentinel));  // beyond it, untouched
  Bytes raw(200, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(raw, nullptr, nullptr), 50);
  EXPECT_EQ(raw[49], 0xFF);
  EXPECT_EQ(raw[50], kSentinel);
}

TEST_F(GrabberTest, CopiesAreBoundedByTheFrameAndTheDestination) {
  StartYuy2();
  ASSERT_EQ(Push(1), 1);
  // Larger than the announced frame: dropped, the last frame stays.
  EXPECT_EQ(Push(2, 65), 0);
  // Shorter samples are taken at their own length.
  EXPECT_EQ(Push(3, 10), 1);
  Bytes dst(64, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, nullptr, nullptr), 10);
  EXPECT_EQ(Bytes(dst.begin() + 10, dst.end()), Bytes(54, kSentinel));
  // The converter is given only those 10 bytes and refuses the short frame.
  Bytes rgb(96, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(rgb, nullptr, nullptr), 96);
  EXPECT_EQ(rgb, Bytes(96, 0));

  Push(4);
  uint32_t second = 0, sequence = 0;
  Bytes small(63, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(small, &second, &sequence), 0);
  EXPECT_EQ(small, Bytes(63, kSentinel));
  EXPECT_EQ(second, 0u);  // the missed frame is still due
  Bytes smallRgb(95, kSentinel);
  EXPECT_EQ(grabber_.GetCurrentVideoFrameRGB24(smallRgb, nullptr, nullptr), 0);
  EXPECT_EQ(smallRgb, Bytes(95, kSentinel));
  EXPECT_EQ(grabber_.GetCurrentVideoFrame(dst, &second, &sequence), 64);
}

TEST(GrabberWait, NewConsumerWaitsForAFrameAfterItRegistered) {
  grabberCallback grabber(grabberCallback::Options{[] { return kSecond; }, 10s, {}});
  grabber.SetVideoFormat(Yuy2(8, 4), MEDIASUBTYPE_YUY2);
  grabber.AddConsumer();
  grabber.SampleCB(Bytes(64, 1));

  grabber.AddConsumer();  // resets the event: the old frame does not count
  // Timed from before the pusher exists: the new frame comes 50 ms after it at the earliest,
  // however late this thread runs.
  const auto start = std::chrono::steady_clock::now();
  std::thread pusher([&] {
    std::this_thread::sleep_for(50ms);
    grabber.SampleCB(Bytes(64, 2));
  });
  Bytes dst(64);
  EXPECT_EQ(grabber.GetCurrentVideoFrame(dst, nullptr, nullptr), 64);
  const auto waited = std::chrono::steady_clock::now() - start;
  pusher.join();
  EXPECT_EQ(dst, Bytes(64, 2));
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 5s);
}

TEST(GrabberWait, SilentPipelineGivesTheOldFrameAfterTheWait) {
  grabberCallback grabber(grabberCallback::Options{[] { return kSecond; }, 60ms, {}});
  grabber.SetVideoFormat(Yuy2(8, 4), MEDIASUBTYPE_YUY2);
  grabber.AddConsumer();
  grabber.SampleCB(Bytes(64, 7));
  grabber.ResetFrameEvent();
  const auto start = std::chrono::steady_clock::now();
  Bytes dst(64);
  EXPECT_EQ(grabber.GetCurrentVideoFrame(dst, nullptr, nullptr), 64);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(dst, Bytes(64, 7));
}

TEST(GrabberThreads, PushingWhileTwoConsumersCopyOutGivesWholeFrames) {
  std::atomic<std::time_t> now{kSecond};
  grabberCallback grabber(grabberCallback::Options{[&] { return now.load(); }, 200ms, {}});
  grabber.SetVideoFormat(Yuy2(8, 4), MEDIASUBTYPE_YUY2);
  grabber.AddConsumer();
  grabber.AddConsumer();
  std::atomic<bool> done{false};

  std::atomic<int> torn{0}, raw_received{0}, rgb_received{0};
  std::thread pusher([&] {
    // At least 3000 frames, and on a busy machine on until both readers have seen some (bounded).
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 1; i <= 3000 || ((raw_received < 50 || rgb_received < 50) &&
                                  std::chrono::steady_clock::now() < deadline);
         ++i) {
      // Lengths vary so that the frame length changes under the readers.
      grabber.SampleCB(Bytes(i % 3 ? 64 : 32, static_cast<uint8_t>(i)));
      if (i % 500 == 0) ++now;
    }
    done = true;
  });
  std::thread raw([&] {
    uint32_t second = 0, sequence = 0;
    FrameStamp last{};
    while (!done) {
      Bytes dst(64, 0);
      const int n = grabber.GetCurrentVideoFrame(dst, &second, &sequence);
      if (n == 0) continue;
      ++raw_received;
      if (!std::all_of(dst.begin(), dst.begin() + n, [&](uint8_t b) { return b == dst[0]; }))
        ++torn;
      // Stamps only move forward.
      if (second < last.second || (second == last.second && sequence <= last.sequence)) ++torn;
      last = {second, sequence};
    }
  });
  std::thread rgb([&] {
    while (!done) {
      Bytes dst(96, 1);
      if (grabber.GetCurrentVideoFrameRGB24(dst, nullptr, nullptr) != 96) continue;
      ++rgb_received;
      // A uniform YUY2 frame converts to one colour; a zero picture is a refused short frame.
      for (size_t i = 3; i < dst.size(); i += 3)
        if (dst[i] != dst[0] || dst[i + 1] != dst[1] || dst[i + 2] != dst[2]) ++torn;
    }
  });
  pusher.join();
  raw.join();
  rgb.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(raw_received, 0);
  EXPECT_GT(rgb_received, 0);
}

}  // namespace
