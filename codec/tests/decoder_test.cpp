// The decoder core on hand-built pictures: sizes and their changes, reference handling, vectors,
// DQUANT, refused headers, and damaged data that must never make it read or write out of bounds.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/es_split.h"
#include "codec/h263_vlc.h"
#include "codec/macroblock_syntax.h"
#include "codec/picture_header.h"
#include "codec/psnr.h"
#include "codec/qv01.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace halv::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds one picture with the bitstream writer.
class PictureWriter {
 public:
  PictureWriter() : buffer_(1 << 20), w_(buffer_) {}
  BitWriter& w() { return w_; }

  void Header(int width, int height, int type, int quantizer) {
    PictureHeader h;
    h.width = width;
    h.height = height;
    h.picture_type = type;
    h.quantizer = quantizer;
    EXPECT_TRUE(WritePictureHeader(w_, h));
  }
  // H.263's first-version header: plain PTYPE with a standard source format.
  void PlainHeader(int format, int type, int quantizer) {
    w_.PutBits(0x20, 22);  // PSC
    w_.PutBits(0, 8);      // TR
    w_.PutBits(0b10, 2);
    w_.PutBits(0, 3);
    w_.PutBits(static_cast<uint32_t>(format), 3);
    w_.PutBits(static_cast<uint32_t>(type), 1);
    w_.PutBits(0, 4);  // UMV, SAC, AP, PB
    w_.PutBits(static_cast<uint32_t>(quantizer), 5);
    w_.PutBits(0, 2);  // CPM, PEI
  }
  // An intra macroblock whose six blocks are flat at the given DC levels (no coefficients).
  void FlatIntra(bool inter_picture, const int (&dc)[6]) {
    WriteIntraMacroblockHeader(w_, inter_picture, 0);
    for (int level : dc) EXPECT_TRUE(WriteIntraDc(w_, level));
  }
  Bytes Finish() {
    const int64_t n = w_.Finish();
    EXPECT_GT(n, 0);
    return Bytes(buffer_.begin(), buffer_.begin() + std::max<int64_t>(n, 0));
  }

 private:
  Bytes buffer_;
  BitWriter w_;
};

Bytes UniformIntra(int width, int height, int dc) {
  PictureWriter p;
  p.Header(width, height, kPictureIntra, 10);
  const int v[6] = {dc, dc, dc, dc, dc, dc};
  for (int i = 0; i < (width / 16) * (height / 16); ++i) p.FlatIntra(false, v);
  return p.Finish();
}

// Every 8x8 block flat at its own level (1..254), so that each pixel tells where it came from.
int BlockLevel(int mb, int block) { return 1 + (mb * 37 + block * 53) % 250; }

Bytes PatternedIntra(int width, int height) {
  PictureWriter p;
  p.Header(width, height, kPictureIntra, 10);
  for (int mb = 0; mb < (width / 16) * (height / 16); ++mb) {
    const int v[6] = {BlockLevel(mb, 0), BlockLevel(mb, 1), BlockLevel(mb, 2),
                      BlockLevel(mb, 3), BlockLevel(mb, 4), BlockLevel(mb, 5)};
    p.FlatIntra(false, v);
  }
  return p.Finish();
}

Bytes AllNotCoded(int width, int height) {
  PictureWriter p;
  p.Header(width, height, kPictureInter, 10);
  for (int i = 0; i < (width / 16) * (height / 16); ++i) WriteNotCodedMacroblock(p.w());
  return p.Finish();
}

Bytes FrameBytes(const PlanarFrame* f, int width, int height) {
  return Bytes(f->y, f->y + width * height * 3 / 2);
}

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DecoderInit(&params_), 0); }
  void TearDown() override {
    DecoderRelease(&params_);
    EXPECT_EQ(params_.context, nullptr);
  }
  int Decode(const Bytes& picture) {
    frame_ = nullptr;
    return DecodePicture(&params_, &frame_, picture.data(), static_cast<int>(picture.size()));
  }
  Bytes Output() const { return FrameBytes(frame_, params_.width, params_.height); }

  DecoderParams params_;
  PlanarFrame* frame_ = nullptr;
};

TEST_F(Decoder, FirstPictureAndSizeChangesSetTheParameterBlock) {
  params_.width = 320;  // whatever the caller expected, the picture decides
  params_.height = 240;
  struct Step {
    int width;
    int height;
    int dc;
    int bytes;  // 0: not checked
  };
  // A flat QCIF I picture: 75 header bits and 99 x 53 macroblock bits = 666 bytes.
  const Step steps[] = {
      {176, 144, 128, 666}, {352, 288, 60, 0}, {176, 144, 200, 666}, {320, 240, 17, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const Bytes picture = UniformIntra(s.width, s.height, s.dc);
    const int used = Decode(picture);
    EXPECT_EQ(used, static_cast<int>(picture.size()));
    if (s.bytes != 0) {
      EXPECT_EQ(used, s.bytes);
    }
    ASSERT_EQ(params_.width, s.width);
    ASSERT_EQ(params_.height, s.height);
    EXPECT_EQ(params_.key_frame, 1);
    ASSERT_NE(frame_, nullptr);
    EXPECT_EQ(frame_->stride, s.width);
    // One contiguous I420 block.
    EXPECT_EQ(frame_->u, frame_->y + s.width * s.height);
    EXPECT_EQ(frame_->v, frame_->u + s.width * s.height / 4);
    const Bytes out = Output();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t v) { return v == s.dc; }));
  }
}

TEST_F(Decoder, StartAddressDoesNotMatter) {
  const Bytes picture = PatternedIntra(64, 48);
  ASSERT_GT(Decode(picture), 0);
  const Bytes expected = Output();
  for (std::size_t offset = 1; offset < 4; ++offset) {
    Bytes shifted(offset, 0xFF);
    shifted.insert(shifted.end(), picture.begin(), picture.end());
    PlanarFrame* f = nullptr;
    ASSERT_EQ(
        DecodePicture(&params_, &f, shifted.data() + offset, static_cast<int>(picture.size())),
        static_cast<int>(picture.size()));
    EXPECT_EQ(FrameBytes(f, 64, 48), expected) << "offset " << offset;
  }
}

TEST_F(Decoder, InterPicturesNeedAndFollowTheirReference) {
  // No reference yet: refused rather than predicted from uninitialised memory.
  EXPECT_EQ(Decode(AllNotCoded(176, 144)), -1);

  const Bytes first = PatternedIntra(176, 144);
  ASSERT_GT(Decode(first), 0);
  const Bytes a = Output();

  // All macroblocks not coded: the header and one COD bit each, 174 bits = 22 bytes.
  const Bytes skip = AllNotCoded(176, 144);
  ASSERT_EQ(skip.size(), 22u);
  ASSERT_EQ(Decode(skip), 22);
  EXPECT_EQ(params_.key_frame, 0);
  EXPECT_EQ(Output(), a);

  // A P picture of intra macroblocks at another level, then a skipped one: the skipped picture
  // shows the P picture before it, not the I picture.
  PictureWriter p;
  p.Header(176, 144, kPictureInter, 10);
  const int v[6] = {90, 91, 92, 93, 94, 95};
  for (int i = 0; i < 99; ++i) p.FlatIntra(true, v);
  const Bytes intra_in_p = p.Finish();
  ASSERT_EQ(Decode(intra_in_p), static_cast<int>(intra_in_p.size()));
  const Bytes b = Output();
  ASSERT_NE(b, a);
  ASSERT_EQ(Decode(skip), 22);
  EXPECT_EQ(Output(), b);

  // A change of size discards the reference.
  ASSERT_GT(Decode(UniformIntra(352, 288, 50)), 0);
  EXPECT_EQ(Decode(AllNotCoded(176, 144)), -1);
  EXPECT_EQ(params_.width, 176);
}

TEST_F(Decoder, VectorsUseTheMedianPredictorAndFoldIntoRange) {
  constexpr int kW = 64;
  constexpr int kH = 48;
  const Bytes reference = PatternedIntra(kW, kH);
  ASSERT_GT(Decode(reference), 0);
  const Bytes ref = Output();

  // (macroblock, MVD x, MVD y, expected vector x, y); other macroblocks are not coded (0, 0).
  struct Mb {
    int index;
    int mvd_x;
    int mvd_y;
    int vx;
    int vy;
  };
  const Mb mbs[] = {
      {0, 16, 0, 16, 0},    // first macroblock: predictor (0, 0)
      {1, 0, 2, 16, 2},     // first row: predictor is the left vector
      {2, 32, -2, -16, 0},  // 16 + 32 = 48 folds to -16
      {3, 26, 10, 10, 10},
      {4, 0, 0, 16, 0},   // first column: median of 0, above (16, 0), above right (16, 2)
      {5, 0, 6, 16, 6},   // median of left (16, 0), above (16, 2), above right (-16, 0)
      {6, -4, -2, 6, 4},  // median of (16, 6), (-16, 0), (10, 10) = (10, 6)
      {7, -2, 0, 4, 4},   // last column: median of left (6, 4), above (10, 10) and 0
  };
  PictureWriter p;
  p.Header(kW, kH, kPictureInter, 10);
  std::size_t next = 0;
  for (int i = 0; i < (kW / 16) * (kH / 16); ++i) {
    if (next < std::size(mbs) && mbs[next].index == i) {
      WriteInterMacroblockHeader(p.w(), 0, mbs[next].mvd_x, mbs[next].mvd_y);
      ++next;
    } else {
      WriteNotCodedMacroblock(p.w());
    }
  }
  ASSERT_GT(Decode(p.Finish()), 0);
  const Bytes out = Output();
  for (const Mb& mb : mbs) {
    SCOPED_TRACE("macroblock " + std::to_string(mb.index));
    const int x0 = 16 * (mb.index % (kW / 16));
    const int y0 = 16 * (mb.index / (kW / 16));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // The reference is flat per 8x8 block, so whole-pel positions suffice for even vectors and
        // edge pixels repeat outside the picture.
        const int sx = std::clamp(x0 + x + (mb.vx >> 1), 0, kW - 1);
        const int sy = std::clamp(y0 + y + (mb.vy >> 1), 0, kH - 1);
        ASSERT_EQ(out[static_cast<std::size_t>((y0 + y) * kW + x0 + x)],
                  ref[static_cast<std::size_t>(sy * kW + sx)])
            << "pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(Decoder, DquantChangesCarryOverAndClamp) {
  // A flat 128 QCIF picture, then a first-version P picture with PQUANT 10 whose INTER+Q
  // macroblocks each add one coefficient (level 10 at position 0) to Y1. The pixel offset shows
  // the quantiser in force: 128 + ((8 x dequantised + 32) >> 6).
  ASSERT_GT(Decode(UniformIntra(176, 144, 128)), 0);
  struct Mb {
    int code;       // DQUANT
    int quantizer;  // in force after it
  };
  std::vector<Mb> mbs = {{0b00, 9}, {0b01, 7}, {0b10, 8}, {0b11, 10}};
  for (int q = 12; q <= 30; q += 2) mbs.push_back({0b11, q});
  mbs.push_back({0b11, 31});  // 32 clamps to 31
  mbs.push_back({0b10, 31});
  mbs.push_back({0b01, 29});
  for (int q = 27; q >= 1; q -= 2) mbs.push_back({0b01, q});
  mbs.push_back({0b01, 1});  // -1 clamps to 1
  mbs.push_back({0b00, 1});

  PictureWriter p;
  p.PlainHeader(2, 1, 10);
  for (const Mb& mb : mbs) {
    p.w().PutBits(0, 1);  // COD
    ASSERT_TRUE(WriteMcbpcInter(p.w(), kMbInterQ, 0));
    WriteCbpy(p.w(), 15 - 0b1000);  // Y1 coded, inverted sense
    p.w().PutBits(static_cast<uint32_t>(mb.code), 2);
    ASSERT_TRUE(WriteMvd(p.w(), 0));
    ASSERT_TRUE(WriteMvd(p.w(), 0));
    ASSERT_TRUE(WriteTcoef(p.w(), 1, 0, 10));
  }
  for (std::size_t i = mbs.size(); i < 99; ++i) WriteNotCodedMacroblock(p.w());
  const Bytes picture = p.Finish();
  ASSERT_EQ(Decode(picture), static_cast<int>(picture.size()));
  const Bytes out = Output();
  for (std::size_t i = 0; i < mbs.size(); ++i) {
    const int q = mbs[i].quantizer;
    const int dequantised = q * 21 - (q % 2 == 0 ? 1 : 0);
    const int expected = 128 + ((8 * dequantised + 32) >> 6);
    const int x0 = 16 * static_cast<int>(i % 11);
    const int y0 = 16 * static_cast<int>(i / 11);
    EXPECT_EQ(out[static_cast<std::size_t>(y0 * 176 + x0)], expected)
        << "macroblock " << i << " quantizer " << q;
    EXPECT_EQ(out[static_cast<std::size_t>(y0 * 176 + x0 + 8)], 128)
        << "Y2 untouched, macroblock " << i;
  }
}

TEST_F(Decoder, RefusedHeadersKeepTheLastGoodPicture) {
  ASSERT_GT(Decode(PatternedIntra(176, 144)), 0);
  const Bytes good = Output();
  const Bytes valid = UniformIntra(176, 144, 30);

  Bytes bad_psc = valid;
  bad_psc[2] ^= 0x80;
  Bytes bad_ptype = valid;
  bad_ptype[3] ^= 0x01;  // PTYPE bit 2 (must be 0) is the last bit of byte 3
  PictureWriter custom;
  custom.Header(100, 100, kPictureIntra, 10);  // a size that is not a multiple of 16
  const Bytes cases[] = {bad_psc, bad_ptype, custom.Finish(),
                         Bytes(valid.begin(), valid.begin() + 5)};
  for (const Bytes& c : cases) EXPECT_EQ(Decode(c), -1);
  EXPECT_EQ(params_.width, 176);
  // The frames were not exchanged: an all-skipped picture still shows the last good picture.
  ASSERT_EQ(Decode(AllNotCoded(176, 144)), 22);
  EXPECT_EQ(Output(), good);

  PlanarFrame* f = nullptr;
  EXPECT_EQ(DecodePicture(&params_, &f, valid.data(), 0), -1);
  EXPECT_EQ(DecodePicture(&params_, &f, nullptr, 10), -1);
  EXPECT_EQ(DecodePicture(&params_, nullptr, valid.data(), static_cast<int>(valid.size())), -1);
  DecoderParams none;
  EXPECT_EQ(DecodePicture(&none, &f, valid.data(), static_cast<int>(valid.size())), -1);
  DecoderRelease(&none);  // nothing to release: no effect
}

// A small I picture and a P picture with vectors, intra macroblocks and coefficients (escapes and
// long runs included), as material for damage.
std::vector<Bytes> RichPictures(int width, int height) {
  std::mt19937 rng(2024);
  std::vector<Bytes> out;
  for (int type : {kPictureIntra, kPictureInter}) {
    PictureWriter p;
    p.Header(width, height, type, 6);
    for (int mb = 0; mb < (width / 16) * (height / 16); ++mb) {
      const bool intra = type == kPictureIntra || mb % 3 == 0;
      const int cbp = static_cast<int>(rng() % 63) + 1;
      int16_t levels[6][64] = {};
      for (auto& block : levels) {
        for (int k = 0; k < 4; ++k)
          block[rng() % 64] = static_cast<int16_t>(static_cast<int>(rng() % 255) - 127);
        block[63] = 1;  // a coefficient at the last scan position (after a long run)
      }
      if (intra) {
        WriteIntraMacroblockHeader(p.w(), type == kPictureInter, cbp);
      } else {
        WriteInterMacroblockHeader(p.w(), cbp, static_cast<int>(rng() % 41) - 20,
                                   static_cast<int>(rng() % 41) - 20);
      }
      for (int b = 0; b < 6; ++b) {
        if (intra) {
          EXPECT_TRUE(WriteIntraDc(p.w(), 1 + static_cast<int>(rng() % 254)));
        }
        if ((cbp >> (5 - b)) & 1) {
          EXPECT_TRUE(WriteBlockCoefficients(p.w(), levels[b], intra ? 1 : 0));
        }
      }
    }
    out.push_back(p.Finish());
  }
  return out;
}

TEST_F(Decoder, RichPicturesDecodeWhole) {
  const std::vector<Bytes> pictures = RichPictures(48, 32);
  for (const Bytes& pic : pictures) EXPECT_EQ(Decode(pic), static_cast<int>(pic.size()));
}

// Truncated and bit-flipped pictures: each call returns -1 or a byte count within the data, and
// ASan/UBSan watch every read and write.
TEST_F(Decoder, DamagedPicturesStayInBounds) {
  const std::vector<Bytes> pictures = RichPictures(48, 32);
  const Bytes& intra = pictures[0];
  const Bytes& inter = pictures[1];
  const auto check = [&](const Bytes& data, const std::string& what) {
    // Copy into an exactly sized heap block so that any read past the end is caught.
    const auto exact = std::make_unique<uint8_t[]>(data.size());
    std::memcpy(exact.get(), data.data(), data.size());
    PlanarFrame* f = nullptr;
    const int used = DecodePicture(&params_, &f, exact.get(), static_cast<int>(data.size()));
    ASSERT_TRUE(used == -1 || (used > 0 && used <= static_cast<int>(data.size())))
        << what << ": " << used;
    if (used > 0) {
      ASSERT_NE(f, nullptr) << what;
    }
  };
  for (const Bytes* pic : {&intra, &inter}) {
    for (std::size_t n = 1; n < pic->size(); ++n) {
      check(intra, "intra reference");
      check(Bytes(pic->begin(), pic->begin() + static_cast<std::ptrdiff_t>(n)),
            "truncated to " + std::to_string(n));
    }
    for (std::size_t bit = 0; bit < pic->size() * 8; ++bit) {
      Bytes flipped = *pic;
      flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      check(intra, "intra reference");
      check(flipped, "bit " + std::to_string(bit) + " flipped");
    }
  }

  // Hand-made cases outside the subset or past the block's end.
  const auto one_macroblock = [](int type, auto&& body) {
    PictureWriter p;
    p.Header(16, 16, type, 8);
    body(p.w());
    return p.Finish();
  };
  const Bytes hand_made[] = {
      // Escape events whose runs pass scan position 63.
      one_macroblock(kPictureInter,
                     [](BitWriter& w) {
                       WriteInterMacroblockHeader(w, 0b100000, 0, 0);
                       w.PutBits(0b0000011, 7);
                       w.PutBits(0, 1);
                       w.PutBits(60, 6);
                       w.PutBits(5, 8);
                       w.PutBits(0b0000011, 7);
                       w.PutBits(1, 1);
                       w.PutBits(63, 6);
                       w.PutBits(0x80, 8);
                     }),
      // INTER4V, then stuffing codes until the data ends.
      one_macroblock(kPictureInter,
                     [](BitWriter& w) {
                       w.PutBits(0, 1);
                       WriteMcbpcInter(w, kMbInter4V, 0);
                       w.PutBits(0xFFFFFFFF, 32);
                     }),
      one_macroblock(kPictureInter,
                     [](BitWriter& w) {
                       for (int i = 0; i < 40; ++i) {
                         w.PutBits(0, 1);
                         WriteMcbpcInter(w, kMbStuffing, 0);
                       }
                     }),
      one_macroblock(kPictureIntra,
                     [](BitWriter& w) {
                       for (int i = 0; i < 40; ++i) WriteMcbpcIntra(w, kMbStuffing, 0);
                     }),
      // Vectors far outside the picture (differences add up over the macroblocks of a row).
      one_macroblock(kPictureInter,
                     [](BitWriter& w) { WriteInterMacroblockHeader(w, 0, -32, 32); }),
  };
  for (const Bytes& c : hand_made) {
    check(intra, "intra reference");
    ASSERT_GT(Decode(UniformIntra(16, 16, 77)), 0);
    check(c, "hand-made");
  }
}

// A smooth texture whose macroblock rows move 10 pixels a picture, alternately left and right.
Bytes OppositeMotion(int width, int height, int pictures) {
  const std::size_t frame_bytes = static_cast<std::size_t>(width * height * 3 / 2);
  Bytes out(frame_bytes * static_cast<std::size_t>(pictures), 128);
  for (int t = 0; t < pictures; ++t) {
    uint8_t* y = out.data() + frame_bytes * static_cast<std::size_t>(t);
    for (int row = 0; row < height; ++row) {
      const int shift = ((row / 16) % 2 == 0 ? 10 : -10) * t;
      for (int x = 0; x < width; ++x) {
        const double u = x - shift;
        const double v = 128 + 50 * std::sin(u * 0.13 + row * 0.07) +
                         40 * std::cos(u * 0.051 - row * 0.11) +
                         20 * std::sin(u * 0.37 + row * 0.29);
        y[row * width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return out;
}

// FFmpeg's own H.263 streams, decoded by us and by FFmpeg: the two outputs may differ only by the
// inverse transforms' rounding (FFmpeg's is not ours), so every picture must agree within a few
// levels and far above the coding noise, and every picture must end exactly where the next begins.
TEST(DecoderAgainstFfmpeg, DecodesItsStreamsAsItDoes) {
  halv::testing::TempDir dir;
  if (!halv::testing::OnPath("ffmpeg")) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  struct Case {
    const char* name;
    const char* source;  // lavfi source, or null for OppositeMotion
    int width;
    int height;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      // Rows of macroblocks moving 10 pixels a picture in opposite directions: neighbouring
      // vectors differ by more than 31 half-pels, and those differences are coded wrapped.
      {"QCIF opposite motion", nullptr, 176, 144, {"-q:v", "3", "-g", "100"}},
      // Zooming detail with adaptive quantisation: INTER+Q and INTRA+Q macroblocks with DQUANT.
      {"CIF DQUANT",
       "mandelbrot=size=352x288:rate=10",
       352,
       288,
       {"-b:v", "300k", "-g", "100", "-lumi_mask", "0.4", "-p_mask", "0.4"}},
  };
  constexpr int kPictures = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = dir.path() / "theirs.263";
    const auto decoded = dir.path() / "theirs.yuv";
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-y"};
    if (c.source != nullptr) {
      encode.insert(encode.end(), {"-f", "lavfi", "-i", c.source});
    } else {
      const auto raw = dir.path() / "source.yuv";
      const Bytes frames = OppositeMotion(c.width, c.height, kPictures);
      ASSERT_TRUE(halv::testing::WriteFileBytes(
          raw, std::string_view(reinterpret_cast<const char*>(frames.data()), frames.size())));
      encode.insert(encode.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                   std::to_string(c.width) + "x" + std::to_string(c.height), "-r",
                                   "10", "-i", raw.string()});
    }
    encode.insert(encode.end(),
                  {"-frames:v", std::to_string(kPictures), "-c:v", "h263", "-threads", "1"});
    encode.insert(encode.end(), c.options.begin(), c.options.end());
    encode.insert(encode.end(), {"-f", "h263", stream.string()});
    ASSERT_EQ(halv::testing::RunProgram(encode).status, 0);
    ASSERT_EQ(halv::testing::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "h263", "-i",
                                         stream.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                         decoded.string()})
                  .status,
              0);
    const std::string bytes = halv::testing::ReadFileBytes(stream);
    const std::string theirs = halv::testing::ReadFileBytes(decoded);
    const Bytes data(bytes.begin(), bytes.end());
    std::vector<std::span<const uint8_t>> pictures;
    ASSERT_EQ(SplitPictures(data, kPictures + 1, pictures), 1);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kPictures));
    const std::size_t frame_bytes = static_cast<std::size_t>(c.width * c.height * 3 / 2);
    ASSERT_EQ(theirs.size(), frame_bytes * kPictures);

    DecoderParams params;
    ASSERT_EQ(DecoderInit(&params), 0);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
      PlanarFrame* frame = nullptr;
      const int length = static_cast<int>(pictures[n].size());
      ASSERT_EQ(DecodePicture(&params, &frame, pictures[n].data(), length), length)
          << "picture " << n;
      ASSERT_EQ(params.width, c.width);
      ASSERT_EQ(params.height, c.height);
      const std::span<const uint8_t> ours(frame->y, frame_bytes);
      const std::span<const uint8_t> ref(
          reinterpret_cast<const uint8_t*>(theirs.data()) + n * frame_bytes, frame_bytes);
      int worst = 0;
      for (std::size_t i = 0; i < frame_bytes; ++i)
        worst = std::max(worst, std::abs(ours[i] - ref[i]));
      EXPECT_LE(worst, 4) << "picture " << n;
      EXPECT_GE(FramePsnr(ours, ref, c.width, c.height), 55.0) << "picture " << n;
    }
    DecoderRelease(&params);
  }
}

}  // namespace
}  // namespace halv::codec
