// Our encoder and decoder against FFmpeg's H.263 encoder and decoder (libavcodec in process, one
// thread each), on the same raw frames of moving texture made here. Besides the times, the
// counters give bits per frame and PSNR of each, and ratios against FFmpeg:
//   speed_x_ffmpeg            FFmpeg's time / ours for the same job (above 1: we are faster)
//   bits_x_ffmpeg_same_psnr   our bits / the bits FFmpeg needs for our PSNR (interpolated over its
//                             quantisers; below 1: we need fewer)
// Nothing fails on these numbers; they are for reading.
#include "codec/es_split.h"
#include "codec/psnr.h"
#include "codec/qv01.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 30;
constexpr int kQuantizer = 5;
constexpr int kKeyInterval = 30;

struct Clip {
  int width = 0;
  int height = 0;
  const char* ffmpeg_encoder = "";  // H.263 proper has only the five standard sizes
  std::vector<Bytes> frames;        // dense I420
};

std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h;
}

// Textured ground: a smooth wave pattern with fine grain on top.
int Ground(int x, int y) {
  const double wave = 60.0 * std::sin(x * 0.11 + 2.0 * std::sin(y * 0.05)) * std::cos(y * 0.09);
  return 128 + static_cast<int>(wave) +
         static_cast<int>(
             Hash(static_cast<std::uint32_t>(x >> 1), static_cast<std::uint32_t>(y >> 1)) % 25) -
         12;
}

// The moving object both clips share: a 96 x 96 grainy checkerboard with its corner at (bx, by), in
// front of the ground seen at (gx, gy).
int Scene(int x, int y, int bx, int by, int gx, int gy) {
  if (x >= bx && x < bx + 96 && y >= by && y < by + 96)
    return (((x - bx) / 8 + (y - by) / 8) % 2 ? 200 : 50) +
           static_cast<int>(
               Hash(static_cast<std::uint32_t>(x - bx), static_cast<std::uint32_t>(y - by)) % 17) -
           8;
  return Ground(gx, gy);
}

// A block of another texture sliding across the panning ground, so the frames hold both global
// and local motion.
Clip MakeClip(int width, int height, const char* encoder) {
  Clip clip{width, height, encoder, {}};
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int t = 0; t < kFrames; ++t) {
    Bytes f(luma * 3 / 2);
    const int bx = 20 + 5 * t, by = 30 + 3 * t;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int v = Scene(x, y, bx, by, x + 2 * t, y + t);
        f[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
    const int cw = width / 2, ch = height / 2;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) +
                              static_cast<std::size_t>(x);
        f[luma + i] = static_cast<std::uint8_t>(128 + 40 * std::sin((x + t) * 0.05));
        f[luma + luma / 4 + i] = static_cast<std::uint8_t>(128 + 40 * std::cos((y + t) * 0.04));
      }
    }
    clip.frames.push_back(std::move(f));
  }
  return clip;
}

// What the station's recordings and the streaming server encode: a fixed camera. The scene (the
// same ground, not panning) stands still, every frame carries fresh sensor noise of a few grey
// levels, and one object crosses it, so most macroblocks are static but noisy and a few move.
Clip MakeFixedCameraClip(int width, int height, const char* encoder) {
  Clip clip{width, height, encoder, {}};
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int t = 0; t < kFrames; ++t) {
    Bytes f(luma * 3 / 2);
    const int bx = 20 + 5 * t, by = 30 + 3 * t;
    const auto noise = [t](int x, int y, std::uint32_t plane) {
      const std::uint32_t h =
          Hash(static_cast<std::uint32_t>(x) + 0x10000u * plane,
               static_cast<std::uint32_t>(y) + 0x1000000u * static_cast<std::uint32_t>(t + 1));
      return static_cast<int>(h % 7) - 3;  // -3..3 grey levels
    };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int v = Scene(x, y, bx, by, x, y);
        v += noise(x, y, 0);
        f[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
    const int cw = width / 2, ch = height / 2;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) +
                              static_cast<std::size_t>(x);
        const int u = 128 + static_cast<int>(40 * std::sin(x * 0.05)) + noise(x, y, 1);
        const int v = 128 + static_cast<int>(40 * std::cos(y * 0.04)) + noise(x, y, 2);
        f[luma + i] = static_cast<std::uint8_t>(std::clamp(u, 0, 255));
        f[luma + luma / 4 + i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
    clip.frames.push_back(std::move(f));
  }
  return clip;
}

const Clip& GetClip(int which) {
  static const Clip clips[] = {MakeClip(352, 288, "h263"), MakeClip(640, 480, "h263p"),
                               MakeClip(176, 144, "h263"), MakeFixedCameraClip(352, 288, "h263"),
                               MakeFixedCameraClip(640, 480, "h263p")};
  // FFmpeg's notes (such as coefficients clipped at the finest quantiser) would break up the table.
  static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
  (void)quiet;
  return clips[which];
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t TotalBytes(const std::vector<Bytes>& pictures) {
  std::size_t n = 0;
  for (const Bytes& p : pictures) n += p.size();
  return n;
}

// ---- our codec ----

std::vector<Bytes> OurEncode(const Clip& clip, int quantizer, int mode) {
  EncoderParams enc;
  enc.width = clip.width;
  enc.height = clip.height;
  enc.quantizer = quantizer;
  enc.key_frame_interval = kKeyInterval;
  enc.motion_search = mode;
  std::vector<Bytes> out;
  if (EncoderInit(&enc) != 0) return out;
  const int capacity = (clip.width / 16) * (clip.height / 16) * 1062 + 64;
  // Left unfilled: zeroing 1 KB per macroblock that the encoder then overwrites (and the page
  // faults that come with it) would be timed as encoding.
  const auto buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity));
  const std::size_t luma =
      static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height);
  for (const Bytes& f : clip.frames) {
    auto* y = const_cast<std::uint8_t*>(f.data());  // the encoder only reads its input
    PlanarFrame in{y, y + luma, y + luma + luma / 4, clip.width};
    const int n = EncodePicture(&enc, &in, buffer.get(), capacity);
    if (n <= 0) break;
    out.emplace_back(buffer.get(), buffer.get() + n);
  }
  EncoderRelease(&enc);
  return out;
}

// Decodes every picture; with `meter`, measures the pictures against the clip.
bool OurDecode(const Clip& clip, const std::vector<Bytes>& pictures,
               halv::codec::PsnrMeter* meter) {
  DecoderParams dec;
  if (DecoderInit(&dec) != 0) return false;
  bool ok = true;
  for (std::size_t i = 0; i < pictures.size() && ok; ++i) {
    PlanarFrame* frame = nullptr;
    const int n =
        DecodePicture(&dec, &frame, pictures[i].data(), static_cast<int>(pictures[i].size()));
    ok = n > 0 && frame != nullptr;
    if (ok && meter != nullptr && i < clip.frames.size()) {
      const std::size_t bytes = halv::codec::I420FrameBytes(dec.width, dec.height);
      meter->Add(clip.frames[i], std::span<const std::uint8_t>(frame->y, bytes), clip.width,
                 clip.height);
    }
  }
  DecoderRelease(&dec);
  return ok;
}

// ---- FFmpeg ----

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// The clip's frames as FFmpeg frames, made once so that encoding times hold no copying.
const std::vector<FramePtr>& FfmpegFrames(int which) {
  static std::map<int, std::vector<FramePtr>> cache;
  auto& frames = cache[which];
  if (!frames.empty()) return frames;
  const Clip& clip = GetClip(which);
  for (const Bytes& f : clip.frames) {
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = clip.width;
    frame->height = clip.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) std::abort();
    const std::uint8_t* src = f.data();
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? clip.width : clip.width / 2;
      const int h = p == 0 ? clip.height : clip.height / 2;
      for (int y = 0; y < h; ++y)
        std::memcpy(frame->data[p] + y * frame->linesize[p], src + y * w,
                    static_cast<std::size_t>(w));
      src += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// FFmpeg's default H.263 encoding at a fixed quantiser (its own motion search and decisions).
std::vector<Bytes> FfmpegEncode(int which, int quantizer) {
  const Clip& clip = GetClip(which);
  std::vector<Bytes> out;
  const AVCodec* codec = avcodec_find_encoder_by_name(clip.ffmpeg_encoder);
  if (codec == nullptr) return out;
  CodecContext ctx(avcodec_alloc_context3(codec));
  ctx->width = clip.width;
  ctx->height = clip.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = kKeyInterval;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = quantizer * FF_QP2LAMBDA;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;
  PacketPtr pkt(av_packet_alloc());
  const auto drain = [&] {
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
      out.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  };
  int64_t pts = 0;
  for (const FramePtr& f : FfmpegFrames(which)) {
    f->pts = pts++;
    f->quality = ctx->global_quality;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(ctx.get(), f.get()) < 0) return out;
    drain();
  }
  avcodec_send_frame(ctx.get(), nullptr);
  drain();
  return out;
}

// Decodes with FFmpeg's H.263 decoder, one picture per packet; with `meter`, measures the
// pictures against the clip.
bool FfmpegDecode(const Clip& clip, const std::vector<PacketPtr>& packets,
                  halv::codec::PsnrMeter* meter) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
  if (codec == nullptr) return false;
  CodecContext ctx(avcodec_alloc_context3(codec));
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  FramePtr frame(av_frame_alloc());
  std::size_t index = 0;
  Bytes dense;
  const auto drain = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      if (meter != nullptr && index < clip.frames.size() && frame->width == clip.width &&
          frame->height == clip.height) {
        dense.clear();
        for (int p = 0; p < 3; ++p) {
          const int w = p == 0 ? clip.width : clip.width / 2;
          const int h = p == 0 ? clip.height : clip.height / 2;
          for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = frame->data[p] + y * frame->linesize[p];
            dense.insert(dense.end(), row, row + w);
          }
        }
        meter->Add(clip.frames[index], dense, clip.width, clip.height);
      }
      ++index;
      av_frame_unref(frame.get());
    }
  };
  for (const PacketPtr& p : packets) {
    if (avcodec_send_packet(ctx.get(), p.get()) < 0) return false;
    drain();
  }
  avcodec_send_packet(ctx.get(), nullptr);
  drain();
  return index == packets.size();
}

std::vector<PacketPtr> ToPackets(const std::vector<Bytes>& pictures) {
  std::vector<PacketPtr> packets;
  for (const Bytes& p : pictures) {
    PacketPtr pkt(av_packet_alloc());
    if (av_new_packet(pkt.get(), static_cast<int>(p.size())) < 0) std::abort();
    std::memcpy(pkt->data, p.data(), p.size());
    packets.push_back(std::move(pkt));
  }
  return packets;
}

// Best of several runs: the yardstick should not be slowed by a stray interruption. Our own runs
// are judged the same way (the best of the benchmark's iterations), so both sides of a ratio are
// the same statistic.
template <typename F>
double BestSeconds(F&& job, int runs = 10) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    job();
    best = std::min(best, Seconds(Clock::now() - t0));
  }
  return best;
}

struct Point {
  double psnr;
  double bits;
};

// What FFmpeg does on a clip, measured once: its encoding time and stream at kQuantizer, and its
// bits-against-PSNR curve over quantisers.
struct Yardstick {
  double encode_seconds = 0;
  std::vector<Bytes> stream;
  double bits_per_frame = 0;
  double psnr = 0;
  std::vector<Point> curve;  // ascending PSNR
};

double StreamPsnrByFfmpeg(const Clip& clip, const std::vector<Bytes>& stream) {
  halv::codec::PsnrMeter meter;
  FfmpegDecode(clip, ToPackets(stream), &meter);
  return meter.All();
}

const Yardstick& GetYardstick(int which) {
  static std::map<int, Yardstick> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  Yardstick y;
  const Clip& clip = GetClip(which);
  y.encode_seconds =
      BestSeconds([&] { benchmark::DoNotOptimize(FfmpegEncode(which, kQuantizer)); });
  y.stream = FfmpegEncode(which, kQuantizer);
  y.bits_per_frame = 8.0 * static_cast<double>(TotalBytes(y.stream)) / kFrames;
  y.psnr = StreamPsnrByFfmpeg(clip, y.stream);
  for (int q : {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 17, 20, 25, 31}) {
    const std::vector<Bytes> s = FfmpegEncode(which, q);
    y.curve.push_back(
        {StreamPsnrByFfmpeg(clip, s), 8.0 * static_cast<double>(TotalBytes(s)) / kFrames});
  }
  std::sort(y.curve.begin(), y.curve.end(),
            [](const Point& a, const Point& b) { return a.psnr < b.psnr; });
  return cache.emplace(which, std::move(y)).first->second;
}

// FFmpeg's bits per frame at a PSNR, interpolated (log bits linear in dB); 0 outside its range.
double FfmpegBitsAt(const Yardstick& y, double psnr) {
  for (std::size_t i = 1; i < y.curve.size(); ++i) {
    const Point& a = y.curve[i - 1];
    const Point& b = y.curve[i];
    if (psnr >= a.psnr && psnr <= b.psnr && b.psnr > a.psnr) {
      const double f = (psnr - a.psnr) / (b.psnr - a.psnr);
      return std::exp(std::log(a.bits) + f * (std::log(b.bits) - std::log(a.bits)));
    }
  }
  return 0;
}

// Clips 3 and up show a fixed camera; the others pan.
constexpr int kFirstFixedCameraClip = 3;

void SetClipLabel(benchmark::State& state, const Clip& clip, int which) {
  state.SetLabel(std::string(which >= kFirstFixedCameraClip ? "fixed camera " : "panning ") +
                 std::to_string(clip.width) + "x" + std::to_string(clip.height) + " ffmpeg " +
                 clip.ffmpeg_encoder);
}

// ---- benchmarks: args {clip, motion-search mode} / {clip, stream} ----

void BM_OurEncode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  const Clip& clip = GetClip(which);
  const Yardstick& ff = GetYardstick(which);
  std::vector<Bytes> stream;
  double best = 1e30;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    stream = OurEncode(clip, kQuantizer, mode);
    best = std::min(best, Seconds(Clock::now() - t0));
    benchmark::DoNotOptimize(stream.data());
  }
  halv::codec::PsnrMeter meter;
  if (stream.size() != kFrames || !OurDecode(clip, stream, &meter)) {
    state.SkipWithError("our encoder or decoder failed");
    return;
  }
  const double bits = 8.0 * static_cast<double>(TotalBytes(stream)) / kFrames;
  const double ff_bits = FfmpegBitsAt(ff, meter.All());
  state.counters["bits_per_frame"] = bits;
  state.counters["psnr_db"] = meter.All();
  state.counters["speed_x_ffmpeg"] = ff.encode_seconds / best;
  state.counters["bits_x_ffmpeg_same_psnr"] = ff_bits > 0 ? bits / ff_bits : 0;
  state.counters["frames_per_s"] = benchmark::Counter(
      kFrames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetClipLabel(state, clip, which);
}

void BM_FfmpegEncode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Clip& clip = GetClip(which);
  const Yardstick& ff = GetYardstick(which);
  for (auto _ : state) benchmark::DoNotOptimize(FfmpegEncode(which, kQuantizer));
  state.counters["bits_per_frame"] = ff.bits_per_frame;
  state.counters["psnr_db"] = ff.psnr;
  state.counters["frames_per_s"] = benchmark::Counter(
      kFrames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetClipLabel(state, clip, which);
}

// The stream both decoders read: 0 = ours (diamond search), 1 = FFmpeg's.
const std::vector<Bytes>& DecodeStream(int which, int stream) {
  static std::map<std::pair<int, int>, std::vector<Bytes>> cache;
  auto& s = cache[{which, stream}];
  if (s.empty())
    s = stream == 0 ? OurEncode(GetClip(which), kQuantizer, 1) : GetYardstick(which).stream;
  return s;
}

void BM_OurDecode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Clip& clip = GetClip(which);
  const std::vector<Bytes>& stream = DecodeStream(which, static_cast<int>(state.range(1)));
  const std::vector<PacketPtr> packets = ToPackets(stream);
  const double ff_seconds = BestSeconds([&] { FfmpegDecode(clip, packets, nullptr); });
  double best = 1e30;
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ok = OurDecode(clip, stream, nullptr) && ok;
    best = std::min(best, Seconds(Clock::now() - t0));
  }
  halv::codec::PsnrMeter meter;
  if (!ok || !OurDecode(clip, stream, &meter)) {
    state.SkipWithError("our decoder refused a picture");
    return;
  }
  state.counters["bits_per_frame"] = 8.0 * static_cast<double>(TotalBytes(stream)) / kFrames;
  state.counters["psnr_db"] = meter.All();
  state.counters["speed_x_ffmpeg"] = ff_seconds / best;
  state.counters["frames_per_s"] = benchmark::Counter(
      kFrames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetClipLabel(state, clip, which);
}

void BM_FfmpegDecode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Clip& clip = GetClip(which);
  const std::vector<Bytes>& stream = DecodeStream(which, static_cast<int>(state.range(1)));
  const std::vector<PacketPtr> packets = ToPackets(stream);
  bool ok = true;
  for (auto _ : state) ok = FfmpegDecode(clip, packets, nullptr) && ok;
  halv::codec::PsnrMeter meter;
  if (!ok || !FfmpegDecode(clip, packets, &meter)) {
    state.SkipWithError("FFmpeg's decoder failed");
    return;
  }
  state.counters["bits_per_frame"] = 8.0 * static_cast<double>(TotalBytes(stream)) / kFrames;
  state.counters["psnr_db"] = meter.All();
  state.counters["frames_per_s"] = benchmark::Counter(
      kFrames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetClipLabel(state, clip, which);
}

// Clips: 0 CIF, 1 640 x 480, 2 QCIF (panning); 3 CIF, 4 640 x 480 (fixed camera).
BENCHMARK(BM_FfmpegEncode)->ArgNames({"clip"})->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurEncode)
    ->ArgNames({"clip", "mode"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
// FFmpeg's stream of the 640x480 clip is H.263+ with a custom clock and alternating rounding,
// which is outside what our decoder reads; both decoders compare on our stream there.
BENCHMARK(BM_FfmpegDecode)
    ->ArgNames({"clip", "stream"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurDecode)
    ->ArgNames({"clip", "stream"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
