// The player's own speed, measured on the real player in process (offscreen, the GStreamer engine
// with the suite's decoder, the sound into a fakesink that keeps time as a sound card would) on a
// 640x480 clip at 15 pictures a second with GSM sound, recorded the way the station records:
//   - the first picture: from opening the record until its first picture is painted;
//   - the CPU the whole process uses while the clip plays at 1x (and at 16x for information),
//     with the pictures painted per second beside it, so that a low figure cannot come from
//     drawing nothing.
// A plain program rather than Google Benchmark's loop: every figure needs the GUI event loop
// running between the calls, and the clip's own clock sets the pace.
#include <gst/gst.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSize>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cpu_info.h"
#include "common/language.h"
#include "common/program_ports.h"
#include "common/string_table.h"
#include "platform/paths.h"
#include "playback/gst/gst_playback_engine.h"
#include "playback/gst/tests/clip_writer.h"
#include "player/app/player_assembly.h"
#include "player/core/player_folders.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/ui/main_frame_wnd.h"
#include "player/ui/player_window.h"
#include "player/ui/video_surface.h"
#include "testing/bench_program.h"
#include "ui_common/message_box.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kRate = 1500;  // 15 pictures a second
constexpr int kSeconds = 60;
constexpr int kOpens = 10;
constexpr auto kFirstPictureTimeout = std::chrono::seconds(10);
constexpr auto kSettle1x = std::chrono::seconds(1);
constexpr auto kMeasure1x = std::chrono::seconds(10);
// The 60 s clip lasts 3.75 s at 16x.
constexpr auto kSettle16x = std::chrono::milliseconds(250);
constexpr auto kMeasure16x = std::chrono::seconds(3);

// A folder of our own under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "player_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// No other program of the suite runs beside the benchmark.
class NoPeers : public halv::IPeers {
 public:
  bool FindWindow(std::string_view) override { return false; }
  bool PostMessage(std::string_view, uint32_t, halv::WParam, halv::LParam) override {
    return false;
  }
  std::optional<halv::LResult> SendMessage(std::string_view, uint32_t, halv::WParam,
                                           halv::LParam) override {
    return std::nullopt;
  }
  bool ShowWindow(std::string_view) override { return false; }
};

// The built programs' folder: the benchmarks lie in <build>/bench, the programs, the skin and the
// suite's GStreamer elements in <build>/bin.
fs::path BinFolder() { return halv::paths::ProgramFolder().parent_path() / "bin"; }

// The suite's elements first on the plug-in path, and a plug-in cache of this run's own (none of
// the user's), before gst_init.
void SetUpGStreamer(const fs::path& work) {
  std::string path = (BinFolder() / "gstreamer-1.0").string();
  if (const char* more = std::getenv("GST_PLUGIN_PATH"); more != nullptr && *more != '\0') {
    path += ":";
    path += more;
  }
  ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
  ::setenv("GST_REGISTRY", (work / "gst_registry.bin").c_str(), 1);
  ::setenv("GST_REGISTRY_FORK", "no", 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const fs::path runtime = work / "runtime";
    std::error_code ec;
    fs::create_directory(runtime, ec);
    fs::permissions(runtime, fs::perms::owner_all, ec);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  // A desktop's screen (the offscreen platform's own is 800x600), so that the clip plays at its
  // own size as on a usual desktop instead of being fitted down.
  const fs::path screen = work / "screen.json";
  if (std::FILE* file = std::fopen(screen.c_str(), "w"); file != nullptr) {
    std::fputs(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
               R"( "logicalDpi": 96}]})",
               file);
    std::fclose(file);
  }
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The offscreen platform's remark on every window fit says nothing about the player.
void QuietOffscreenRemarks(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

// Runs the event loop until `done` holds (checked every millisecond) or the time-out passed;
// true when it held.
bool RunUntil(const std::function<bool()>& done, Clock::duration timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  const Clock::time_point deadline = Clock::now() + timeout;
  bool held = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    held = done();
    if (held || Clock::now() >= deadline) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return held;
}

// Runs the event loop for `span` without polling anything.
void RunFor(Clock::duration span) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), Qt::PreciseTimer,
                     &loop, &QEventLoop::quit);
  loop.exec();
}

struct PlayFigures {
  double cpu_percent = 0;
  double pictures_per_second = 0;
  QSize drawn_size;  // the video surface's size while it played
};

class Bench {
 public:
  Bench(PlayerAssembly& player, std::string clip)
      : player_(player),
        surface_(*player.Window().PlayerWindow()->Video()),
        clip_(std::move(clip)) {}

  // Opens the clip as a record and waits for its first picture on the screen; the time it took,
  // none when no picture came.
  std::optional<Clock::duration> OpenToFirstPicture() {
    const uint64_t painted = surface_.PicturesPainted();
    const Clock::time_point start = Clock::now();
    if (player_.Player().OpenRecord(clip_, std::time(nullptr)) != 0) {
      std::fprintf(stderr, "player_bench: %s\n", player_.Player().LastError().c_str());
      return std::nullopt;
    }
    if (!RunUntil([&] { return surface_.PicturesPainted() > painted; }, kFirstPictureTimeout))
      return std::nullopt;
    return Clock::now() - start;
  }

  void Close() {
    player_.Player().CloseClip();
    RunFor(std::chrono::milliseconds(20));
  }

  // Opens the clip, plays it at `speed_command` (a Speed menu command) and measures the process
  // over `span` after a second of settling.
  std::optional<PlayFigures> Play(int speed_command, Clock::duration settle, Clock::duration span) {
    if (!OpenToFirstPicture()) return std::nullopt;
    CPlayerWnd& player = player_.Player();
    player.OnSpeedCommand(speed_command);
    if (player.State() != CPlayerWnd::kRunning) player.PlayCommand(CPlayerWnd::kPlay);
    RunFor(settle);
    const uint64_t painted = surface_.PicturesPainted();
    const double cpu = halv::testing::CpuSeconds();
    const Clock::time_point start = Clock::now();
    RunFor(span);
    const double wall = Seconds(Clock::now() - start);
    PlayFigures figures;
    figures.cpu_percent = 100.0 * (halv::testing::CpuSeconds() - cpu) / wall;
    figures.pictures_per_second = static_cast<double>(surface_.PicturesPainted() - painted) / wall;
    figures.drawn_size = surface_.size();
    const bool still_running = player.State() == CPlayerWnd::kRunning;
    player.OnSpeedCommand(halv::pelmoray::ID_SPEED_1);  // the rate is kept from clip to clip
    Close();
    if (!still_running) std::fprintf(stderr, "player_bench: the clip stopped while measured\n");
    return figures;
  }

 private:
  PlayerAssembly& player_;
  CVideoSurface& surface_;
  std::string clip_;
};

int Run(int argc, char** argv, const fs::path& work) {
  gst_init(&argc, &argv);
  qInstallMessageHandler(QuietOffscreenRemarks);
  QApplication app(argc, argv);

  const std::string clip = (work / "clip.avi").string();
  halv::playback_test::ClipRecipe recipe;
  recipe.pictures = kSeconds * static_cast<int>(kRate) / 100;
  recipe.rate = kRate;
  recipe.key_interval = 15;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.detail = true;
  if (std::string why; !halv::playback_test::WriteClip(clip, recipe, &why)) {
    std::fprintf(stderr, "player_bench: the clip cannot be made: %s\n", why.c_str());
    return 1;
  }

  CLanguage language(halv::PelmorayStringTable());
  halv::AppContext context(language, "Pelmoray");
  halv::SetAppContext(&context);
  NoPeers peers;
  const halv::pelmoray::PlayerFolders folders =
      halv::pelmoray::MakePlayerFolders(BinFolder(), work / "data", false);
  halv::GstPlaybackOptions options;
  options.make_audio_sink = [] {
    halv::gst::ElementPtr sink = halv::gst::MakeElement("fakesink", "Bench Audio Sink");
    if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
  };
  int code = 0;
  {
    PlayerAssembly player(language, folders, peers, std::move(options));
    if (player.Created() != 1) {
      std::fprintf(stderr, "player_bench: the player's skin is missing in %s\n",
                   folders.skin_folder.c_str());
      halv::SetAppContext(nullptr);
      return 1;
    }
    context.SetMainWindow(&player.Window());
    player.Start();
    RunFor(std::chrono::milliseconds(200));
    Bench bench(player, clip);

    // One open first, so that the plug-ins are loaded and the file is in the page cache as it
    // is when a user goes through the records.
    if (!bench.OpenToFirstPicture()) {
      std::fprintf(stderr, "player_bench: the clip shows no picture\n");
      code = 1;
    }
    bench.Close();
    std::vector<double> opens;
    for (int i = 0; code == 0 && i < kOpens; ++i) {
      const auto took = bench.OpenToFirstPicture();
      bench.Close();
      if (!took) {
        std::fprintf(stderr, "player_bench: open %d showed no picture\n", i + 1);
        code = 1;
        break;
      }
      opens.push_back(Ms(*took));
    }
    if (!opens.empty()) {
      std::sort(opens.begin(), opens.end());
      const size_t n = opens.size();
      const double median = n % 2 == 1 ? opens[n / 2] : (opens[n / 2 - 1] + opens[n / 2]) / 2;
      std::printf(
          "player first picture: median %.1f ms, max %.1f ms over %zu opens (aim < 150 ms)\n",
          median, opens.back(), n);
      std::fflush(stdout);
    }

    const struct {
      const char* label;
      int command;
      Clock::duration settle;
      Clock::duration span;
      const char* aim;
    } runs[] = {
        {"1x", halv::pelmoray::ID_SPEED_1, kSettle1x, kMeasure1x, " (aim < 5%)"},
        {"16x", halv::pelmoray::ID_SPEED_16, kSettle16x, kMeasure16x, " (for information)"}};
    for (const auto& run : runs) {
      if (code != 0) break;
      const auto figures = bench.Play(run.command, run.settle, run.span);
      if (!figures) {
        std::fprintf(stderr, "player_bench: the clip does not play at %s\n", run.label);
        code = 1;
        break;
      }
      std::printf(
          "player CPU at %s, %dx%d %u fps: %.1f%% of one core, %.1f pictures/s drawn at %dx%d%s\n",
          run.label, kWidth, kHeight, kRate / 100, figures->cpu_percent,
          figures->pictures_per_second, figures->drawn_size.width(), figures->drawn_size.height(),
          run.aim);
      std::fflush(stdout);
    }
    std::printf("codec kernel level: %s; %ld cores\n",
                halv::codec::KernelLevelName(halv::codec::ActiveKernelLevel()),
                ::sysconf(_SC_NPROCESSORS_ONLN));
  }
  halv::SetAppContext(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (halv::testing::FilteredOut(argc, argv, "Player")) return 0;
  const TempFolder work;
  if (work.path().empty()) {
    std::fprintf(stderr, "player_bench: no temporary folder\n");
    return 1;
  }
  SetUpGStreamer(work.path());
  return Run(argc, argv, work.path());
}
