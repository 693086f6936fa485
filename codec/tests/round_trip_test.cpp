// Encoder and decoder together: every picture the encoder reconstructs must decode to exactly the
// same pixels, and the decoder must take exactly the bytes the encoder reported, across sizes,
// quantisers, key periods, search modes, stride changes and dropped pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/encoder.h"
#include "codec/qv01.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

// A moving scene: a texture panning by (3, 2) pixels per picture with a bright square moving the
// other way, and a little noise, so that every macroblock type and non-zero vectors occur.
class Scene {
 public:
  Scene(int width, int height, int stride) : width_(width), height_(height), stride_(stride) {
    Resize(stride);
  }
  void Resize(int stride) {
    stride_ = stride;
    bytes_.assign(static_cast<std::size_t>(stride) * height_ * 3 / 2, 0);
    frame_.y = bytes_.data();
    frame_.u = frame_.y + static_cast<std::size_t>(stride) * height_;
    frame_.v = frame_.u + static_cast<std::size_t>(stride) * height_ / 4;
    frame_.stride = stride;
  }
  const PlanarFrame& Draw(int t) {
    std::uint32_t seed = static_cast<std::uint32_t>(t) * 7919u + 1;
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>(seed >> 30);
    };
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const int u = x + 3 * t, v = y + 2 * t;
        int p = ((u * 3 + v * 5) & 127) + (((u >> 3) ^ (v >> 3)) & 1) * 80 + noise();
        const int sx = width_ / 2 - 4 * t, sy = height_ / 3 + 3 * t;
        if (x >= sx && x < sx + 24 && y >= sy && y < sy + 20) p = 235;
        frame_.y[static_cast<std::size_t>(y) * stride_ + x] = static_cast<std::uint8_t>(p);
      }
    const int cs = stride_ / 2;
    for (int y = 0; y < height_ / 2; ++y)
      for (int x = 0; x < width_ / 2; ++x) {
        const int u = x + t, v = y + t;
        frame_.u[static_cast<std::size_t>(y) * cs + x] =
            static_cast<std::uint8_t>(96 + ((u * 2 + v) & 63));
        frame_.v[static_cast<std::size_t>(y) * cs + x] =
            static_cast<std::uint8_t>(160 - ((u + v * 3) & 63));
      }
    return frame_;
  }

 private:
  int width_, height_, stride_;
  std::vector<std::uint8_t> bytes_;
  PlanarFrame frame_;
};

struct Stream {
  EncoderParams enc;
  DecoderParams dec;
  std::vector<std::uint8_t> out;
  int compared = 0;  // pictures whose reconstruction was compared

  Stream(int w, int h, int quantizer, int interval, int mode) {
    enc.width = w;
    enc.height = h;
    enc.quantizer = quantizer;
    enc.key_frame_interval = interval;
    enc.motion_search = mode;
    dec.width = w;
    dec.height = h;
    out.resize(EncoderOutputBound(w, h));
  }
  ~Stream() {
    EncoderRelease(&enc);
    DecoderRelease(&dec);
  }
  bool Init() { return EncoderInit(&enc) == 0 && DecoderInit(&dec) == 0; }

  // Encodes with the given capacity and, unless the encoder refused, decodes and compares.
  // Returns the encoder's result.
  int Step(const PlanarFrame& input, const std::string& where, int capacity = -1) {
    const int cap = capacity < 0 ? static_cast<int>(out.size()) : capacity;
    const int n = EncodePicture(&enc, &input, out.data(), cap);
    if (n < 0) return n;  // the caller drops it: the decoder never sees it
    PlanarFrame* decoded = nullptr;
    const int used = DecodePicture(&dec, &decoded, out.data(), n);
    EXPECT_EQ(used, n) << where;
    if (used != n || decoded == nullptr) return n;
    EXPECT_EQ(dec.key_frame, enc.key_frame) << where;
    PlanarFrame rec;
    if (EncoderReconstruction(enc, &rec)) {
      ++compared;
      ExpectSamePlanes(rec, *decoded, where);
    }
    return n;
  }

  void ExpectSamePlanes(const PlanarFrame& a, const PlanarFrame& b, const std::string& where) {
    const int w = enc.width, h = enc.height;
    const struct {
      const std::uint8_t *pa, *pb;
      int sa, sb, pw, ph;
      const char* name;
    } planes[] = {
        {a.y, b.y, a.stride, b.stride, w, h, "Y"},
        {a.u, b.u, a.stride / 2, b.stride / 2, w / 2, h / 2, "U"},
        {a.v, b.v, a.stride / 2, b.stride / 2, w / 2, h / 2, "V"},
    };
    for (const auto& p : planes)
      for (int y = 0; y < p.ph; ++y) {
        const std::uint8_t* ra = p.pa + static_cast<std::ptrdiff_t>(y) * p.sa;
        const std::uint8_t* rb = p.pb + static_cast<std::ptrdiff_t>(y) * p.sb;
        if (std::memcmp(ra, rb, static_cast<std::size_t>(p.pw)) != 0) {
          int x = 0;
          while (ra[x] == rb[x]) ++x;
          ADD_FAILURE() << where << ": plane " << p.name << " differs at (" << x << ", " << y
                        << "): encoder " << int{ra[x]} << ", decoder " << int{rb[x]};
          return;
        }
      }
  }
};

struct SizeCase {
  int width, height, quantizer, interval, mode, pictures;
};

class RoundTripTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RoundTripTest, DecodedEqualsReconstruction) {
  const SizeCase c = GetParam();
  Stream s(c.width, c.height, c.quantizer, c.interval, c.mode);
  ASSERT_TRUE(s.Init());
  Scene scene(c.width, c.height, c.width);
  int inter = 0;
  for (int t = 0; t < c.pictures; ++t) {
    const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " q" +
                              std::to_string(c.quantizer) + " mode " + std::to_string(c.mode) +
                              " picture " + std::to_string(t);
    ASSERT_GT(s.Step(scene.Draw(t), where), 0) << where;
    inter += s.enc.key_frame == 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(inter, 0);
  EXPECT_GT(s.compared, c.pictures / 2);
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndModes, RoundTripTest,
    ::testing::Values(SizeCase{176, 144, 4, 30, 0, 6}, SizeCase{176, 144, 4, 30, 1, 6},
                      SizeCase{176, 144, 4, 30, 2, 6}, SizeCase{352, 288, 8, 5, 1, 8},
                      SizeCase{352, 288, 2, 30, 2, 4}, SizeCase{320, 240, 13, 3, 1, 7},
                      SizeCase{320, 240, 6, 30, 2, 4}, SizeCase{640, 480, 5, 30, 1, 4},
                      SizeCase{640, 480, 10, 30, 0, 4}, SizeCase{1280, 720, 4, 30, 1, 3},
                      SizeCase{1280, 720, 12, 30, 2, 2}, SizeCase{16, 16, 3, 30, 2, 5},
                      SizeCase{64, 16, 7, 30, 1, 5}),
    [](const ::testing::TestParamInfo<SizeCase>& param) {
      const SizeCase& c = param.param;
      return std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
             std::to_string(c.quantizer) + "_interval" + std::to_string(c.interval) + "_mode" +
             std::to_string(c.mode);
    });

TEST(RoundTripQuantizerTest, EveryQuantizerInEveryMode) {
  for (int q = 1; q <= 31; ++q)
    for (int mode = 0; mode <= 2; ++mode) {
      Stream s(64, 48, q, 30, mode);
      ASSERT_TRUE(s.Init());
      Scene scene(64, 48, 64);
      for (int t = 0; t < 3; ++t)
        ASSERT_GT(s.Step(scene.Draw(t), "q " + std::to_string(q) + " mode " + std::to_string(mode) +
                                            " picture " + std::to_string(t)),
                  0);
      if (::testing::Test::HasFailure()) return;
    }
}

// Changes a caller may make between pictures: quantiser, interval, search mode, the input's row
// step, a forced key picture, and a picture dropped for lack of room.
TEST(RoundTripChangesTest, SettingsChangeMidStream) {
  Stream s(176, 144, 6, 4, 1);
  ASSERT_TRUE(s.Init());
  Scene scene(176, 144, 176);
  for (int t = 0; t < 20; ++t) {
    const std::string where = "picture " + std::to_string(t);
    s.enc.quantizer = 2 + (t * 5) % 12;
    s.enc.motion_search = t % 3;
    s.enc.key_frame_interval = t < 10 ? 4 : 7;
    s.enc.force_key_frame = t == 13 ? 1 : 0;
    if (t == 6) scene.Resize(208);  // a new buffer pool with padded rows
    if (t == 9) scene.Resize(176);
    const int cap = t == 11 ? 40 : -1;  // picture 11 does not fit and is dropped
    const int n = s.Step(scene.Draw(t), where, cap);
    if (t == 11) {
      EXPECT_EQ(n, -1);
      continue;
    }
    ASSERT_GT(n, 0) << where;
    if (t == 6 || t == 7) {
      EXPECT_EQ(s.enc.key_frame, 0) << "a new row step keeps the reference: " << where;
    }
    if (t == 12 || t == 13) {
      EXPECT_EQ(s.enc.key_frame, 1) << where;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The plain and the highest kernel level must make exactly the pictures the decoder shows (whatever
// inverse transform form the decoder picks, they are the same function).
TEST(RoundTripChangesTest, PlainKernelsRoundTripToo) {
  ForcePlainKernels(true);
  Stream s(96, 64, 3, 30, 2);
  const bool ok = s.Init();
  Scene scene(96, 64, 96);
  for (int t = 0; ok && t < 4; ++t) s.Step(scene.Draw(t), "plain picture " + std::to_string(t));
  ForcePlainKernels(false);
  ASSERT_TRUE(ok);
  for (int t = 4; t < 8; ++t) s.Step(scene.Draw(t), "SIMD decoder, picture " + std::to_string(t));
  EXPECT_GE(s.compared, 6);
}

}  // namespace
}  // namespace halv::codec

namespace halv::codec {
namespace {

// A fixed camera: a still texture with fresh sensor noise of a few grey levels in every picture and
// one square crossing it, so most macroblocks are static but noisy (the zero-level shortcuts) and a
// few carry lone DC or full blocks. The decoder must show the encoder's reconstruction; returns the
// stream at the level the ceiling allows.
std::vector<std::vector<std::uint8_t>> CodeNoisyStillScene(int quantizer, int mode) {
  constexpr int kWidth = 176, kHeight = 144;
  std::vector<std::vector<std::uint8_t>> stream;
  Stream s(kWidth, kHeight, quantizer, 30, mode);
  EXPECT_TRUE(s.Init());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  PlanarFrame frame{bytes.data(), bytes.data() + kWidth * kHeight,
                    bytes.data() + kWidth * kHeight * 5 / 4, kWidth};
  for (int t = 0; t < 6; ++t) {
    std::uint32_t seed = static_cast<std::uint32_t>(t) * 2654435761u + 17;
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>(seed >> 29) - 3;  // -3..4
    };
    for (int y = 0; y < kHeight * 3 / 2; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int p = 60 + ((x * 7 + y * 3) & 63) + ((x / 6 + y / 5) % 2) * 50 + noise();
        if (y < kHeight && x >= 20 + 9 * t && x < 52 + 9 * t && y >= 30 + 5 * t && y < 62 + 5 * t)
          p = 200 + (x + y) % 9;
        bytes[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(p);
      }
    const std::string where = "q " + std::to_string(quantizer) + " mode " + std::to_string(mode) +
                              " picture " + std::to_string(t);
    const int n = s.Step(frame, where);
    EXPECT_GT(n, 0) << where;
    if (n <= 0) break;
    stream.emplace_back(s.out.begin(), s.out.begin() + n);
  }
  EXPECT_GT(s.compared, 3);
  return stream;
}

// Every kernel level gives the plain level's stream.
class RoundTripLevelTest : public KernelLevelTest {};

TEST_P(RoundTripLevelTest, NoisyStillSceneGivesThePlainStream) {
  for (const int quantizer : {2, 4, 5, 12}) {
    for (const int mode : {0, 2}) {
      const auto level = CodeNoisyStillScene(quantizer, mode);
      SetKernelCeiling(KernelLevel::kPlain);
      const auto plain = CodeNoisyStillScene(quantizer, mode);
      SetKernelCeiling(GetParam());
      EXPECT_EQ(level, plain) << "q " << quantizer << " mode " << mode;
    }
  }
}

INSTANTIATE_KERNEL_LEVELS(RoundTripLevelTest);

}  // namespace
}  // namespace halv::codec
