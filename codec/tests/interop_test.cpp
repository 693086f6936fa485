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
  std::vector<std::string> options;  // after "-c:v h263", which a "-c:v h263p" here replaces
  bool some_refused;  // pictures in a form we do not decode: refused, never shown wrong
};

// FFmpeg's H.263 streams, decoded by FFmpeg and by us. Every picture we decode lies within 0.1 dB
// of FFmpeg's decode (both against the source); every picture we refuse returns -1, and then the
// pictures that depend on it are refused too, up to the next key picture, which decodes again.
class WeDecodeFfmpegStream : public Interop, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(WeDecodeFfmpegStream, AsItDoesOrRefuses) {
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
  int refused = 0;
  bool waiting_for_key = false;
  for (int i = 0; i < k_frames; ++i) {
    const auto n = static_cast<std::size_t>(i);
    // From bit 32 (byte 4): split screen, document camera, freeze release, the format (111: the
    // extended type), then the plain picture type, or UFEP and, 3 or 21 bits later (UFEP 000 or
    // 001), MPPTYPE's picture type.
    const std::span<const std::uint8_t> p = pictures[n];
    const bool extended = ((p[4] >> 2) & 7) == 7;
    const std::uint64_t head = (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 24) |
                               (std::uint64_t{p[6]} << 16) | (std::uint64_t{p[7]} << 8) | p[8];
    const int ufep = static_cast<int>((head >> 31) & 7);
    const bool key = extended ? ((head >> (ufep == 1 ? 10 : 28)) & 7) == 0 : ((p[4] & 2) == 0);
    PlanarFrame* decoded = nullptr;
    const int used = DecodePicture(&dec, &decoded, p.data(), static_cast<int>(p.size()));
    if (used == -1) {
      ++refused;
      EXPECT_TRUE(c.some_refused) << "picture " << i;
      waiting_for_key = true;
      continue;
    }
    ASSERT_GT(used, 0) << "picture " << i;
    EXPECT_FALSE(waiting_for_key && !key) << "picture " << i << " follows a refused one";
    if (key) waiting_for_key = false;
    // The picture ends where the next start code (or the stream) does, give or take FFmpeg's
    // byte-alignment stuffing.
    EXPECT_LE(static_cast<std::size_t>(used), pictures[n].size()) << "picture " << i;
    EXPECT_GE(static_cast<std::size_t>(used) + 2, pictures[n].size()) << "picture " << i;
    ASSERT_EQ(dec.width, c.size.width);
    ASSERT_EQ(dec.height, c.size.height);
    EXPECT_EQ(dec.key_frame, key ? 1 : 0) << "picture " << i;
    ASSERT_NE(decoded, nullptr);
    const std::span<const std::uint8_t> ours(decoded->y, frame_bytes);
    const double our_psnr =
        FramePsnr(Frame(source, n, frame_bytes), ours, c.size.width, c.size.height);
    const double their_psnr = FramePsnr(Frame(source, n, frame_bytes),
                                        Frame(theirs, n, frame_bytes), c.size.width, c.size.height);
    EXPECT_NEAR(our_psnr, their_psnr, 0.1) << "picture " << i;
    EXPECT_GT(our_psnr, 20.0) << "picture " << i;
  }
  EXPECT_EQ(refused > 0, c.some_refused) << refused << " pictures refused";

  // After the last picture, refused or not, the decoder takes a key picture of its own encoder.
  EncoderParams enc;
  enc.width = c.size.width;
  enc.height = c.size.height;
  enc.quantizer = 4;
  ASSERT_EQ(EncoderInit(&enc), 0);
  Bytes input(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(frame_bytes));
  const std::size_t luma = frame_bytes * 2 / 3;
  PlanarFrame in{input.data(), input.data() + luma, input.data() + luma + luma / 4, c.size.width};
  const int capacity = (c.size.width / 16) * (c.size.height / 16) * 1062 + 64;
  Bytes key(static_cast<std::size_t>(capacity));
  const int length = EncodePicture(&enc, &in, key.data(), capacity);
  EncoderRelease(&enc);
  ASSERT_GT(length, 0);
  PlanarFrame* decoded = nullptr;
  EXPECT_EQ(DecodePicture(&dec, &decoded, key.data(), length), length);
  EXPECT_EQ(dec.key_frame, 1);
  DecoderRelease(&dec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeDecodeFfmpegStream,
    ::testing::Values(
        FfmpegCase{"Qcif", {176, 144}, 25, {"-q:v", "4", "-g", "5"}, false},
        FfmpegCase{"Cif", {352, 288}, 25, {"-q:v", "10", "-g", "30"}, false},
        // Fast motion (few pictures per second) gives long vectors, whose
        // differences the writer wraps modulo 64.
        FfmpegCase{
            "QcifFastMotion", {176, 144}, 2, {"-q:v", "6", "-g", "30", "-me_range", "32"}, false},
        // Rate control with adaptive quantisation: +Q macroblocks with DQUANT.
        FfmpegCase{"CifRateControl",
                   {352, 288},
                   25,
                   {"-b:v", "150k", "-g", "30", "-lumi_mask", "0.4", "-p_mask", "0.4"},
                   false},
        // A GOB header (GQUANT, predictors reset) before every row of macroblocks.
        FfmpegCase{"CifGobHeaders", {352, 288}, 25, {"-q:v", "5", "-g", "30", "-ps", "200"}, false},
        // The extended picture type: the rounding type alternates between P pictures.
        FfmpegCase{
            "VgaRoundingType", {640, 480}, 25, {"-c:v", "h263p", "-q:v", "4", "-g", "12"}, false},
        // Two rows of macroblocks per GOB above 400 lines, with the alternating rounding type.
        FfmpegCase{"VgaGobHeadersRoundingType",
                   {640, 480},
                   25,
                   {"-c:v", "h263p", "-q:v", "6", "-g", "12", "-ps", "500"},
                   false},
        // Four-vector macroblocks in P pictures whose header announces no advanced prediction:
        // those pictures and the ones after them are refused; the key pictures decode.
        FfmpegCase{"QcifFourVectorsWithoutAp",
                   {176, 144},
                   25,
                   {"-q:v", "4", "-g", "4", "-flags", "+mv4", "-mbd", "rd"},
                   true},
        // Options the decoder does not implement, announced in the picture header.
        FfmpegCase{
            "QcifAdvancedPrediction", {176, 144}, 25, {"-obmc", "1", "-flags", "+mv4"}, true},
        FfmpegCase{"QcifUnrestrictedVectors", {176, 144}, 25, {"-c:v", "h263p", "-umv", "1"}, true},
        FfmpegCase{
            "QcifAdvancedIntraCoding", {176, 144}, 25, {"-c:v", "h263p", "-flags", "+aic"}, true},
        FfmpegCase{
            "QcifDeblockingFilter", {176, 144}, 25, {"-c:v", "h263p", "-flags", "+loop"}, true},
        FfmpegCase{"QcifSliceStructured",
                   {176, 144},
                   25,
                   {"-c:v", "h263p", "-structured_slices", "1"},
                   true},
        FfmpegCase{
            "QcifAlternativeInterVlc", {176, 144}, 25, {"-c:v", "h263p", "-aiv", "1"}, true}),
    [](const ::testing::TestParamInfo<FfmpegCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace halv::codec
