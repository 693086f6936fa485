// The viewer's picture path, measured in process on the real live view (offscreen, on the
// viewer's skin) with QV01 pictures coded by the codec core as the server codes them (quantizer 4,
// no motion search, a key picture every 150) from a moving texture, so that the decoder works as
// on a camera's picture:
//   - throughput at 640x480: pictures decoded (as the stream client does: the decoder core, then
//     the copy to stride = width), handed to CRemoteView::Present, converted and drawn per
//     second, into a 640x480 inner rectangle and into an 800x600 one (scaled); beside it each
//     stage alone (decode, conversion, drawing);
//   - the CPU of the whole process while CIF pictures come at 15 a second (timer-paced) for 10 s,
//     with the pictures drawn per second beside it, so that a low figure cannot come from drawing
//     nothing.
// A plain program rather than Google Benchmark's loop: the drawing and the paced run need the GUI
// event loop between the calls, and every figure is one line a reader compares with its aim.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cpu_info.h"
#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/guid.h"
#include "platform/paths.h"
#include "testing/bench_program.h"
#include "viewer/core/latest_picture.h"
#include "viewer/core/stream_client_ports.h"
#include "viewer/ui/remote_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace v = halv::viewer;

constexpr int kKeyInterval = 150;  // as the server sends
constexpr int kSequence = 300;     // two key periods; the sequence loops at a key picture
constexpr int kQuantizer = 4;
constexpr int kCifWidth = 352;
constexpr int kCifHeight = 288;
constexpr int kRate = 15;
constexpr auto kStageSpan = std::chrono::seconds(1);
constexpr auto kPathSpan = std::chrono::seconds(2);
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kMeasure = std::chrono::seconds(10);
constexpr auto kPaintTimeout = std::chrono::seconds(2);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string CpuModel() {
  std::FILE* file = std::fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return "unknown";
  char line[512];
  std::string model = "unknown";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string_view text(line);
    if (!text.starts_with("model name")) continue;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = text.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    model = std::string(value);
    break;
  }
  std::fclose(file);
  return model;
}

// A camera-like picture k: a texture that moves by two pixels a picture over slow ramps, and
// chroma that drifts, so that every macroblock carries residual.
void DrawPicture(int width, int height, int k, std::vector<uint8_t>& y, std::vector<uint8_t>& u,
                 std::vector<uint8_t>& v) {
  for (int row = 0; row < height; ++row) {
    uint8_t* line = y.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
      const int ramp = 40 + (x + row) * 150 / (width + height);
      const int wave = ((x + 2 * k) ^ (row + k)) & 31;
      line[x] = static_cast<uint8_t>(std::clamp(ramp + (wave - 16) * 3, 16, 235));
    }
  }
  const int cw = width / 2;
  for (int row = 0; row < height / 2; ++row) {
    for (int x = 0; x < cw; ++x) {
      const size_t at = static_cast<size_t>(row) * static_cast<size_t>(cw) + static_cast<size_t>(x);
      u[at] = static_cast<uint8_t>(96 + ((x + k) & 63));
      v[at] = static_cast<uint8_t>(96 + ((row * 2 + x - k) & 63));
    }
  }
}

// The coded pictures of a sequence, picture 0 (and every 150th) a key picture.
std::optional<std::vector<std::vector<uint8_t>>> EncodeSequence(int width, int height) {
  EncoderParams params;
  params.width = width;
  params.height = height;
  params.quantizer = kQuantizer;
  params.key_frame_interval = kKeyInterval;
  params.motion_search = 0;
  if (EncoderInit(&params) != 0) return std::nullopt;
  const auto area = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> y(area), u(area / 4), v(area / 4);
  std::vector<uint8_t> out(halv::codec::EncoderOutputBound(width, height));
  std::vector<std::vector<uint8_t>> pictures;
  for (int k = 0; k < kSequence; ++k) {
    DrawPicture(width, height, k, y, u, v);
    PlanarFrame frame{y.data(), u.data(), v.data(), width};
    const int bytes = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    if (bytes <= 0 || (k % kKeyInterval == 0) != (params.key_frame != 0)) {
      EncoderRelease(&params);
      return std::nullopt;
    }
    pictures.emplace_back(out.begin(), out.begin() + bytes);
  }
  EncoderRelease(&params);
  return pictures;
}

// Decodes as the stream client does: the decoder core, then the copy into one I420 block of
// stride = width that goes to the view.
class ClientDecoder {
 public:
  ClientDecoder(int width, int height) : width_(width), height_(height) {
    params_.width = width;
    params_.height = height;
    ready_ = DecoderInit(&params_) == 0;
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture_.assign(area + area / 2, 0);
  }
  ~ClientDecoder() { DecoderRelease(&params_); }
  ClientDecoder(const ClientDecoder&) = delete;
  ClientDecoder& operator=(const ClientDecoder&) = delete;

  bool Ready() const { return ready_; }

  // The picture decoded, valid until the next call; none when the decoder refused it.
  std::optional<v::StreamPicture> Decode(const std::vector<uint8_t>& coded, uint32_t time) {
    PlanarFrame* frame = nullptr;
    const int used = DecodePicture(&params_, &frame, coded.data(), static_cast<int>(coded.size()));
    if (used < 0 || frame == nullptr || params_.width != width_ || params_.height != height_)
      return std::nullopt;
    const size_t w = static_cast<size_t>(width_);
    const size_t h = static_cast<size_t>(height_);
    const size_t stride = static_cast<size_t>(frame->stride);
    uint8_t* out = picture_.data();
    for (size_t row = 0; row < h; ++row) std::memcpy(out + row * w, frame->y + row * stride, w);
    out += w * h;
    for (const uint8_t* plane : {frame->u, frame->v}) {
      for (size_t row = 0; row < h / 2; ++row)
        std::memcpy(out + row * (w / 2), plane + row * (stride / 2), w / 2);
      out += (w / 2) * (h / 2);
    }
    v::StreamPicture picture;
    picture.width = width_;
    picture.height = height_;
    picture.i420 = picture_;
    picture.server_time = time;
    picture.key = params_.key_frame != 0;
    return picture;
  }

 private:
  int width_;
  int height_;
  bool ready_ = false;
  DecoderParams params_;
  std::vector<uint8_t> picture_;
};

// Runs `step` until `span` has passed (at least once); calls per second, none when a step failed.
template <typename Step>
std::optional<double> Rate(Clock::duration span, Step&& step) {
  const Clock::time_point start = Clock::now();
  int64_t count = 0;
  Clock::duration took{};
  do {
    if (!step(count)) return std::nullopt;
    ++count;
    took = Clock::now() - start;
  } while (took < span);
  return static_cast<double>(count) / Seconds(took);
}

// Processes events until the view converted a picture more than `before` (the paint of a
// presented picture); false at the time-out.
bool PaintPresented(const CRemoteView& view, uint64_t before) {
  const Clock::time_point deadline = Clock::now() + kPaintTimeout;
  while (view.PicturesConverted() <= before) {
    if (Clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

// The live view as the viewer shows it: on its skin when the build's skin is there, with an
// inner rectangle of inner_w x inner_h, shown (offscreen) and connected.
class View {
 public:
  View(const fs::path& skin, int inner_w, int inner_h) {
    skinned_ = !skin.empty() && view_.LoadSkin(skin);
    const auto& b = view_.Borders();
    const int cx = inner_w + (skinned_ ? b.Horizontal() : 0);
    const int cy = inner_h + (skinned_ ? b.Vertical() : 0);
    view_.resize(cx, cy);
    if (skinned_) view_.CreateButtons(cx, cy);
    view_.SetConnected(true);
    view_.show();
    const Clock::time_point deadline = Clock::now() + kPaintTimeout;
    while (Clock::now() < deadline && !view_.isVisible()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  CRemoteView& operator*() { return view_; }
  CRemoteView* operator->() { return &view_; }
  bool Skinned() const { return skinned_; }

 private:
  CRemoteView view_;
  bool skinned_ = false;
};

struct PathFigures {
  double path = 0;
  int inner_w = 0;
  int inner_h = 0;
};

// Decode, Present and the paint it asks for, picture after picture.
std::optional<PathFigures> MeasurePath(const fs::path& skin, int inner_w, int inner_h,
                                       const std::vector<std::vector<uint8_t>>& sequence, int width,
                                       int height) {
  ClientDecoder decoder(width, height);
  if (!decoder.Ready()) return std::nullopt;
  View view(skin, inner_w, inner_h);
  const auto rate = Rate(kPathSpan, [&](int64_t i) {
    const auto& coded = sequence[static_cast<size_t>(i % kSequence)];
    const auto picture = decoder.Decode(coded, static_cast<uint32_t>(i));
    if (!picture || !view->Present(*picture)) return false;
    return PaintPresented(*view, view->PicturesConverted());
  });
  if (!rate) return std::nullopt;
  const QRect inner = view->InnerRect();
  return PathFigures{*rate, inner.width(), inner.height()};
}

struct CpuFigures {
  double cpu_percent = 0;
  double drawn_per_second = 0;
  QSize drawn;
};

// CIF pictures at 15 a second, each due at start + k / 15 s, through the same path; the process's
// CPU over kMeasure after kSettle.
std::optional<CpuFigures> MeasureCpu(const fs::path& skin, int inner_w, int inner_h,
                                     const std::vector<std::vector<uint8_t>>& sequence) {
  ClientDecoder decoder(kCifWidth, kCifHeight);
  if (!decoder.Ready()) return std::nullopt;
  View view(skin, inner_w, inner_h);
  QEventLoop loop;
  QTimer pace;
  pace.setSingleShot(true);
  pace.setTimerType(Qt::PreciseTimer);
  const Clock::time_point start = Clock::now();
  const Clock::time_point measure_from = start + kSettle;
  const Clock::time_point end = measure_from + kMeasure;
  int64_t next = 0;
  bool failed = false;
  bool measuring = false;
  double cpu_at = 0;
  uint64_t drawn_at = 0;
  Clock::time_point wall_at;
  const auto due = [&](int64_t k) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(k) / kRate));
  };
  QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
    const Clock::time_point now = Clock::now();
    if (!measuring && now >= measure_from) {
      measuring = true;
      cpu_at = halv::testing::CpuSeconds();
      drawn_at = view->PicturesConverted();
      wall_at = now;
    }
    if (now >= end) {
      loop.quit();
      return;
    }
    while (due(next) <= now) {
      const auto picture = decoder.Decode(sequence[static_cast<size_t>(next % kSequence)],
                                          static_cast<uint32_t>(next / kRate));
      if (!picture || !view->Present(*picture)) {
        failed = true;
        loop.quit();
        return;
      }
      ++next;
    }
    Clock::time_point wake = std::min(due(next), end);
    if (!measuring) wake = std::min(wake, measure_from);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    pace.start(std::max(wait, std::chrono::milliseconds(0)));
  });
  pace.start(0);
  loop.exec();
  if (failed || !measuring) return std::nullopt;
  const double wall = Seconds(Clock::now() - wall_at);
  CpuFigures figures;
  figures.cpu_percent = 100.0 * (halv::testing::CpuSeconds() - cpu_at) / wall;
  figures.drawn_per_second = static_cast<double>(view->PicturesConverted() - drawn_at) / wall;
  figures.drawn = view->PictureRect().size();
  return figures;
}

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  const fs::path skin = halv::paths::ProgramFolder().parent_path() / "bin" / "UI_R";

  const auto vga = EncodeSequence(640, 480);
  const auto cif = EncodeSequence(kCifWidth, kCifHeight);
  if (!vga || !cif) {
    std::fprintf(stderr, "viewer_bench: the encoder cannot make the pictures\n");
    return 1;
  }

  // Decode alone.
  std::vector<std::vector<uint8_t>> decoded;  // a few decoded pictures for the other stages
  std::optional<double> decode_rate;
  {
    ClientDecoder decoder(640, 480);
    if (!decoder.Ready()) return 1;
    decode_rate = Rate(kStageSpan, [&](int64_t i) {
      const auto picture = decoder.Decode((*vga)[static_cast<size_t>(i % kSequence)], 0);
      if (!picture) return false;
      if (decoded.size() < 16) decoded.emplace_back(picture->i420.begin(), picture->i420.end());
      return true;
    });
  }
  if (!decode_rate) {
    std::fprintf(stderr, "viewer_bench: the decoder refuses a picture\n");
    return 1;
  }
  const auto picture_of = [&](int64_t i) {
    v::StreamPicture picture;
    picture.width = 640;
    picture.height = 480;
    picture.i420 = decoded[static_cast<size_t>(i) % decoded.size()];
    return picture;
  };

  // Conversion alone, as the view does it: the hand-over copy, then I420 to RGB into the image
  // and the flip to top-down rows.
  std::optional<double> convert_rate;
  {
    v::CLatestPicture latest;
    v::HeldPicture held;
    CColorConverter converter;
    QImage image(640, 480, QImage::Format_BGR888);
    halv::BitmapInfoHeader src;
    src.biWidth = 640;
    src.biHeight = 480;
    src.biBitCount = 12;
    src.biCompression = halv::MakeFourCC('I', '4', '2', '0');
    halv::BitmapInfoHeader dst;
    dst.biWidth = 640;
    dst.biHeight = 480;
    dst.biBitCount = 24;
    convert_rate = Rate(kStageSpan, [&](int64_t i) {
      if (latest.Put(picture_of(i)) == v::CLatestPicture::PutResult::kRefused || !latest.Take(held))
        return false;
      src.biSizeImage = static_cast<uint32_t>(held.planes.size());
      const std::span<uint8_t> out(image.bits(), static_cast<size_t>(image.sizeInBytes()));
      if (converter.Planar420ToRgb24(src, held.planes, dst, out,
                                     CColorConverter::ChromaOrder::kUFirst) == 0)
        return false;
      image.mirror(false, true);
      return true;
    });
  }

  // Drawing alone: the converted picture painted again into the inner rectangle.
  const auto draw_rate = [&](int inner_w, int inner_h) -> std::optional<double> {
    View view(skin, inner_w, inner_h);
    const uint64_t before = view->PicturesConverted();
    if (!view->Present(picture_of(0)) || !PaintPresented(*view, before)) return std::nullopt;
    const QRect inner = view->InnerRect();
    return Rate(kStageSpan, [&](int64_t) {
      view->repaint(inner);
      return true;
    });
  };
  const auto draw_640 = draw_rate(640, 480);
  const auto draw_800 = draw_rate(800, 600);
  if (!convert_rate || !draw_640 || !draw_800) {
    std::fprintf(stderr, "viewer_bench: a stage failed (conversion or drawing)\n");
    return 1;
  }

  const auto path_640 = MeasurePath(skin, 640, 480, *vga, 640, 480);
  const auto path_800 = MeasurePath(skin, 800, 600, *vga, 640, 480);
  if (!path_640 || !path_800) {
    std::fprintf(stderr, "viewer_bench: a picture was not decoded or not painted\n");
    return 1;
  }
  const bool skinned = View(skin, 64, 48).Skinned();
  std::printf(
      "viewer path 640x480: %.0f pictures/s decoded+converted+drawn (decode %.0f/s, convert "
      "%.0f/s, draw %.0f/s) into %dx%d%s\n",
      path_640->path, *decode_rate, *convert_rate, *draw_640, path_640->inner_w, path_640->inner_h,
      skinned ? " on the skin" : " (no skin found)");
  std::printf(
      "viewer path 640x480 scaled: %.0f pictures/s decoded+converted+drawn (draw %.0f/s) into "
      "%dx%d\n",
      path_800->path, *draw_800, path_800->inner_w, path_800->inner_h);
  std::fflush(stdout);

  const struct {
    int inner_w, inner_h;
    const char* aim;
  } runs[] = {{kCifWidth, kCifHeight, " (aim < 5%)"}, {800, 600, " (for information)"}};
  for (const auto& run : runs) {
    const auto figures = MeasureCpu(skin, run.inner_w, run.inner_h, *cif);
    if (!figures) {
      std::fprintf(stderr, "viewer_bench: the paced CIF run failed\n");
      return 1;
    }
    std::printf(
        "viewer CPU showing CIF at %d pictures/s: %.1f%% of one core, %.1f pictures/s drawn at "
        "%dx%d%s\n",
        kRate, figures->cpu_percent, figures->drawn_per_second, figures->drawn.width(),
        figures->drawn.height(), run.aim);
    std::fflush(stdout);
  }
  std::printf("codec kernel level: %s; %ld cores; %s\n",
              halv::codec::KernelLevelName(halv::codec::ActiveKernelLevel()),
              ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (halv::testing::FilteredOut(argc, argv, "Viewer")) return 0;
  // Offscreen, as the other GUI benchmarks run; a paint request is served at the next pass of
  // the event loop instead of after the platform's 5 ms idle time, so the throughput figures
  // measure the path and not that wait.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 1);
  return Run(argc, argv);
}
