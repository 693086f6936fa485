// The encoder set-up a viewer's parameters make, the frame rate's bounds, the pacing of a stream
// on a clock the test moves, and the bounds of a viewer's outgoing queue.
#include "server/core/stream_settings.h"

#include <gtest/gtest.h>

#include "common/media_subtype.h"
#include "server/core/outgoing_queue.h"
#include "server/core/tests/stream_test_support.h"

namespace halv::server {
namespace {

using namespace std::chrono_literals;
using testing::MakeSource;

protocol::StreamParams Params(int32_t quality, int32_t half, int32_t rate) {
  return {quality, half, rate, 0};
}

TEST(StreamSettings, QualityGivesQuantizerAndKeyInterval) {
  struct Case {
    int32_t sent, quantizer, key_interval;
  };
  // The quality sent is held to 2 to 12 and the quantizer is one more, so -5 and 1 both end at 3
  // and 99 ends at 13. The key interval is 150 pictures up to quality 2, 125 from 3 and 100 from
  // 7.
  const Case cases[] = {{1, 3, 150},   {2, 3, 150},         {3, 4, 125},         {6, 7, 125},
                        {7, 8, 100},   {12, 13, 100},       {0, 3, 150},         {-5, 3, 150},
                        {99, 13, 100}, {INT32_MIN, 3, 150}, {INT32_MAX, 13, 100}};
  // A size that is taken as it stands, so only the quality decides each row.
  const FormatBlock source = MakeSource(320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const auto setup = MapStreamParams(Params(c.sent, 0, 15), source, kDefaultMaxFrameRate);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->quantizer, c.quantizer);
    // The setup keeps the bounded quality, not the one sent: 99 is stored as 12.
    EXPECT_EQ(setup->quality, c.quantizer - 1);
    EXPECT_EQ(setup->key_interval, c.key_interval);
  }
}

TEST(StreamSettings, PictureSizeBySourceAndHalfSize) {
  struct Case {
    int32_t width, height, half;
    bool taken;
    int32_t out_width, out_height;
    bool half_taken;
  };
  // Both sides must be multiples of 16: 224 is 14 times 16, while 232 and 328 fall half-way
  // between. Any nonzero half asks for halving, as 7 does, but 352x288 is kept whole. A negative
  // source height gives a positive picture height.
  const Case cases[] = {
      {320, 240, 0, true, 320, 240, false}, {328, 240, 0, false, 0, 0, false},
      {320, 224, 0, true, 320, 224, false}, {320, 232, 0, false, 0, 0, false},
      {640, 480, 1, true, 320, 240, true},  {352, 288, 1, true, 352, 288, false},
      {640, 480, 7, true, 320, 240, true},  {640, -480, 1, true, 320, 240, true},
      {680, 480, 1, false, 0, 0, false},   // 340 is not a multiple of 16
      {2064, 480, 0, false, 0, 0, false},  // wider than a stream describes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " half " +
                 std::to_string(c.half));
    const auto setup =
        MapStreamParams(Params(5, c.half, 15), MakeSource(c.width, c.height), kDefaultMaxFrameRate);
    // Stops the test on a mismatch, so the fields below are read only from a setup that exists.
    ASSERT_EQ(setup.has_value(), c.taken);
    if (!setup) continue;
    EXPECT_EQ(setup->width, c.out_width);
    EXPECT_EQ(setup->height, c.out_height);
    EXPECT_EQ(setup->half_size, c.half_taken);
  }
}

TEST(StreamSettings, FrameRateBoundsAndInterval) {
  struct Case {
    int32_t asked;
    int32_t rate;
    int64_t interval_ms;
  };
  // Rates are held to 1 to 17 and the interval is cut to whole milliseconds: 1000 / 15 gives 66,
  // 1000 / 17 gives 58.
  const Case cases[] = {{15, 15, 66},      {12, 12, 83},  {1, 1, 1000},
                        {0, 1, 1000},      {-1, 1, 1000}, {INT32_MIN, 1, 1000},
                        {1000000, 17, 58}, {18, 17, 58},  {INT32_MAX, 17, 58}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const int32_t rate = ClampFrameRate(c.asked, kDefaultMaxFrameRate);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(FrameInterval(rate).count(), c.interval_ms);
  }
}

TEST(StreamPacer, WaitsTheIntervalLessTheTimeSpent) {
  using T = StreamPacer::Clock::time_point;
  // The test passes in every time itself, so it never sleeps.
  const T t0 = T{} + 1000s;
  struct Case {
    std::chrono::milliseconds spent;  // encoding and sending, or finding no new frame
    std::chrono::milliseconds wait;
  };
  // Rate 15: 66 ms per interval.
  const Case cases[] = {{20ms, 46ms}, {0ms, 66ms}, {66ms, 0ms}, {70ms, 0ms}, {500ms, 0ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spent.count());
    StreamPacer pacer(FrameInterval(15));
    pacer.Start(t0);
    // The first picture is due at the start, with no interval to wait out.
    EXPECT_TRUE(pacer.Due(t0));
    // The interval runs from here, so 20 ms of work leaves 46 of the 66. Work that overruns it
    // leaves 0, never a negative wait.
    pacer.Began(t0);
    EXPECT_EQ(pacer.WaitAt(t0 + c.spent), c.wait);
    EXPECT_EQ(pacer.Due(t0 + c.spent), c.wait == 0ms);
  }
}

TEST(OutgoingQueue, WholeMessagesInOrderWithBoundedPicturesAndAnswers) {
  OutgoingQueue q;
  ASSERT_TRUE(q.PushControl({1, 2, 3}));
  ASSERT_TRUE(q.PushPicture({4, 5}));
  ASSERT_TRUE(q.PushPicture({6}));
  EXPECT_FALSE(q.PushPicture({7}));  // a third picture waits nowhere
  q.Consume(2);
  EXPECT_EQ(std::vector<uint8_t>(q.Front().begin(), q.Front().end()), std::vector<uint8_t>{3});
  // One call may cross a message boundary, as a socket write can take the end of one and the start
  // of the next.
  q.Consume(2);  // the rest of the answer and half of the first picture
  EXPECT_EQ(std::vector<uint8_t>(q.Front().begin(), q.Front().end()), std::vector<uint8_t>{5});
  EXPECT_FALSE(q.PictureRoom());  // a picture half sent still counts
  q.Consume(1);
  EXPECT_TRUE(q.PictureRoom());
  q.Consume(1);
  EXPECT_TRUE(q.empty());

  // The queue is empty again here, so the count starts from nothing. Answers are bounded by their
  // total bytes, and the push that would pass the bound is refused, which ends the loop.
  size_t answers = 0;
  while (q.PushControl(protocol::Message(13))) ++answers;
  EXPECT_EQ(answers, OutgoingQueue::kMaxControlBytes / 13);
}

}  // namespace
}  // namespace halv::server
