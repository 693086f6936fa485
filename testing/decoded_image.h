// A picture file decoded by FFmpeg's command-line tools (ffprobe and ffmpeg), a reader independent
// of ours: the tests check through it that the BMP and JPEG files we write show the pixels meant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halv::testing {

struct RgbPixel {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const RgbPixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RgbPixel& pixel);  // "(r, g, b)"

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows of width * 3 bytes (red, green, blue), no padding

  // Pixel (x, y from the top); the caller keeps them inside the picture.
  RgbPixel At(int x, int y) const;
};

// Pictures wider or taller than this are refused, so no file makes the test allocate much.
inline constexpr int kMaxDecodedSide = 4096;

// True when both ffprobe and ffmpeg are on PATH.
bool FfmpegOnPath();

// Decodes the first picture of `file` (format found from its contents, never from its name) into
// RGB24. Empty when a tool fails, the size is missing or past kMaxDecodedSide, or the frame is not
// exactly width x height; then `error`, when given, says why, with the tool's own output.
std::optional<DecodedImage> DecodeImageWithFfmpeg(const std::filesystem::path& file,
                                                  std::string* error = nullptr);

}  // namespace halv::testing
