/*
 * Paints the zero pixels of an 8-bit mask red in a copy of a 24-bit picture. Without a usable mask
 * the result refers to the caller's `bits`, otherwise to `work`, so it lasts only as long as that
 * storage is unchanged.
 */
#include "common/mask_overlay.h"

#include <algorithm>

#include "common/dib_geometry.h"

std::span<const uint8_t> OverlayMask(const halv::BitmapInfoHeader* picture,
                                     std::span<const uint8_t> bits,
                                     const halv::BitmapInfoHeader* mask,
                                     std::span<const uint8_t> maskBits, std::vector<uint8_t>& work,
                                     bool transparent) {
  if (!picture || bits.empty()) return {};
  const auto pic = halv::UncompressedGeometry(*picture);
  if (!pic || pic->bytesPerPixel != 3 || bits.size() < pic->rowsBytes) return {};
  const auto rows = bits.first(pic->rowsBytes);
  if (!mask || maskBits.empty()) return rows;
  const auto m = halv::UncompressedGeometry(*mask);
  if (!m || m->bytesPerPixel != 1 || maskBits.size() < m->rowsBytes) return rows;

  // `bits` must not lie inside `work`, which is overwritten here.
  work.assign(rows.begin(), rows.end());
  // Only the area both share is painted; picture pixels beyond the mask stay as they are.
  const size_t height = static_cast<size_t>(std::min(pic->height, m->height));
  const size_t width = static_cast<size_t>(std::min(pic->width, m->width));
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* watched = maskBits.data() + y * m->stride;
    uint8_t* px = work.data() + y * pic->stride;
    for (size_t x = 0; x < width; ++x, px += 3) {
      if (watched[x] != 0) continue;
      // The brightest channel becomes the red level, so detail stays visible: B 10, G 200, R 50
      // gives red 200. It must be taken before blue and green are cleared.
      px[2] = transparent ? std::max({px[0], px[1], px[2]}) : uint8_t{255};
      px[0] = px[1] = 0;
    }
  }
  return work;
}
