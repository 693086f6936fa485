// Painting the motion mask over a picture, so the mask and options dialogs show which parts of
// the view are not watched.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/bitmap_info.h"

// Copies the 24-bit picture into `work` and turns every pixel whose byte in the 8-bit mask is 0
// red: red = 255 (with `transparent`: the largest of the pixel's blue, green and red), green =
// blue = 0. Mask rows have the mask's own stride; pixels outside a smaller mask stay as they are.
// Returns the picture to show: `work`; the picture itself when there is no usable mask; nothing
// when there is no picture, it is not 24-bit uncompressed, or `bits` is shorter than its rows.
std::span<const uint8_t> OverlayMask(const halv::BitmapInfoHeader* picture,
                                     std::span<const uint8_t> bits,
                                     const halv::BitmapInfoHeader* mask,
                                     std::span<const uint8_t> maskBits, std::vector<uint8_t>& work,
                                     bool transparent);
