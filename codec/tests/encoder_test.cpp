// The encoder core: set-up refusals, picture types and the key period, the exact bits of simple
// pictures, quantiser handling, output capacity, and every kernel level giving the same stream.

#include "codec/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/cpu_info.h"
#include "codec/kernels.h"
#include "codec/motion_comp.h"
#include "codec/picture_header.h"
#include "codec/qv01.h"
#include "codec/tests/kernel_levels.h"

namespace halv::codec {
namespace {

// A 4:2:0 picture in one buffer, with a row step that may exceed the width.
struct TestPicture {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> bytes;
  PlanarFrame frame;

  TestPicture(int w, int h, int s) : width(w), height(h), stride(s) {
    bytes.assign(static_cast<std::size_t>(s) * h * 3 / 2, 0);
    frame.y = bytes.data();
    frame.u = frame.y + static_cast<std::size_t>(s) * h;
    frame.v = frame.u + static_cast<std::size_t>(s) * h / 4;
    frame.stride = s;
  }
  void Fill(std::uint8_t value) { std::fill(bytes.begin(), bytes.end(), value); }
  // Pseudo-random pixels: the hardest content for the coder.
  void Noise(std::uint32_t seed) {
    for (auto& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
  }
};

// An encoder instance released at the end of the test.
struct Encoder {
  EncoderParams params;
  int init = -1;
  Encoder(int w, int h, int quantizer, int interval, int mode = 0) {
    params.width = w;
    params.height = h;
    params.quantizer = quantizer;
    params.key_frame_interval = interval;
    params.motion_search = mode;
    init = EncoderInit(&params);
  }
  ~Encoder() { EncoderRelease(&params); }
  std::vector<std::uint8_t> Encode(const TestPicture& pic, int* result = nullptr) {
    std::vector<std::uint8_t> out(EncoderOutputBound(params.width, params.height));
    const int n = EncodePicture(&params, &pic.frame, out.data(), static_cast<int>(out.size()));
    if (result != nullptr) *result = n;
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }
};

PictureHeader ReadHeader(const std::vector<std::uint8_t>& picture) {
  BitReader r(picture);
  PictureHeader h;
  EXPECT_EQ(ReadPictureHeader(r, PictureHeader{}, &h), 0);
  return h;
}

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  std::string s;
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    s += (s.empty() ? "" : " ") + std::string(buf);
  }
  return s;
}

TEST(EncoderInitTest, RefusesSizesTheHeaderCannotCarry) {
  struct Case {
    int w, h, expected;
  };
  const Case cases[] = {
      {330, 240, -1}, {320, 250, -1}, {0, 0, -1},  {-16, 16, -1}, {16, -16, -1},
      {2064, 16, -1}, {16, 2048, -1}, {16, 16, 0}, {176, 144, 0}, {2048, 2032, 0},
  };
  for (const Case& c : cases) {
    EncoderParams p;
    p.width = c.w;
    p.height = c.h;
    p.quantizer = 4;
    p.key_frame_interval = 30;
    EXPECT_EQ(EncoderInit(&p), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(p.context != nullptr, c.expected == 0) << c.w << "x" << c.h;
    EncoderRelease(&p);
    EXPECT_EQ(p.context, nullptr);
    EncoderRelease(&p);  // a second release finds nothing to free
  }
  EXPECT_EQ(EncoderInit(nullptr), -1);
}

TEST(EncoderQualityTest, QualityMapsToQuantizer) {
  struct Case {
    double quality;
    int quantizer;
  };
  const Case cases[] = {
      {1.0, 2},   {0.8, 4},       {80 * 0.01, 4}, {0.5, 7},           {0.0, 13},
      {0.01, 12}, {1.000001, -1}, {-0.1, -1},     {std::nan(""), -1}, {HUGE_VAL, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(QuantizerFromQuality(c.quality), c.quantizer) << c.quality;
  EXPECT_DOUBLE_EQ(QualityFromQuantizer(7), 6.0 / 11.0);
  EXPECT_EQ(static_cast<int>(QualityFromQuantizer(QuantizerFromQuality(0.8)) * 100), 81);
}

TEST(EncoderPictureTest, UniformPictureGivesKnownBits) {
  Encoder enc(176, 144, 10, 30);
  ASSERT_EQ(enc.init, 0);
  TestPicture pic(176, 144, 176);
  pic.Fill(128);

  // Intra: the header, then per macroblock MCBPC 1, CBPY 0011 and six INTRADC 255.
  const auto first = enc.Encode(pic);
  EXPECT_EQ(enc.params.key_frame, 1);
  ASSERT_EQ(first.size(), 666u);
  EXPECT_EQ(Hex(first, 0, 9), "00 00 80 02 1C A0 01 00 12");
  EXPECT_EQ(Hex(first, 9, 4), "93 FF FF FF")
      << "header tail 100, MCBPC 1, CBPY 0011, INTRADC 255...";

  PlanarFrame rec;
  ASSERT_TRUE(EncoderReconstruction(enc.params, &rec));
  for (int i = 0; i < 176 * 144; ++i) ASSERT_EQ(rec.y[i], 128) << i;

  // The same picture again, zero-vector mode: every macroblock is the single bit COD 1.
  const auto second = enc.Encode(pic);
  EXPECT_EQ(enc.params.key_frame, 0);
  ASSERT_EQ(second.size(), 22u);
  EXPECT_EQ(Hex(second, 0, 9), "00 00 80 06 1C A0 01 04 12");
  EXPECT_EQ(Hex(second, 19, 3), "FF FF FC");
}

TEST(EncoderPictureTest, CustomSizeHeaderCarriesCpfmt) {
  Encoder enc(320, 240, 10, 30);
  ASSERT_EQ(enc.init, 0);
  TestPicture pic(320, 240, 320);
  pic.Fill(128);
  const auto bytes = enc.Encode(pic);
  EXPECT_EQ(Hex(bytes, 0, 12), "00 00 80 02 1C E0 01 00 11 13 E3 C5");
  const PictureHeader h = ReadHeader(bytes);
  EXPECT_EQ(h.width, 320);
  EXPECT_EQ(h.height, 240);
}

// Picture types and TR over a run of pictures, with the force flag set for some of them.
TEST(EncoderPictureTest, KeyPeriodAndForcedKeyPictures) {
  struct Case {
    const char* name;
    int interval;
    std::vector<int> forced;  // picture indexes coded with force_key_frame = 1
    std::string types;        // I or P per picture
    std::vector<int> tr;
  };
  const Case cases[] = {
      {"interval 3", 3, {}, "IPPIPPI", {0, 1, 2, 0, 1, 2, 0}},
      {"interval 0", 0, {}, "IIII", {0, 0, 0, 0}},
      {"interval 1", 1, {}, "IIII", {0, 0, 0, 0}},
      {"forced restarts the period", 4, {2}, "IPIPPPI", {0, 1, 0, 1, 2, 3, 0}},
      {"force left on", 4, {1, 2, 3}, "IIIIP", {0, 0, 0, 0, 1}},
      {"negative interval", -5, {}, "III", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Encoder enc(32, 32, 8, c.interval);
    ASSERT_EQ(enc.init, 0);
    TestPicture pic(32, 32, 32);
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      pic.Noise(static_cast<std::uint32_t>(i));
      enc.params.force_key_frame =
          std::count(c.forced.begin(), c.forced.end(), static_cast<int>(i)) ? 1 : 0;
      const auto bytes = enc.Encode(pic);
      ASSERT_FALSE(bytes.empty()) << c.name;
      const PictureHeader h = ReadHeader(bytes);
      const bool intra = c.types[i] == 'I';
      EXPECT_EQ(h.picture_type, intra ? kPictureIntra : kPictureInter)
          << c.name << " picture " << i;
      EXPECT_EQ(enc.params.key_frame, intra ? 1 : 0) << c.name << " picture " << i;
      EXPECT_EQ(h.temporal_reference, c.tr[i]) << c.name << " picture " << i;
    }
  }
}

TEST(EncoderPictureTest, LongPeriodIntraAtMultiplesAndTrWraps) {
  Encoder enc(16, 16, 8, 300);
  ASSERT_EQ(enc.init, 0);
  TestPicture pic(16, 16, 16);
  pic.Fill(90);
  for (int i = 0; i < 302; ++i) {
    const auto bytes = enc.Encode(pic);
    const PictureHeader h = ReadHeader(bytes);
    ASSERT_EQ(h.picture_type, i % 300 == 0 ? kPictureIntra : kPictureInter) << i;
    ASSERT_EQ(h.temporal_reference, (i % 300) % 256) << i;
  }
}

TEST(EncoderPictureTest, QuantizerTakenPerPictureWithinTheCodableRange) {
  struct Case {
    int given, pquant;
  };
  const Case cases[] = {{10, 10}, {2, 2}, {31, 31}, {1, 2}, {0, 2}, {-3, 2}, {32, 31}, {1000, 31}};
  Encoder enc(32, 32, 5, 30);
  ASSERT_EQ(enc.init, 0);
  TestPicture pic(32, 32, 32);
  pic.Noise(7);
  for (const Case& c : cases) {
    enc.params.quantizer = c.given;
    EXPECT_EQ(ReadHeader(enc.Encode(pic)).quantizer, c.pquant) << c.given;
  }
}

TEST(EncoderPictureTest, RefusesUnusableInput) {
  Encoder enc(32, 32, 5, 30);
  ASSERT_EQ(enc.init, 0);
  TestPicture pic(32, 32, 32);
  std::vector<std::uint8_t> out(EncoderOutputBound(32, 32));
  const int cap = static_cast<int>(out.size());

  EXPECT_EQ(EncodePicture(&enc.params, nullptr, out.data(), cap), -1);
  EXPECT_EQ(EncodePicture(&enc.params, &pic.frame, nullptr, cap), -1);
  EXPECT_EQ(EncodePicture(&enc.params, &pic.frame, out.data(), 0), -1);
  PlanarFrame narrow = pic.frame;
  narrow.stride = 16;
  EXPECT_EQ(EncodePicture(&enc.params, &narrow, out.data(), cap), -1);
  PlanarFrame no_chroma = pic.frame;
  no_chroma.v = nullptr;
  EXPECT_EQ(EncodePicture(&enc.params, &no_chroma, out.data(), cap), -1);
  EncoderParams none;
  EXPECT_EQ(EncodePicture(&none, &pic.frame, out.data(), cap), -1);
  EXPECT_GT(EncodePicture(&enc.params, &pic.frame, out.data(), cap), 0);
}

// Noise at the finest quantiser with capacities around what the picture needs: never a byte past
// the capacity, -1 when it does not fit, and the next picture is intra because the caller drops
// the failed one.
TEST(EncoderCapacityTest, NeverWritesPastTheCapacity) {
  TestPicture pic(48, 32, 48);
  pic.Noise(99);
  int needed = 0;
  {
    Encoder probe(48, 32, 2, 30);
    needed = static_cast<int>(probe.Encode(pic).size());
  }
  ASSERT_GT(needed, 48 * 32 * 3 / 2) << "noise at quantiser 2 exceeds the raw size";

  for (const int cap : {1, 9, 10, needed / 2, needed - 4, needed - 1, needed}) {
    Encoder enc(48, 32, 2, 30);
    ASSERT_EQ(enc.init, 0);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(cap) + 64, 0xA5);
    const int n = EncodePicture(&enc.params, &pic.frame, out.data(), cap);
    EXPECT_EQ(n, cap >= needed ? needed : -1) << cap;
    for (std::size_t i = static_cast<std::size_t>(cap); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xA5) << "capacity " << cap << " overrun at " << i;

    // A second picture with room: intra when the first was dropped, else inter.
    std::vector<std::uint8_t> room(EncoderOutputBound(48, 32));
    ASSERT_GT(EncodePicture(&enc.params, &pic.frame, room.data(), static_cast<int>(room.size())),
              0);
    EXPECT_EQ(enc.params.key_frame, n < 0 ? 1 : 0) << cap;
  }
}

TEST(EncoderCapacityTest, BoundHoldsNoiseInEveryMode) {
  for (int mode = 0; mode <= 2; ++mode) {
    Encoder enc(64, 48, 2, 30, mode);
    ASSERT_EQ(enc.init, 0);
    TestPicture pic(64, 48, 64);
    for (int i = 0; i < 3; ++i) {
      pic.Noise(static_cast<std::uint32_t>(100 + i));
      int n = 0;
      enc.Encode(pic, &n);
      EXPECT_GT(n, 0);
      EXPECT_LE(static_cast<std::size_t>(n), EncoderOutputBound(64, 48));
    }
  }
  EXPECT_EQ(EncoderOutputBound(330, 240), 0u);
}

// Streams and reconstructions (after each picture) of a textured pattern moving 1 pixel right
// and down per picture, plus noise, at the level the ceiling allows.
struct CodedClip {
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::vector<std::uint8_t>> reconstructions;
};

CodedClip EncodeMovingPattern(int mode) {
  CodedClip out;
  Encoder enc(96, 64, 3, 4, mode);
  EXPECT_EQ(enc.init, 0);
  TestPicture pic(96, 64, 96);
  for (int t = 0; t < 6; ++t) {
    std::uint32_t seed = static_cast<std::uint32_t>(t);
    for (int y = 0; y < 64 * 3 / 2; ++y)
      for (int x = 0; x < 96; ++x) {
        seed = seed * 1664525u + 1013904223u;
        pic.bytes[static_cast<std::size_t>(y) * 96 + x] = static_cast<std::uint8_t>(
            ((x - t) * 5 + (y - t) * 3 + (((x - t) * (y - t)) >> 4)) + (seed >> 29));
      }
    out.streams.push_back(enc.Encode(pic));
    // The reconstruction too, whole after each picture: the last picture's is read by no later
    // one, so the streams alone would miss a block never stored there. (None is made before a
    // key picture.)
    PlanarFrame rec;
    if (EncoderReconstruction(enc.params, &rec))
      out.reconstructions.emplace_back(rec.y, rec.y + 96 * 64 * 3 / 2);
    else
      out.reconstructions.emplace_back();
  }
  return out;
}

// Every level must give exactly the plain level's stream and reconstructions, in every search mode.
class EncoderLevelTest : public KernelLevelTest {};

TEST_P(EncoderLevelTest, GivesThePlainStreamAndReconstructions) {
  for (int mode = 0; mode <= 2; ++mode) {
    const CodedClip level = EncodeMovingPattern(mode);
    SetKernelCeiling(KernelLevel::kPlain);
    const CodedClip plain = EncodeMovingPattern(mode);
    SetKernelCeiling(GetParam());
    EXPECT_EQ(level.streams, plain.streams) << "mode " << mode;
    EXPECT_EQ(level.reconstructions, plain.reconstructions) << "mode " << mode;
  }
}

INSTANTIATE_KERNEL_LEVELS(EncoderLevelTest);

// The prediction kernels must predict exactly as the decoder's motion compensation does.
TEST(PlainBlockKernels, PredictionMatchesTheDecodersInterpolation) {
  std::vector<std::uint8_t> ref(20 * 20), cur(8 * 8);
  std::uint32_t seed = 5;
  for (auto& b : ref) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  for (std::size_t i = 0; i < cur.size(); ++i) cur[i] = static_cast<std::uint8_t>(i * 4);
  ref[0] = 255;
  ref[1] = 255;
  ref[20] = 255;
  ref[21] = 254;  // four-point average with the +2 rounding at the top of the range

  const KernelTable& k = KernelsFor(KernelLevel::kPlain);
  alignas(64) std::int16_t residual[64], prediction[64];
  std::uint8_t expected[64];
  for (int variant = 0; variant < 4; ++variant) {
    const bool hx = variant & 1, hy = variant & 2;
    PredictBlock(expected, 8, ref.data(), 20, 20, 20, 0, 0, hx, hy, 8);
    if (hx && hy)
      k.predict_block_half_xy(residual, prediction, cur.data(), ref.data(), 8, 20, 0);
    else if (hx)
      k.predict_block_half_x(residual, prediction, cur.data(), ref.data(), 8, 20, 0);
    else if (hy)
      k.predict_block_half_y(residual, prediction, cur.data(), ref.data(), 8, 20, 0);
    else
      k.predict_block(residual, prediction, cur.data(), ref.data(), 8, 20);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(prediction[i], expected[i]) << "variant " << variant << " pixel " << i;
      ASSERT_EQ(residual[i], cur[static_cast<std::size_t>(i)] - expected[i])
          << "variant " << variant;
    }
  }
}

TEST(PlainBlockKernels, ResidualClampsAndCodedBlockPatternOrder) {
  const KernelTable& k = KernelsFor(KernelLevel::kPlain);
  alignas(64) std::int16_t residual[64] = {10, -10, 300, -300};
  alignas(64) std::int16_t prediction[64] = {250, 5, 0, 255};
  std::uint8_t out[8 * 8] = {};
  k.add_residual(out, residual, prediction, 8);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 0);

  alignas(64) std::int16_t six[6 * 64] = {};
  six[0 * 64 + 0] = 5;    // Y0: DC only -> intra 0, inter 1
  six[1 * 64 + 63] = -1;  // Y1: last AC
  six[5 * 64 + 1] = 2;    // V: first AC
  EXPECT_EQ(k.coded_block_pattern_intra(six), 0b010001);
  EXPECT_EQ(k.coded_block_pattern_inter(six), 0b110001);
}

}  // namespace
}  // namespace halv::codec
