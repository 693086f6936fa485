// What the player's end-to-end tests share: the real player put together in process (the
// GStreamer engine with a counting fake audio sink), the real station started on the built-in test
// devices, polls that keep the event loop turning, and pictures compared by PSNR with ffmpeg's
// decode of the same clip.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clip_name.h"
#include "common/language.h"
#include "common/record_db.h"
#include "common/string_table.h"
#include "common/system_ports.h"
#include "media/gst_ptr.h"
#include "platform/message_bus.h"
#include "player/app/player_assembly.h"
#include "player/core/player_folders.h"
#include "player/core/player_wnd.h"
#include "player/ui/main_frame_wnd.h"
#include "player/ui/player_window.h"
#include "player/ui/video_surface.h"
#include "station/core/station_ids.h"
#include "testing/program_process.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"
#include "testing/recorded_clips.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::player_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sanitizer builds start slowly; every wait is bounded all the same.
inline constexpr auto kStartTimeout = 60s;
inline constexpr auto kEndTimeout = 30s;

using testing::PumpFor;
using testing::PumpUntil;

// PSNR of two pictures of the same size over their blue, green and red bytes; 99 when equal,
// -1 when the sizes differ.
inline double Psnr(const QImage& a_in, const QImage& b_in) {
  const QImage a = a_in.convertToFormat(QImage::Format_RGB32);
  const QImage b = b_in.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size() || a.isNull()) return -1;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    for (int x = 0; x < a.width() * 4; ++x) {
      if (x % 4 == 3) continue;
      const double d = static_cast<double>(pa[x]) - static_cast<double>(pb[x]);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ffmpeg's decode of pictures first .. first + count - 1 (0-based) of the clip's video, at
// `width` x `height`; empty when ffmpeg failed.
inline std::vector<QImage> FfmpegPictures(const fs::path& clip, int first, int count, int width,
                                          int height) {
  const std::string select = "select=between(n\\," + std::to_string(first) + "\\," +
                             std::to_string(first + count - 1) + ")";
  const fs::path out = clip.parent_path() / (clip.stem().string() + ".ffmpeg.bgra");
  const testing::ProgramResult run =
      testing::RunProgram({"ffmpeg", "-nostdin", "-v",       "error",       "-y",
                           "-c:v",   "h263",     "-i",       clip.string(), "-vf",
                           select,   "-vsync",   "0",        "-frames:v",   std::to_string(count),
                           "-f",     "rawvideo", "-pix_fmt", "bgra",        out.string()});
  std::vector<QImage> pictures;
  if (run.status != 0) {
    ADD_FAILURE() << "ffmpeg: " << run.output;
    return pictures;
  }
  const std::string bytes = testing::ReadFileBytes(out);
  fs::remove(out);
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      std::memcpy(image.scanLine(y), bytes.data() + at + static_cast<size_t>(y) * width * 4,
                  static_cast<size_t>(width) * 4);
    pictures.push_back(image);
  }
  return pictures;
}

// The player in process, as the program joins it, with the fake audio sink counting the buffers
// of sound that reach it.
class InProcessPlayer {
 public:
  InProcessPlayer(const fs::path& data_folder, IPeers& peers)
      : language_(PelmorayStringTable()),
        folders_(pelmoray::MakePlayerFolders(HALV_BIN_DIR, data_folder, false)) {
    GstPlaybackOptions options;
    options.make_audio_sink = [] {
      gst::ElementPtr sink = gst::AdoptElement(gst_element_factory_make("fakesink", nullptr));
      if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
      return sink;
    };
    auto buffers = audio_buffers_;
    options.on_audio_buffer = [buffers](int64_t, std::span<const uint8_t>) { ++*buffers; };
    assembly_ = std::make_unique<PlayerAssembly>(language_, folders_, peers, std::move(options));
  }
  ~InProcessPlayer() {
    if (assembly_ != nullptr) assembly_->Window().hide();
    assembly_.reset();
    QCoreApplication::processEvents();
  }

  PlayerAssembly& Assembly() { return *assembly_; }
  CPlayerWnd& Player() { return assembly_->Player(); }
  CMainFrameWnd& Window() { return assembly_->Window(); }
  CVideoSurface& Surface() { return *assembly_->Window().PlayerWindow()->Video(); }
  int AudioBuffers() const { return audio_buffers_->load(); }
  const pelmoray::PlayerFolders& Folders() const { return folders_; }

  // The surface shows the engine's current picture (the newest one handed over was painted).
  bool ShowsEnginePicture() {
    const auto picture = assembly_->Engine().CurrentPicture();
    const QImage shown = Surface().ShownImage();
    if (picture == nullptr || shown.isNull() || shown.width() != picture->width ||
        shown.height() != picture->height)
      return false;
    for (int y = 0; y < shown.height(); ++y) {
      if (std::memcmp(shown.constScanLine(y),
                      picture->pixels.data() + static_cast<size_t>(y) * picture->stride,
                      static_cast<size_t>(picture->width) * 4) != 0)
        return false;
    }
    return true;
  }
  // The engine's newest picture is the one at the controller's position (within half a picture:
  // a seek, step or jump landed). Seeks on the GUI thread return before their picture arrives.
  bool EngineAtPosition() {
    const auto picture = assembly_->Engine().CurrentPicture();
    const CPlayerWnd& wnd = Player();
    const double half = static_cast<double>(wnd.FrameTime()) * 100 / 2;
    return picture != nullptr && picture->position_ns >= 0 &&
           std::abs(static_cast<double>(picture->position_ns) -
                    static_cast<double>(wnd.Position()) * 100) < half;
  }
  // Waits (turning the event loop) until the picture at the controller's position arrived and the
  // surface shows it.
  QImage SettledPicture() {
    EXPECT_TRUE(PumpUntil([this] { return EngineAtPosition() && ShowsEnginePicture(); }, 3s))
        << "the surface does not show the picture at the position " << Player().Position();
    return Surface().ShownImage();
  }

 private:
  CLanguage language_;
  pelmoray::PlayerFolders folders_;
  std::shared_ptr<std::atomic<int>> audio_buffers_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<PlayerAssembly> assembly_;
};

// Moves the seek bar to picture `picture` (1-based) and tells the controller, as a drag of the bar
// does (a running clip pauses); waits until the seek thread ran the seek and the surface shows it.
inline void DragSeekBar(InProcessPlayer& player, uint32_t picture) {
  CPlayerWnd& wnd = player.Player();
  const uint64_t seeks = wnd.SeekThreadSeeks();
  player.Window().PlayerWindow()->SetSeekPosition(picture);
  wnd.OnNavigatorMoved();
  ASSERT_TRUE(PumpUntil([&] { return wnd.SeekThreadSeeks() > seeks; }, 5s))
      << "the seek to picture " << picture << " did not run";
  player.SettledPicture();
}

// The station and the player of one test: their own data and runtime folders (set for the whole
// test process, so that the player's message bus meets the station's), the station's settings
// and its recording.
class StationFixture : public testing::IsolatedEnvTest {
 protected:
  fs::path DataFolder() const { return data_home_ / "halvorantis"; }
  fs::path Storage() const { return root_ / "records"; }

  std::vector<std::pair<std::string, std::string>> StationEnv(const std::string& pattern) const {
    std::string plugins = (fs::path(HALV_BIN_DIR) / "gstreamer-1.0").string();
    if (const char* more = std::getenv("GST_PLUGIN_PATH"); more != nullptr && *more != '\0')
      plugins += std::string(":") + more;
    auto env = ProgramEnv();
    env.insert(env.end(), {{"GST_PLUGIN_PATH", plugins},
                           {"GST_REGISTRY_FORK", "no"},
                           {"HALV_TEST_PATTERN", pattern}});
    return env;
  }

  // Continuous recording with motion detection on the test devices into Storage().
  void WriteStationSettings() {
    fs::create_directories(DataFolder());
    ASSERT_TRUE(testing::WriteFileBytes(
        DataFolder() / "halvorantis.Ini",
        "[State]\nfKeepLastState=1\nfEnableRecording=1\nfEnableMotionDetection=1\n"
        "[Preference]\nnRecordingType=0\nsStoragePath=" +
            Storage().string() +
            "\n[KXCAP]\nVideoDevice2=test:pattern\nAudioDevice2=test:tone\n"
            "[WebServer]\nfEnable=0\n"));
  }

  std::unique_ptr<testing::ProgramProcess> StartStation(
      const std::string& pattern = "motion-period=8") {
    auto station = std::make_unique<testing::ProgramProcess>(fs::path(HALV_BIN_DIR) / "ostravane",
                                                             StationEnv(pattern));
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(
        testing::WaitFor([] { return FindWindow(ostravane::kStationClass); }, kStartTimeout))
        << "the station never started listening";
    return station;
  }

  static void Terminate(testing::ProgramProcess& station) {
    station.Signal(SIGTERM);
    const auto status = station.WaitExit(kEndTimeout);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the station";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  // The clips in the day folders of the storage.
  using Clip = testing::RecordedClip;
  std::vector<Clip> Clips() const { return testing::ClipsIn(Storage()); }

  // The clip being recorded (not one of `other`) once it grew past `bytes`.
  std::optional<Clip> GrowingClip(uint64_t bytes) const {
    std::optional<Clip> found;
    testing::WaitFor(
        [&] {
          for (const Clip& clip : Clips())
            if (clip.provisional && clip.size > bytes) found = clip;
          return found.has_value();
        },
        30s);
    return found;
  }

  // The records the station's index (rdb.ndx of the storage) lists.
  std::vector<RecordDbEntry> Indexed() const { return testing::IndexedClips(Storage()); }

  // Records with the station for `span` of recording (counted from its first growing clip).
  void Record(std::chrono::milliseconds span) {
    auto station = StartStation();
    ASSERT_TRUE(GrowingClip(16 * 1024).has_value()) << "the station does not record";
    std::this_thread::sleep_for(span);
    Terminate(*station);
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "Ostravane.Log:\n%s\n",
                   testing::ReadFileBytes(DataFolder() / "Ostravane.Log").c_str());
      std::fprintf(stderr, "Pelmoray.Log:\n%s\n",
                   testing::ReadFileBytes(DataFolder() / "Pelmoray.Log").c_str());
    }
  }
};

// The main of the player's end-to-end test programs: the suite's GStreamer elements (the GSM
// 6.10 decoder among them) from the build, then Qt and the tests.
inline int PlayerE2eMain(int argc, char** argv) {
  std::string plugins = (fs::path(HALV_BIN_DIR) / "gstreamer-1.0").string();
  if (const char* more = std::getenv("GST_PLUGIN_PATH"); more != nullptr && *more != '\0')
    plugins += std::string(":") + more;
  ::setenv("GST_PLUGIN_PATH", plugins.c_str(), 1);
  // The suite's elements are built with the sanitizers: only this process, not the plug-in
  // scanner, can load them.
  ::setenv("GST_REGISTRY_FORK", "no", 1);
  ::setenv("GST_REGISTRY", HALV_BIN_DIR "/../tests/gst_player_e2e_registry.bin", 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gst_init(&argc, &argv);
  return halv::testing::RunQtTests<QApplication>(argc, argv);
}

}  // namespace halv::player_e2e

// Drivers of a camera plug-in the registry scan loads in process leak at load time.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libPSLink\nleak:libPS1080\nleak:OpenNI2\n";
}
