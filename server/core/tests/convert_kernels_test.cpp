// Every kernel level against the plain one: the row converters on rows in buffers of exactly
// their size (so the sanitizer sees any read or write past a row), and whole frames through the
// converter, on random pixels of many sizes, odd widths included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "common/media_subtype.h"
#include "server/core/convert_kernels.h"
#include "server/core/i420_layout.h"
#include "server/core/server_color_converter.h"

namespace halv::codec {
namespace {

using server::ConvertKernelsFor;
using server::RgbRowFn;

// A pixel layout and the table member that converts its rows. The slot is a pointer to member, so
// one loop can call the same converter from the tested table and from the plain one.
struct RowForm {
  const char* name;
  int bytes_per_pixel;
  RgbRowFn server::ConvertKernelTable::*slot;
};

constexpr RowForm kForms[] = {
    {"RGB24", 3, &server::ConvertKernelTable::rgb24_row},
    {"RGB32", 4, &server::ConvertKernelTable::rgb32_row},
    {"RGB555", 2, &server::ConvertKernelTable::rgb555_row},
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

class RgbRowLevels : public KernelLevelTest {};

TEST_P(RgbRowLevels, EveryRowWidthGivesThePlainBytes) {
  const auto& level = ConvertKernelsFor(GetParam());
  const auto& plain = ConvertKernelsFor(KernelLevel::kPlain);
  // The fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  for (const RowForm& form : kForms) {
    // Widths 1 to 80 leave every possible remainder for blocks of up to 64 pixels, so the pixels
    // left over after whole blocks are compared too.
    for (int32_t width = 1; width <= 80; ++width) {
      // Without chroma both converters get null planes and must write luma only; u, v, pu and pv
      // then stay zero and compare equal.
      for (bool chroma : {false, true}) {
        SCOPED_TRACE(testing::Message() << form.name << " width " << width << " chroma " << chroma);
        const auto src = RandomBytes(rng, static_cast<size_t>(width * form.bytes_per_pixel));
        // Rounds down: a 17-pixel row has 8 samples in each chroma plane, and a 1-pixel row has
        // none, even when chroma is asked for.
        const auto cw = static_cast<size_t>(width / 2);
        std::vector<uint8_t> y(static_cast<size_t>(width)), u(cw), v(cw);
        std::vector<uint8_t> py(y.size()), pu(cw), pv(cw);
        (level.*form.slot)(src.data(), width, y.data(), chroma ? u.data() : nullptr,
                           chroma ? v.data() : nullptr);
        (plain.*form.slot)(src.data(), width, py.data(), chroma ? pu.data() : nullptr,
                           chroma ? pv.data() : nullptr);
        EXPECT_EQ(y, py);
        EXPECT_EQ(u, pu);
        EXPECT_EQ(v, pv);
      }
    }
  }
}
INSTANTIATE_KERNEL_LEVELS(RgbRowLevels);

class RgbFrameLevels : public KernelLevelTest {};

// Whole frames, both row orders, through the active level and through the plain one.
TEST_P(RgbFrameLevels, RandomFramesGiveThePlainPicture) {
  struct Side {
    int32_t w, h;
  };
  constexpr Side kSides[] = {{16, 16}, {17, 16},   {31, 5},   {33, 7},    {47, 9},
                             {63, 4},  {1, 1},     {15, 2},   {352, 288}, {641, 3},
                             {719, 9}, {640, 480}, {720, 576}};
  struct Format {
    Guid subtype;
    uint16_t bits;
  };
  const Format formats[] = {
      {MEDIASUBTYPE_RGB24, 24}, {MEDIASUBTYPE_RGB32, 32}, {MEDIASUBTYPE_RGB555, 16}};
  const CServerColorConverter cc;
  std::mt19937 rng(11);
  for (const Format& f : formats) {
    for (const Side& s : kSides) {
      // A negative biHeight means the rows are stored top-down; the I420 header below gets the
      // positive height in both cases.
      for (int32_t sign : {1, -1}) {
        SCOPED_TRACE(testing::Message()
                     << SubtypeName(f.subtype) << " " << s.w << "x" << s.h * sign);
        BitmapInfoHeader h;
        h.biWidth = s.w;
        h.biHeight = s.h * sign;
        h.biBitCount = f.bits;
        // The size is dereferenced unchecked, so each format and size listed above must be one
        // that SourceFrameBytes accepts.
        const auto src = RandomBytes(rng, *CServerColorConverter::SourceFrameBytes(f.subtype, h));
        const auto i420 = server::I420Header(s.w, s.h);
        std::vector<uint8_t> got(i420.biSizeImage);
        std::vector<uint8_t> want(i420.biSizeImage);
        // ToI420 takes no level argument, so the ceiling has to be set before each of the two
        // conversions.
        SetKernelCeiling(GetParam());
        // Both buffers start zeroed, so two failed conversions could still compare equal; the
        // result is therefore asserted before the pictures are compared.
        ASSERT_EQ(cc.ToI420(f.subtype, h, src, i420, got), 1);
        SetKernelCeiling(KernelLevel::kPlain);
        ASSERT_EQ(cc.ToI420(f.subtype, h, src, i420, want), 1);
        EXPECT_EQ(got, want);
      }
    }
  }
}
INSTANTIATE_KERNEL_LEVELS(RgbFrameLevels);

}  // namespace
}  // namespace halv::codec
