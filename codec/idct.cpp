#include "codec/idct.h"

#include <algorithm>

#include "codec/idct_weights.h"
#include "codec/kernels.h"

namespace halv::codec {
namespace {

using namespace idct_weights;

// A 32-bit integer whose additions and products wrap instead of overflowing, so that hostile
// coefficient blocks behave the same (and defined) in the plain and the SIMD form.
struct Wrap32 {
  int32_t v;
  static Wrap32 Of(int32_t x) { return {x}; }
  friend Wrap32 operator+(Wrap32 a, Wrap32 b) {
    return {static_cast<int32_t>(static_cast<uint32_t>(a.v) + static_cast<uint32_t>(b.v))};
  }
  friend Wrap32 operator-(Wrap32 a, Wrap32 b) {
    return {static_cast<int32_t>(static_cast<uint32_t>(a.v) - static_cast<uint32_t>(b.v))};
  }
  friend Wrap32 operator*(int32_t c, Wrap32 a) {
    return {static_cast<int32_t>(static_cast<uint32_t>(c) * static_cast<uint32_t>(a.v))};
  }
  Wrap32 operator>>(int n) const { return {v >> n}; }
  Wrap32 operator<<(int n) const { return {static_cast<int32_t>(static_cast<uint32_t>(v) << n)}; }
  friend Wrap32 operator+(Wrap32 a, int32_t c) { return a + Of(c); }
};

// One 8-point pass of the transform. `Row` selects the row form (inputs scaled by 2048, outputs
// >> 8) or the column form (inputs scaled by 256, first-stage products rounded >> 3, outputs
// >> 14). V is Wrap32, the plain form's integer (the SSE2 form below follows it lane by lane).
template <bool Row, class V>
void ChenWang8(const V (&in)[8], V (&out)[8]) {
  constexpr int kScale = Row ? 11 : 8;
  V x0 = (in[0] << kScale) + (Row ? 128 : 8192);
  V x1 = in[4] << kScale;
  V x2 = in[6];
  V x3 = in[2];
  V x4 = in[1];
  V x5 = in[7];
  V x6 = in[5];
  V x7 = in[3];
  V x8;
  // first stage
  if constexpr (Row) {
    x8 = kW7 * (x4 + x5);
    x4 = x8 + (kW1 - kW7) * x4;
    x5 = x8 - (kW1 + kW7) * x5;
    x8 = kW3 * (x6 + x7);
    x6 = x8 - (kW3 - kW5) * x6;
    x7 = x8 - (kW3 + kW5) * x7;
  } else {
    x8 = kW7 * (x4 + x5) + 4;
    x4 = (x8 + (kW1 - kW7) * x4) >> 3;
    x5 = (x8 - (kW1 + kW7) * x5) >> 3;
    x8 = kW3 * (x6 + x7) + 4;
    x6 = (x8 - (kW3 - kW5) * x6) >> 3;
    x7 = (x8 - (kW3 + kW5) * x7) >> 3;
  }
  // second stage
  x8 = x0 + x1;
  x0 = x0 - x1;
  if constexpr (Row) {
    x1 = kW6 * (x3 + x2);
    x2 = x1 - (kW2 + kW6) * x2;
    x3 = x1 + (kW2 - kW6) * x3;
  } else {
    x1 = kW6 * (x3 + x2) + 4;
    x2 = (x1 - (kW2 + kW6) * x2) >> 3;
    x3 = (x1 + (kW2 - kW6) * x3) >> 3;
  }
  x1 = x4 + x6;
  x4 = x4 - x6;
  x6 = x5 + x7;
  x5 = x5 - x7;
  // third stage
  x7 = x8 + x3;
  x8 = x8 - x3;
  x3 = x0 + x2;
  x0 = x0 - x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;
  // fourth stage
  constexpr int kShift = Row ? 8 : 14;
  out[0] = (x7 + x1) >> kShift;
  out[1] = (x3 + x2) >> kShift;
  out[2] = (x0 + x4) >> kShift;
  out[3] = (x8 + x6) >> kShift;
  out[4] = (x8 - x6) >> kShift;
  out[5] = (x0 - x4) >> kShift;
  out[6] = (x3 - x2) >> kShift;
  out[7] = (x7 - x1) >> kShift;
}

int16_t ClampPixelDomain(int32_t v) { return static_cast<int16_t>(std::clamp(v, -256, 255)); }

// A row without AC values becomes eight copies of its first value times 8, which is exactly what
// the full pass computes for it; the same holds for the column shortcut. The shortcuts are speed.
void RowC(int16_t* row) {
  if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
    const auto dc = static_cast<int16_t>(static_cast<uint16_t>(row[0]) << 3);
    std::fill(row, row + 8, dc);
    return;
  }
  Wrap32 in[8];
  for (int i = 0; i < 8; ++i) in[i] = Wrap32::Of(row[i]);
  Wrap32 out[8];
  ChenWang8<true>(in, out);
  // The intermediate row is stored as int16, as the transform prescribes (wrapping).
  for (int i = 0; i < 8; ++i) row[i] = static_cast<int16_t>(out[i].v);
}

void ColumnC(int16_t* col) {
  if ((col[8] | col[16] | col[24] | col[32] | col[40] | col[48] | col[56]) == 0) {
    const int16_t v = ClampPixelDomain((col[0] + 32) >> 6);
    for (int i = 0; i < 8; ++i) col[8 * i] = v;
    return;
  }
  Wrap32 in[8];
  for (int i = 0; i < 8; ++i) in[i] = Wrap32::Of(col[8 * i]);
  Wrap32 out[8];
  ChenWang8<false>(in, out);
  for (int i = 0; i < 8; ++i) col[8 * i] = ClampPixelDomain(out[i].v);
}

}  // namespace

void InverseDctC(int16_t* block) {
  for (int r = 0; r < 8; ++r) RowC(block + 8 * r);
  for (int c = 0; c < 8; ++c) ColumnC(block + c);
}

void InverseDct(int16_t* block) { ActiveKernels().inverse_dct(block); }

}  // namespace halv::codec
