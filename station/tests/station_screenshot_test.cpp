// The station's window on a real X server (Xvfb): its class and title as tools see them, and a
// picture of the window taken by the station itself, compared with the skin's own pictures: the
// frame around the video, a skin button, and the info bar's clock.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/dib.h"
#include "platform/process.h"
#include "station/tests/station_process.h"
#include "testing/temp_dir.h"
#include "testing/qt_test_main.h"

namespace halv::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kBin = HALV_BIN_DIR;
constexpr QRgb kInnerFill = qRgb(21, 1, 133);

std::optional<std::filesystem::path> FindTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const auto path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// A private X server on the first free display number; killed with the object.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const auto xvfb = FindTool("Xvfb");
    if (!xvfb) return;
    for (int n = 90 + ::getpid() % 300; n < 1000; ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        continue;
      }
      const std::vector<std::string> args = {":" + std::to_string(n), "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp"};
      std::string command = xvfb->string();
      std::vector<char*> argv{command.data()};
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawn(&pid_, command.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return;
      }
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (WaitFor([&] { return std::filesystem::exists(socket); }, 10s)) {
        display_ = ":" + std::to_string(n);
        return;
      }
      Stop();  // another server took the number meanwhile, or this one failed
    }
  }
  ~VirtualDisplay() { Stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool available() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  std::string display_;
};

// The bounding box of every pixel of `colour`.
QRect BoxOf(const QImage& image, QRgb colour) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Share of the pixels of `part` of `picture` equal to `image` at `at`.
double Match(const QImage& image, QPoint at, const QImage& picture, const QRect& part) {
  int same = 0;
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      const QRgb a = image.pixel(at.x() + x, at.y() + y) & 0xFFFFFF;
      const QRgb b = picture.pixel(part.x() + x, part.y() + y) & 0xFFFFFF;
      same += a == b;
    }
  }
  return static_cast<double>(same) / (part.width() * part.height());
}

QImage SkinPicture(const char* relative) {
  CDib dib;
  EXPECT_EQ(dib.Load(kBin / "UI_S" / relative), 1) << relative;
  return dib.ToImage().convertToFormat(QImage::Format_RGB32);
}

class StationScreenshotTest : public IsolatedEnvTest {};

TEST_F(StationScreenshotTest, WindowShowsTheSkinButtonsAndClock) {
  VirtualDisplay display;
  if (!display.available()) GTEST_SKIP() << "Xvfb is not installed";

  const auto shot = root_ / "station.png";
  // The X11 back-end also brings the D-Bus library, whose connection cache is never freed.
  const auto suppressions = root_ / "lsan.supp";
  ASSERT_TRUE(WriteFileBytes(
      suppressions,
      ReadText(std::filesystem::path(HALV_TEST_DATA) / "../../testing/lsan.supp") +
          "leak:libdbus-1\n"));
  StationProcess station({{"QT_QPA_PLATFORM", "xcb"},
                          {"DISPLAY", display.display()},
                          {"XDG_DATA_HOME", data_home_.string()},
                          {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                          {"HOME", home_.string()},
                          {"HALV_SHM_SUFFIX", "shot" + std::to_string(::getpid())},
                          {"HALV_SCREENSHOT", shot.string()},
                          {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}});
  ASSERT_TRUE(station.started());
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(shot) &&
                                   std::filesystem::file_size(shot) > 0; }, 90s))
      << "no picture of the window was taken";
  std::this_thread::sleep_for(300ms);  // the file is written whole before we read it

  // Tools find the window by its class and see its title.
  if (const auto xwininfo = FindTool("xwininfo")) {
    const std::vector<std::string> argv = {xwininfo->string(), "-root", "-tree", "-display",
                                           display.display()};
    // RunProcess gives no output, so the tree goes through a file.
    const auto tree_file = root_ / "tree.txt";
    const std::vector<std::string> sh = {"/bin/sh", "-c",
                                         "\"$0\" -root -tree -display \"$1\" > \"$2\"",
                                         xwininfo->string(), display.display(), tree_file.string()};
    const ProcessResult run = RunProcess(sh, 20s);
    ASSERT_TRUE(run.exited);
    const std::string tree = ReadText(tree_file);
    EXPECT_NE(tree.find("\"Halvorantis 2 Vigilor\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"TOstravan\")"), std::string::npos) << tree;
  }

  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_RGB32);

  // No camera: the video area shows the inner fill, which locates the view.
  const QRect inner = BoxOf(image, kInnerFill);
  ASSERT_TRUE(inner.isValid()) << "no video area in the picture";
  const QImage left = SkinPicture("Left.bmp");
  const QImage top = SkinPicture("Top.bmp");
  const QImage right = SkinPicture("Right.bmp");
  const QImage bottom = SkinPicture("Bottom.bmp");
  const QImage top_left = SkinPicture("Left_Top.bmp");
  const QPoint view_at(inner.left() - left.width(), inner.top() - top.height());
  const QSize view(inner.width() + left.width() + right.width(),
                   inner.height() + top.height() + bottom.height());
  ASSERT_GE(view_at.x(), 0);
  ASSERT_GE(view_at.y(), 0);

  // The frame: the top-left corner as drawn, and the left border piece beside the video.
  EXPECT_GT(Match(image, view_at, top_left, top_left.rect()), 0.97);
  const QRect left_part(0, 0, left.width(), std::min(left.height(), 20));
  EXPECT_GT(Match(image, view_at + QPoint(0, top_left.height()), left, left_part), 0.97);

  // The Search button, 40 x 40 at (cx - 57, cy - 44) of the view, shows one of its pictures.
  const QImage strip = SkinPicture("Btn/Btn_Search.bmp");
  const QPoint search_at = view_at + QPoint(view.width() - 57, view.height() - 44);
  double best = 0;
  for (int picture = 0; picture < 5; ++picture) {
    best = std::max(best, Match(image, search_at, strip, QRect(0, picture * 40, 40, 40)));
  }
  EXPECT_GT(best, 0.9) << "the Search button is not drawn from its strip";

  // The info bar at (12, cy - 74), cx - 26 wide and 20 high: the clock's cyan digits on black.
  const QRect bar(view_at + QPoint(12, view.height() - 74), QSize(view.width() - 26, 20));
  int cyan = 0;
  int black = 0;
  for (int y = bar.top(); y <= bar.bottom(); ++y) {
    for (int x = bar.left(); x < bar.left() + bar.width() / 2; ++x) {
      const QRgb p = image.pixel(x, y);
      cyan += qRed(p) < 40 && qGreen(p) > 150 && qBlue(p) > 150;
      black += (p & 0xFFFFFF) == 0;
    }
  }
  EXPECT_GT(cyan, 20) << "no clock digits in the info bar";
  EXPECT_GT(black, cyan) << "the clock is drawn on black";

  station.Signal(SIGTERM);
  const auto status = station.WaitExit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace halv::testing

int main(int argc, char** argv) { return halv::testing::QtTestMain<QGuiApplication>(argc, argv); }
