#include "codec/input_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "codec/qv01.h"

namespace halv::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Dense output planes of a W x H picture, with a guard byte after each plane that must survive.
struct Output {
  Output(int w, int h)
      : width(w),
        y(static_cast<std::size_t>(w) * h + 1, kGuard),
        u(static_cast<std::size_t>(w / 2) * (h / 2) + 1, kGuard),
        v(static_cast<std::size_t>(w / 2) * (h / 2) + 1, kGuard) {
    frame.y = y.data();
    frame.u = u.data();
    frame.v = v.data();
    frame.stride = w;
  }
  std::uint8_t Y(int x, int row) const { return y[static_cast<std::size_t>(row) * width + x]; }
  std::uint8_t U(int x, int row) const {
    return u[static_cast<std::size_t>(row) * (width / 2) + x];
  }
  std::uint8_t V(int x, int row) const {
    return v[static_cast<std::size_t>(row) * (width / 2) + x];
  }
  bool GuardsIntact() const {
    return y.back() == kGuard && u.back() == kGuard && v.back() == kGuard;
  }

  static constexpr std::uint8_t kGuard = 0xA5;
  int width;
  Bytes y, u, v;
  PlanarFrame frame;
};

struct Rgb {
  std::uint8_t r, g, b;
};

// A packed RGB source whose every pixel has colour `colour_of(x, memory_row)`.
template <class ColourOf>
Bytes PackedRgb(int w, int h, int bytes_per_pixel, int stride, ColourOf colour_of) {
  Bytes s(
      static_cast<std::size_t>(stride) * (h - 1) + static_cast<std::size_t>(w) * bytes_per_pixel,
      0xEE);
  for (int m = 0; m < h; ++m)
    for (int x = 0; x < w; ++x) {
      const Rgb c = colour_of(x, m);
      std::uint8_t* p =
          &s[static_cast<std::size_t>(m) * stride + static_cast<std::size_t>(x) * bytes_per_pixel];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return s;
}

using Converter = int (*)(std::span<const std::uint8_t>, PlanarFrame*, int, int, int);

struct RgbForm {
  const char* name;
  Converter convert;
  int bytes_per_pixel;
  bool bottom_up;
};
const RgbForm kRgbForms[] = {
    {"RGB24", ConvertRgb24ToPlanar, 3, false},
    {"RGB24 bottom-up", ConvertRgb24ToPlanarBottomUp, 3, true},
    {"RGB32", ConvertRgb32ToPlanar, 4, false},
    {"RGB32 bottom-up", ConvertRgb32ToPlanarBottomUp, 4, true},
};

TEST(InputConvert, RgbColoursGiveStudioRangeLevels) {
  struct Case {
    const char* what;
    Rgb colour;
    int y, u, v;
  };
  // Worked by hand from Y = ((263R + 516G + 100B) >> 10) + 16 and the chroma equations, with
  // the shift rounding toward minus infinity (red: -152 * 255 >> 10 = -38, so U = 90).
  const Case cases[] = {
      {"white", {255, 255, 255}, 234, 128, 128}, {"black", {0, 0, 0}, 16, 128, 128},
      {"red", {255, 0, 0}, 81, 90, 240},         {"green", {0, 255, 0}, 144, 53, 34},
      {"blue", {0, 0, 255}, 40, 240, 109},       {"grey 128", {128, 128, 128}, 125, 128, 128},
  };
  for (const RgbForm& form : kRgbForms)
    for (const Case& c : cases) {
      const Bytes src = PackedRgb(16, 2, form.bytes_per_pixel, 16 * form.bytes_per_pixel,
                                  [&](int, int) { return c.colour; });
      Output out(16, 2);
      ASSERT_EQ(form.convert(src, &out.frame, 16, 2, 16 * form.bytes_per_pixel), 0) << form.name;
      for (int x = 0; x < 16; ++x) EXPECT_EQ(out.Y(x, 1), c.y) << form.name << " " << c.what;
      EXPECT_EQ(out.U(7, 0), c.u) << form.name << " " << c.what;
      EXPECT_EQ(out.V(7, 0), c.v) << form.name << " " << c.what;
      EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST(InputConvert, RgbRowOrderAndPickedChroma) {
  // 4 x 4 picture. Memory rows carry distinct colours; within each row the even pixels are the
  // row's colour and the odd ones white, so picked (not averaged) chroma shows the row's colour.
  const Rgb row_colour[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
  const int row_y[4] = {81, 40, 144, 16};
  const int row_u[4] = {90, 240, 53, 128};
  for (const RgbForm& form : kRgbForms) {
    const int stride = 4 * form.bytes_per_pixel + 5;  // padded rows
    const Bytes src = PackedRgb(4, 4, form.bytes_per_pixel, stride, [row_colour](int x, int m) {
      return x % 2 == 0 ? row_colour[m] : Rgb{255, 255, 255};
    });
    Output out(4, 4);
    ASSERT_EQ(form.convert(src, &out.frame, 4, 4, stride), 0) << form.name;
    for (int k = 0; k < 4; ++k) {
      const int m = form.bottom_up ? 3 - k : k;
      EXPECT_EQ(out.Y(0, k), row_y[m]) << form.name << " output row " << k;
      EXPECT_EQ(out.Y(1, k), 234) << form.name << " output row " << k;
    }
    // Chroma from the first output row of each pair: memory rows 0 and 2 top-down, 3 and 1
    // bottom-up.
    for (int i = 0; i < 2; ++i) {
      const int m = form.bottom_up ? 3 - 2 * i : 2 * i;
      EXPECT_EQ(out.U(0, i), row_u[m]) << form.name << " chroma row " << i;
      EXPECT_EQ(out.U(1, i), row_u[m]) << form.name << " chroma row " << i;
    }
    EXPECT_TRUE(out.GuardsIntact());
  }
}

TEST(InputConvert, Yuy2MovesBytesWithChromaFromOneRowOfEachPair) {
  // 4 x 4 YUY2, padded rows. Memory row m: Y bytes 10m + x, U byte 100 + 10m + pair, V 200 + ...
  constexpr int kW = 4, kH = 4, kStride = 2 * kW + 3;
  Bytes src(static_cast<std::size_t>(kStride) * (kH - 1) + 2 * kW, 0xEE);
  for (int m = 0; m < kH; ++m)
    for (int pair = 0; pair < kW / 2; ++pair) {
      std::uint8_t* p = &src[static_cast<std::size_t>(m) * kStride + 4 * pair];
      p[0] = static_cast<std::uint8_t>(10 * m + 2 * pair);
      p[1] = static_cast<std::uint8_t>(100 + 10 * m + pair);
      p[2] = static_cast<std::uint8_t>(10 * m + 2 * pair + 1);
      p[3] = static_cast<std::uint8_t>(200 + 10 * m + pair);
    }
  struct Form {
    const char* name;
    Converter convert;
    std::array<int, 4> memory_row_of_output;
    std::array<int, 2> chroma_memory_row;
  };
  const Form forms[] = {
      {"top-down", ConvertYuy2ToPlanar, {0, 1, 2, 3}, {0, 2}},
      // Bottom-up: the chroma comes from memory row H - 2 - 2i, the pair's lower output row.
      {"bottom-up", ConvertYuy2ToPlanarBottomUp, {3, 2, 1, 0}, {2, 0}},
  };
  for (const Form& f : forms) {
    Output out(kW, kH);
    ASSERT_EQ(f.convert(src, &out.frame, kW, kH, kStride), 0) << f.name;
    for (int k = 0; k < kH; ++k)
      for (int x = 0; x < kW; ++x)
        EXPECT_EQ(out.Y(x, k), 10 * f.memory_row_of_output[k] + x) << f.name << " row " << k;
    for (int i = 0; i < kH / 2; ++i)
      for (int pair = 0; pair < kW / 2; ++pair) {
        EXPECT_EQ(out.U(pair, i), 100 + 10 * f.chroma_memory_row[i] + pair) << f.name;
        EXPECT_EQ(out.V(pair, i), 200 + 10 * f.chroma_memory_row[i] + pair) << f.name;
      }
    EXPECT_TRUE(out.GuardsIntact());
  }
}

TEST(InputConvert, PlanarInputsCopyThePlanesInTheirOrder) {
  // 4 x 2 picture at row step 6: Y rows 6 bytes apart, chroma rows 3 bytes apart.
  constexpr int kW = 4, kH = 2, kStride = 6;
  Bytes src(kStride * kH + 3 + 2, 0xEE);  // Y plane, first chroma plane (1 row), second (2 bytes)
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      src[static_cast<std::size_t>(r) * kStride + x] = static_cast<std::uint8_t>(10 * r + x);
  src[12] = 50, src[13] = 51;  // first chroma plane
  src[15] = 60, src[16] = 61;  // second chroma plane
  for (const bool i420 : {true, false}) {
    Output out(kW, kH);
    const Converter convert = i420 ? ConvertI420ToPlanar : ConvertYv12ToPlanar;
    ASSERT_EQ(convert(src, &out.frame, kW, kH, kStride), 0);
    EXPECT_EQ(out.Y(3, 0), 3);
    EXPECT_EQ(out.Y(2, 1), 12);
    EXPECT_EQ(out.U(1, 0), i420 ? 51 : 61);
    EXPECT_EQ(out.V(0, 0), i420 ? 60 : 50);
    EXPECT_TRUE(out.GuardsIntact());
  }
}

TEST(InputConvert, RefusesSizesAndSourcesThatDoNotFit) {
  struct Form {
    const char* name;
    Converter convert;
    int row_bytes_per_pixel;  // bytes of one source row per pixel (planar: the Y row)
    bool planar;
  };
  const Form forms[] = {
      {"RGB24", ConvertRgb24ToPlanar, 3, false},
      {"RGB24 bottom-up", ConvertRgb24ToPlanarBottomUp, 3, false},
      {"RGB32", ConvertRgb32ToPlanar, 4, false},
      {"RGB32 bottom-up", ConvertRgb32ToPlanarBottomUp, 4, false},
      {"YUY2", ConvertYuy2ToPlanar, 2, false},
      {"YUY2 bottom-up", ConvertYuy2ToPlanarBottomUp, 2, false},
      {"I420", ConvertI420ToPlanar, 1, true},
      {"YV12", ConvertYv12ToPlanar, 1, true},
  };
  for (const Form& f : forms) {
    constexpr int kW = 8, kH = 4;
    const int stride = kW * f.row_bytes_per_pixel;
    // The least a source may hold: no padding after its last row (planar: after its last plane).
    const std::size_t exact =
        f.planar ? static_cast<std::size_t>(stride * kH + (stride / 2) * (kH / 2) * 2 -
                                            (stride / 2) + kW / 2)
                 : static_cast<std::size_t>(stride * kH);
    const Bytes src(exact, 128);
    {
      Output out(kW, kH);
      EXPECT_EQ(f.convert(src, &out.frame, kW, kH, stride), 0) << f.name << " exact size";
      EXPECT_TRUE(out.GuardsIntact()) << f.name;
    }
    struct Bad {
      const char* what;
      int w, h, stride;
      std::size_t size;
    };
    const Bad bad[] = {
        {"one byte short", kW, kH, stride, exact - 1},
        {"odd width", kW - 1, kH, stride, exact},
        {"odd height", kW, kH - 1, stride, exact},
        {"zero width", 0, kH, stride, exact},
        {"negative height", kW, -2, stride, exact},
        {"row step shorter than a row", kW, kH, stride - 1, exact},
        {"huge width", 1 << 20, kH, stride, exact},
    };
    for (const Bad& b : bad) {
      Output out(kW, kH);
      EXPECT_EQ(f.convert(std::span(src).first(b.size), &out.frame, b.w, b.h, b.stride), -1)
          << f.name << " " << b.what;
      EXPECT_EQ(out.y[0], Output::kGuard) << f.name << " " << b.what << ": nothing written";
    }
    Output out(kW, kH);
    EXPECT_EQ(f.convert(src, nullptr, kW, kH, stride), -1) << f.name;
    out.frame.v = nullptr;
    EXPECT_EQ(f.convert(src, &out.frame, kW, kH, stride), -1) << f.name;
  }
}

}  // namespace
}  // namespace halv::codec
