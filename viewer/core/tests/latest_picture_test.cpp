/*
 * Tests a holder for one pending picture: Put stores a picture over one that still waits and tells
 * whether it was the first, and Take hands it over once. The tests follow these results, the
 * padded plane layout, the refusal of sizes that do not fit, and a producer thread racing a taker.
 * Pictures filled with a single byte value show which Put a taken picture came from.
 */
#include "viewer/core/latest_picture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace v = halv::viewer;

v::StreamPicture Picture(int w, int h, const std::vector<uint8_t>& bytes, uint32_t time) {
  v::StreamPicture p;
  p.width = w;
  p.height = h;
  p.i420 = bytes;
  p.server_time = time;
  return p;
}

TEST(LatestPicture, KeepsOnlyTheNewestAndAsksForOnePaint) {
  v::CLatestPicture latest;
  const std::vector<uint8_t> a(16 * 8 * 3 / 2, 1), b(16 * 8 * 3 / 2, 2);
  EXPECT_EQ(latest.Put(Picture(16, 8, a, 10)), v::CLatestPicture::PutResult::kFirstPending);
  EXPECT_EQ(latest.Put(Picture(16, 8, b, 11)), v::CLatestPicture::PutResult::kReplaced);
  v::HeldPicture held;
  ASSERT_TRUE(latest.Take(held));
  EXPECT_EQ(held.server_time, 11u);
  // The sequence counts puts, the replaced one included, so a gap shows that pictures were
  // skipped.
  EXPECT_EQ(held.sequence, 2u);
  EXPECT_EQ(held.planes[0], 2);
  EXPECT_FALSE(latest.Take(held));
  EXPECT_EQ(latest.Put(Picture(16, 8, a, 12)), v::CLatestPicture::PutResult::kFirstPending);
  latest.Clear();
  EXPECT_FALSE(latest.HasPending());
}

TEST(LatestPicture, LaysRowsOutInTheConverterSteps) {
  // Width 6: luma rows of 8 bytes, chroma rows of 4 bytes (3 used).
  const int w = 6, h = 4;
  std::vector<uint8_t> bytes(w * h * 3 / 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  v::CLatestPicture latest;
  ASSERT_NE(latest.Put(Picture(w, h, bytes, 0)), v::CLatestPicture::PutResult::kRefused);
  v::HeldPicture held;
  ASSERT_TRUE(latest.Take(held));
  ASSERT_EQ(held.planes.size(), v::PlanesBytes(w, h));
  EXPECT_EQ(held.planes.size(), 8u * 4 + 2 * 4 * 2);
  EXPECT_EQ(held.planes[8], 6);        // second luma row
  // The source is packed: 24 luma bytes, then 6 of U and 6 of V. In the held planes luma takes 4
  // rows of 8, so U starts at 32 and V at 32 + 2 * 4 = 40.
  EXPECT_EQ(held.planes[32], 24);      // U row 0
  EXPECT_EQ(held.planes[36], 27);      // U row 1
  EXPECT_EQ(held.planes[40], 30);      // V row 0
  EXPECT_EQ(held.planes[44 + 2], 35);  // V row 1, last sample
}

TEST(LatestPicture, RefusesSidesAndSizesThatDoNotFit) {
  v::CLatestPicture latest;
  const std::vector<uint8_t> bytes(64 * 48 * 3 / 2);
  struct Case {
    int w, h;
  };
  // The buffer holds exactly 64x48. Zero, negative and odd sides are refused, and 128x48 has even
  // sides but needs twice the bytes.
  const Case cases[] = {{0, 48},
                        {64, 0},
                        {-64, 48},
                        {63, 48},
                        {64, 47},
                        {128, 48},
                        {v::CLatestPicture::kMaxSide + 2, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(latest.Put(Picture(c.w, c.h, bytes, 0)), v::CLatestPicture::PutResult::kRefused)
        << c.w << "x" << c.h;
  EXPECT_FALSE(latest.HasPending());
}

TEST(LatestPicture, PutAndTakeFromTwoThreads) {
  v::CLatestPicture latest;
  std::thread producer([&] {
    std::vector<uint8_t> bytes(32 * 16 * 3 / 2);
    for (int i = 1; i <= 200; ++i) {
      std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(i));
      latest.Put(Picture(32, 16, bytes, static_cast<uint32_t>(i)));
    }
  });
  v::HeldPicture held;
  uint64_t last = 0;
  for (int i = 0; i < 400; ++i) {
    if (latest.Take(held)) {
      EXPECT_GT(held.sequence, last);
      last = held.sequence;
      // Every byte of one picture comes from the same put.
      EXPECT_EQ(held.planes[0], static_cast<uint8_t>(held.server_time));
      EXPECT_EQ(held.planes.back(), static_cast<uint8_t>(held.server_time));
    }
  }
  producer.join();
  // The last picture may still be pending or already taken in the loop; either way the last
  // sequence seen must be 200, though earlier ones may have been replaced unseen.
  if (latest.Take(held)) last = held.sequence;
  EXPECT_EQ(last, 200u);
}

}  // namespace
