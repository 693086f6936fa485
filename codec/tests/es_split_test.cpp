#include "codec/es_split.h"
#include "codec/psnr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace halv::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Picture start: 0000 0000 0000 0000 1000 00, then TR's first two bits in the third byte.
const Bytes kPsc = {0x00, 0x00, 0x80};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::size_t> Lengths(const std::vector<std::span<const std::uint8_t>>& pictures) {
  std::vector<std::size_t> out;
  for (auto p : pictures) out.push_back(p.size());
  return out;
}

struct SplitCase {
  const char* name;
  Bytes stream;
  std::size_t max_pictures;
  int result;
  std::vector<std::size_t> lengths;
};

TEST(EsSplit, SplitsAtByteAlignedStartCodes) {
  const SplitCase cases[] = {
      {"empty stream", {}, 8, 0, {}},
      {"shorter than a start code", {0x00, 0x00}, 8, 0, {}},
      {"only a start code", kPsc, 8, 1, {3}},
      {"two pictures", Concat({kPsc, {0x02, 0x1C}, kPsc, {0x04}}), 8, 1, {5, 4}},
      // TR bits in the third byte (0x81..0x83) still make a start code.
      {"TR bits in the third byte",
       Concat({{0x00, 0x00, 0x83, 0x11}, {0x00, 0x00, 0x81}}),
       8,
       1,
       {4, 3}},
      // 0x84 has the sixth bit set: a GOB-like code, not a picture start.
      {"0x84 is no start code", Concat({kPsc, {0x00, 0x00, 0x84, 0x00}}), 8, 1, {7}},
      {"leading garbage skipped", Concat({{0x12, 0x00}, kPsc, {0x55}}), 8, 0, {4}},
      {"no start code at all", {0x01, 0x02, 0x03, 0x04, 0x05}, 8, 0, {}},
      // Zero bytes before a start code belong to the picture before it.
      {"zero stuffing before the next start", Concat({kPsc, {0x10, 0x00}, kPsc}), 8, 1, {5, 3}},
      {"start code at the very end", Concat({kPsc, {0x7F}, kPsc}), 8, 1, {4, 3}},
      {"more pictures than allowed", Concat({kPsc, kPsc, kPsc}), 2, -1, {3, 3}},
      {"exactly as many as allowed", Concat({kPsc, kPsc}), 2, 1, {3, 3}},
      {"no pictures allowed", kPsc, 0, -1, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::span<const std::uint8_t>> pictures;
    EXPECT_EQ(SplitPictures(c.stream, c.max_pictures, pictures), c.result);
    EXPECT_EQ(Lengths(pictures), c.lengths);
    for (auto p : pictures) {
      // Every listed picture lies inside the stream and begins with a start code.
      ASSERT_GE(p.data(), c.stream.data());
      ASSERT_LE(p.data() + p.size(), c.stream.data() + c.stream.size());
      EXPECT_EQ(FindPictureStart(p, 0), 0u);
    }
  }
}

TEST(EsSplit, FindsEveryStartCodeAtAnyOffset) {
  // A start code placed at every offset of a run of nonzero filler is found exactly there, whatever
  // the skipping inside the search; and a search from just past it finds nothing more.
  for (std::size_t at = 0; at < 12; ++at) {
    Bytes data(16, 0x5A);
    data[at] = 0x00;
    data[at + 1] = 0x00;
    data[at + 2] = 0x80;
    SCOPED_TRACE(at);
    EXPECT_EQ(FindPictureStart(data, 0), at);
    EXPECT_EQ(FindPictureStart(data, at + 1), data.size());
  }
  const Bytes psc = kPsc;
  EXPECT_EQ(FindPictureStart(psc, 1), psc.size());
  EXPECT_EQ(FindPictureStart(psc, 100), psc.size());  // a start past the end finds nothing
  // Runs of zeros longer than two still end in a start code at the last two zeros.
  const Bytes zeros = {0x00, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(FindPictureStart(zeros, 0), 2u);
}

TEST(Psnr, KnownErrorsGiveKnownValues) {
  const int w = 4, h = 2;
  const std::size_t bytes = I420FrameBytes(w, h);
  ASSERT_EQ(bytes, 12u);
  Bytes a(bytes, 100);
  Bytes b = a;
  EXPECT_EQ(FramePsnr(a, b, w, h), std::numeric_limits<double>::infinity());

  // An error of 1 in every sample: MSE 1, PSNR 20 log10(255).
  for (auto& v : b) v = 101;
  EXPECT_NEAR(FramePsnr(a, b, w, h), 48.1308, 1e-4);

  // Errors in the chroma planes only: luma stays perfect, U and V show them.
  b = a;
  b[8] = 110;  // U: one of 2 samples off by 10 -> MSE 50
  b[10] = 90;  // V: likewise
  PsnrMeter meter;
  ASSERT_EQ(meter.Add(a, b, w, h), 0);
  EXPECT_EQ(meter.Y(), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(meter.U(), 10.0 * std::log10(255.0 * 255.0 / 50.0), 1e-9);
  EXPECT_NEAR(meter.V(), meter.U(), 1e-9);
  EXPECT_NEAR(meter.All(), 10.0 * std::log10(255.0 * 255.0 / (200.0 / 12.0)), 1e-9);

  // The sequence value comes from the total error: one perfect frame halves the MSE (+3.01 dB).
  const double one = meter.All();
  ASSERT_EQ(meter.Add(a, a, w, h), 0);
  EXPECT_NEAR(meter.All() - one, 10.0 * std::log10(2.0), 1e-9);
  EXPECT_EQ(meter.Frames(), 2u);
}

TEST(Psnr, RefusesSpansThatAreNotOneFrame) {
  Bytes frame(I420FrameBytes(4, 4), 0);
  Bytes shorter(frame.size() - 1, 0);
  PsnrMeter meter;
  EXPECT_EQ(meter.Add(frame, shorter, 4, 4), -1);
  EXPECT_EQ(meter.Add(shorter, frame, 4, 4), -1);
  EXPECT_EQ(meter.Add(frame, frame, 3, 4), -1);  // odd sizes have no 4:2:0 layout
  EXPECT_EQ(meter.Add(frame, frame, 0, 0), -1);
  EXPECT_EQ(meter.Frames(), 0u);
  EXPECT_EQ(FramePsnr(frame, shorter, 4, 4), -1.0);
}

}  // namespace
}  // namespace halv::codec
