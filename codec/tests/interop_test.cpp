// Our encoder against FFmpeg's H.263 decoder, and FFmpeg's H.263 encoder against our decoder.
// FFmpeg is an outside yardstick here (run as a program, never linked); the tests skip when it is
// not installed.
#include "codec/es_split.h"
#include "codec/psnr.h"
#include "codec/qv01.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace halv::codec {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool FfmpegAvailable() { return halv::testing::OnPath("ffmpeg"); }

Bytes ReadBytes(const fs::path& path) {
  const std::string s = halv::testing::ReadFileBytes(path);
  return Bytes(s.begin(), s.end());
}

std::span<const std::uint8_t> Frame(const Bytes& frames, std::size_t index,
                                    std::size_t frame_bytes) {
  return std::span<const std::uint8_t>(frames).subspan(index * frame_bytes, frame_bytes);
}

struct Size {
  int width;
  int height;
  std::string Arg() const { return std::to_string(width) + "x" + std::to_string(height); }
  std::size_t FrameBytes() const { return I420FrameBytes(width, height); }
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // Moving, textured source frames from FFmpeg's test-pattern generator.
  Bytes SourceFrames(Size size, int frames, int rate) {
    const fs::path path = dir_ / ("src_" + size.Arg() + "_" + std::to_string(rate) + ".yuv");
    const auto made = halv::testing::RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=" + size.Arg() + ":rate=" + std::to_string(rate), "-frames:v",
         std::to_string(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path.string()});
    EXPECT_EQ(made.status, 0) << made.output;
    Bytes out = ReadBytes(path);
    EXPECT_EQ(out.size(), size.FrameBytes() * static_cast<std::size_t>(frames));
    return out;
  }

  // FFmpeg's strict decoding of an H.263 elementary stream to raw frames, every picture once: any
  // bitstream error makes it fail and print.
  Bytes FfmpegDecode(const fs::path& stream, std::string& log) {
    const fs::path out = dir_ / "ffmpeg_decoded.yuv";
    // TR restarts at every key picture; passthrough keeps FFmpeg's frame-rate conversion from
    // repeating a picture there.
    const auto decoded = halv::testing::RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "h263", "-err_detect", "+bitstream+explode",
         "-xerror", "-i", stream.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
         "yuv420p", out.string()});
    log = decoded.output;
    EXPECT_EQ(decoded.status, 0) << log;
    return ReadBytes(out);
  }

  halv::testing::TempDir dir_;
};

struct EncodeCase {
  const char* name;  // the test's name
  Size size;
  int quantizer;
  int key_interval;
  int motion_search;
};

class FfmpegDecodesOurStream : public Interop, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(FfmpegDecodesOurStream, WithoutErrorAndAsWeDo) {
  const EncodeCase& c = GetParam();
  const int k_frames = 12;
  const std::size_t frame_bytes = c.size.FrameBytes();
  const Bytes source = SourceFrames(c.size, k_frames, 25);
  ASSERT_EQ(source.size(), frame_bytes * k_frames);

  EncoderParams enc;
  enc.width = c.size.width;
  enc.height = c.size.height;
  enc.quantizer = c.quantizer;
  enc.key_frame_interval = c.key_interval;
  enc.motion_search = c.motion_search;
  ASSERT_EQ(EncoderInit(&enc), 0);
  DecoderParams dec;
  dec.width = c.size.width;
  dec.height = c.size.height;
  ASSERT_EQ(DecoderInit(&dec), 0);

  const int capacity = (c.size.width / 16) * (c.size.height / 16) * 1062 + 64;
  Bytes picture(static_cast<std::size_t>(capacity));
  Bytes stream;
  Bytes ours;
  for (int i = 0; i < k_frames; ++i) {
    // The encoder takes writable planes; it gets a copy of the source frame.
    const auto src = Frame(source, static_cast<std::size_t>(i), frame_bytes);
    Bytes input(src.begin(), src.end());
    const std::size_t luma =
        static_cast<std::size_t>(c.size.width) * static_cast<std::size_t>(c.size.height);
    PlanarFrame in{input.data(), input.data() + luma, input.data() + luma + luma / 4, c.size.width};
    const int length = EncodePicture(&enc, &in, picture.data(), capacity);
    ASSERT_GT(length, 0) << "picture " << i;
    EXPECT_EQ(enc.key_frame, (c.key_interval <= 1 || i % c.key_interval == 0) ? 1 : 0)
        << "picture " << i;
    stream.insert(stream.end(), picture.begin(), picture.begin() + length);

    PlanarFrame* decoded = nullptr;
    ASSERT_EQ(DecodePicture(&dec, &decoded, picture.data(), length), length) << "picture " << i;
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(dec.width, c.size.width);
    ASSERT_EQ(dec.height, c.size.height);
    ASSERT_EQ(decoded->stride, c.size.width);  // the decoder's frame is dense I420
    ours.insert(ours.end(), decoded->y, decoded->y + frame_bytes);
  }
  EncoderRelease(&enc);
  DecoderRelease(&dec);

  const fs::path path = dir_ / "ours.qv01";
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      path, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size())));
  std::string log;
  const Bytes theirs = FfmpegDecode(path, log);
  EXPECT_EQ(log, "");  // not even a warning about our bitstream
  ASSERT_EQ(theirs.size(), source.size());

  for (int i = 0; i < k_frames; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const double our_psnr = FramePsnr(Frame(source, n, frame_bytes), Frame(ours, n, frame_bytes),
                                      c.size.width, c.size.height);
    const double their_psnr = FramePsnr(Frame(source, n, frame_bytes),
                                        Frame(theirs, n, frame_bytes), c.size.width, c.size.height);
    EXPECT_NEAR(their_psnr, our_psnr, 0.5) << "picture " << i;
    // Lossy, yet a real picture of the source (a coarse quantiser still keeps the shapes).
    EXPECT_GT(our_psnr, 20.0) << "picture " << i;
  }
}

// The standard sizes and one custom size (written with the custom picture format), every
// motion-search mode, intra-only and long key periods, both ends of the quantiser range.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfmpegDecodesOurStream,
    ::testing::Values(EncodeCase{"QcifDiamondSearch", {176, 144}, 4, 5, 1},
                      EncodeCase{"CifFullSearch", {352, 288}, 8, 30, 2},
                      EncodeCase{"Custom320x240ZeroVector", {320, 240}, 12, 30, 0},
                      EncodeCase{"QcifAllIntraFinestQuantiser", {176, 144}, 2, 1, 1},
                      EncodeCase{"CifCoarsestQuantiser", {352, 288}, 31, 8, 1}),
    [](const ::testing::TestParamInfo<EncodeCase>& param) {
      return std::string(param.param.name);
    });

struct FfmpegCase {
  const char* name;  // the test's name
  Size size;
  int rate;
  std::vector<std::string> options;
};

class WeDecodeFfmpegStream : public Interop, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(WeDecodeFfmpegStream, AsItDoes) {
  const FfmpegCase& c = GetParam();
  const int k_frames = 12;
  const std::size_t frame_bytes = c.size.FrameBytes();
  const Bytes source = SourceFrames(c.size, k_frames, c.rate);
  ASSERT_EQ(source.size(), frame_bytes * k_frames);
  const fs::path raw = dir_ / "src_for_ffmpeg.yuv";
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      raw, std::string_view(reinterpret_cast<const char*>(source.data()), source.size())));
  const fs::path h263 = dir_ / "theirs.h263";
  std::vector<std::string> args = {
      "ffmpeg",     "-v", "error", "-y", "-f",         "rawvideo", "-pix_fmt", "yuv420p",  "-s",
      c.size.Arg(), "-r", "25",    "-i", raw.string(), "-c:v",     "h263",     "-threads", "1"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"-f", "h263", h263.string()});
  const auto encoded = halv::testing::RunProgram(args);
  ASSERT_EQ(encoded.status, 0) << encoded.output;

  std::string log;
  const Bytes theirs = FfmpegDecode(h263, log);
  ASSERT_EQ(theirs.size(), source.size());

  const Bytes stream = ReadBytes(h263);
  std::vector<std::span<const std::uint8_t>> pictures;
  ASSERT_EQ(SplitPictures(stream, k_frames + 1, pictures), 1);
  ASSERT_EQ(pictures.size(), static_cast<std::size_t>(k_frames));

  DecoderParams dec;
  ASSERT_EQ(DecoderInit(&dec), 0);
  for (int i = 0; i < k_frames; ++i) {
    const auto n = static_cast<std::size_t>(i);
    PlanarFrame* decoded = nullptr;
    const int used =
        DecodePicture(&dec, &decoded, pictures[n].data(), static_cast<int>(pictures[n].size()));
    ASSERT_GT(used, 0) << "picture " << i;
    // The picture ends where the next start code (or the stream) does, give or take FFmpeg's
    // byte-alignment stuffing.
    EXPECT_LE(static_cast<std::size_t>(used), pictures[n].size()) << "picture " << i;
    EXPECT_GE(static_cast<std::size_t>(used) + 2, pictures[n].size()) << "picture " << i;
    ASSERT_EQ(dec.width, c.size.width);
    ASSERT_EQ(dec.height, c.size.height);
    if (i == 0) {
      EXPECT_EQ(dec.key_frame, 1);
    }
    ASSERT_NE(decoded, nullptr);
    const std::span<const std::uint8_t> ours(decoded->y, frame_bytes);
    const double our_psnr =
        FramePsnr(Frame(source, n, frame_bytes), ours, c.size.width, c.size.height);
    const double their_psnr = FramePsnr(Frame(source, n, frame_bytes),
                                        Frame(theirs, n, frame_bytes), c.size.width, c.size.height);
    EXPECT_NEAR(our_psnr, their_psnr, 0.5) << "picture " << i;
    EXPECT_GT(our_psnr, 20.0) << "picture " << i;
  }
  DecoderRelease(&dec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeDecodeFfmpegStream,
    ::testing::Values(
        FfmpegCase{"Qcif", {176, 144}, 25, {"-q:v", "4", "-g", "5"}},
        FfmpegCase{"Cif", {352, 288}, 25, {"-q:v", "10", "-g", "30"}},
        // Fast motion (few pictures per second) gives long vectors, whose
        // differences the writer wraps modulo 64.
        FfmpegCase{"QcifFastMotion", {176, 144}, 2, {"-q:v", "6", "-g", "30", "-me_range", "32"}},
        // Rate control with adaptive quantisation: +Q macroblocks with DQUANT.
        FfmpegCase{"CifRateControl",
                   {352, 288},
                   25,
                   {"-b:v", "150k", "-g", "30", "-lumi_mask", "0.4", "-p_mask", "0.4"}}),
    [](const ::testing::TestParamInfo<FfmpegCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace halv::codec
