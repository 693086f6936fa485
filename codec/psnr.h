// Peak signal-to-noise ratio of 8-bit I420 frames (dense planes: Y width x height, then U and V of
// width/2 x height/2 each), per frame and over a whole sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace halv::codec {

// Bytes of one dense I420 frame; 0 when a side is not a positive even number.
std::size_t I420FrameBytes(int width, int height);

// PSNR in dB of a mean squared error against the 8-bit peak 255; +infinity for an error of 0.
double PsnrFromMse(double mse);

// Squared errors summed per plane over any number of frames. The sequence PSNR is taken from the
// total error (not the mean of per-frame values), so identical frames never make it infinite
// unless every frame is identical.
class PsnrMeter {
 public:
  // Adds one frame pair; -1 (and nothing added) when either span is not exactly one frame.
  int Add(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int width, int height);

  double Y() const { return Psnr(sse_[0], samples_[0]); }
  double U() const { return Psnr(sse_[1], samples_[1]); }
  double V() const { return Psnr(sse_[2], samples_[2]); }
  // All samples of all three planes together.
  double All() const {
    return Psnr(sse_[0] + sse_[1] + sse_[2], samples_[0] + samples_[1] + samples_[2]);
  }
  std::size_t Frames() const { return frames_; }

 private:
  static double Psnr(std::uint64_t sse, std::uint64_t samples);

  std::uint64_t sse_[3] = {0, 0, 0};
  std::uint64_t samples_[3] = {0, 0, 0};
  std::size_t frames_ = 0;
};

// PSNR over all samples of one frame pair; -1.0 when either span is not exactly one frame.
double FramePsnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int width,
                 int height);

}  // namespace halv::codec
