// The station's window on a real X server (Xvfb): its class and title as tools see them, and two
// pictures of the window taken by the station itself a second apart, compared with the skin's own
// pictures: the frame around the video, a skin button, the info bar's clock, and the live video of
// the built-in test pattern moving inside the frame while the skin stays as it was.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/dib.h"
#include "platform/process.h"
#include "station/app/tests/station_process.h"
#include "station/app/tests/virtual_display.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/dib_paint.h"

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

// The first place in `within`, scanning rows from the top, where `part` of `piece` is drawn 1:1
// (97% of its pixels).
std::optional<QPoint> FindPiece(const QImage& image, const QImage& piece, const QRect& part,
                                QRect within) {
  within &= QRect(0, 0, image.width() - part.width() + 1, image.height() - part.height() + 1);
  const QRgb first = piece.pixel(part.topLeft()) & 0xFFFFFF;
  for (int y = within.top(); y <= within.bottom(); ++y) {
    for (int x = within.left(); x <= within.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) != first) continue;
      if (Match(image, QPoint(x, y), piece, part) > 0.97) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

QImage SkinPicture(const char* relative) {
  CDib dib;
  EXPECT_EQ(dib.Load(kBin / "UI_S" / relative), 1) << relative;
  return DibToImage(dib).convertToFormat(QImage::Format_RGB32);
}

class StationScreenshotTest : public IsolatedEnvTest {};

TEST_F(StationScreenshotTest, WindowShowsTheSkinButtonsClockAndMovingVideo) {
  VirtualDisplay display("1024x768x24", 90);
  if (!display.available()) GTEST_SKIP() << "Xvfb is not installed";

  const auto shot = root_ / "station.png";
  const auto shot2 = root_ / "station-2.png";
  // The X11 back-end also brings the D-Bus library, whose connection cache is never freed; the
  // sound server's device provider keeps its client context when no server answers.
  const auto suppressions = root_ / "lsan.supp";
  ASSERT_TRUE(WriteFileBytes(
      suppressions, ReadText(std::filesystem::path(HALV_SOURCE_DIR) / "testing/lsan.supp") +
                        "leak:libdbus-1\nleak:libgstpulseaudio\nleak:libpulse\n"));
  StationProcess station({{"QT_QPA_PLATFORM", "xcb"},
                          {"DISPLAY", display.display()},
                          {"XDG_DATA_HOME", data_home_.string()},
                          {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                          {"HOME", home_.string()},
                          {"HALV_SCREENSHOT", shot.string()},
                          {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}},
                         WebService::kOff);
  ASSERT_TRUE(station.started());
  // Each picture appears whole, under its final name.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(shot2); }, 90s))
      << "no second picture of the window was taken";
  ASSERT_TRUE(std::filesystem::exists(shot));

  // Tools find the window by its class and see its title.
  if (const auto xwininfo = FindTool("xwininfo")) {
    const std::vector<std::string> argv = {xwininfo->string(), "-root", "-tree", "-display",
                                           display.display()};
    // RunProcess gives no output, so the tree goes through a file.
    const auto tree_file = root_ / "tree.txt";
    const std::vector<std::string> sh = {"/bin/sh",
                                         "-c",
                                         "\"$0\" -root -tree -display \"$1\" > \"$2\"",
                                         xwininfo->string(),
                                         display.display(),
                                         tree_file.string()};
    const ProcessResult run = RunProcess(sh, 20s);
    ASSERT_TRUE(run.exited);
    const std::string tree = ReadText(tree_file);
    EXPECT_NE(tree.find("\"Halvorantis 2 Vigilor\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"TOstravan\")"), std::string::npos) << tree;
  }

  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_RGB32);
  QImage later(QString::fromStdString(shot2.string()));
  ASSERT_FALSE(later.isNull());
  later = later.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(later.size(), image.size());

  // The view is found by its skin: the top-left corner piece, then the bottom-left one below it
  // (its left columns, which the info bar never covers); the view fills the window's width.
  const QImage left = SkinPicture("Left.bmp");
  const QImage top = SkinPicture("Top.bmp");
  const QImage right = SkinPicture("Right.bmp");
  const QImage bottom = SkinPicture("Bottom.bmp");
  const QImage top_left = SkinPicture("Left_Top.bmp");
  const QImage bottom_left = SkinPicture("Left_Bottom.bmp");
  const auto corner = FindPiece(image, top_left, top_left.rect(), image.rect());
  ASSERT_TRUE(corner.has_value()) << "no skin corner in the picture";
  const QPoint view_at = *corner;
  const QRect bottom_left_part(0, 0, std::min(8, bottom_left.width()), bottom_left.height());
  const auto lower =
      FindPiece(image, bottom_left, bottom_left_part,
                QRect(view_at.x(), view_at.y() + top_left.height(), 1, image.height()));
  ASSERT_TRUE(lower.has_value()) << "no lower skin corner below the upper one";
  const QSize view(image.width() - view_at.x(), lower->y() + bottom_left.height() - view_at.y());
  const QRect inner(view_at + QPoint(left.width(), top.height()),
                    QSize(view.width() - left.width() - right.width(),
                          view.height() - top.height() - bottom.height()));
  ASSERT_GT(inner.width(), 100);
  ASSERT_GT(inner.height(), 100);
  // The right border is where the window's width puts it.
  const QRect right_part(0, 0, right.width(), std::min(right.height(), 20));
  const QImage top_right = SkinPicture("Right_Top.bmp");
  EXPECT_GT(Match(image, view_at + QPoint(view.width() - right.width(), top_right.height()), right,
                  right_part),
            0.97);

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

  // The video area shows the test pattern, not the fill, and the ball moves between the two
  // pictures; the skin around it (but the info bar's clock) stays as it was.
  int fill = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x)
      fill += (image.pixel(x, y) & 0xFFFFFF) == (kInnerFill & 0xFFFFFF);
  EXPECT_LT(fill, inner.width() * inner.height() / 100) << "the video area shows no video";
  const int moved = Differing(image, later, inner, [](QPoint) { return true; });
  EXPECT_GT(moved, 200) << "the picture did not change in a second";
  const QRect view_rect(view_at, view);
  const int skin_changed = Differing(
      image, later, view_rect, [&](QPoint p) { return !inner.contains(p) && !bar.contains(p); });
  EXPECT_EQ(skin_changed, 0) << "the skin changed between the pictures";

  station.Signal(SIGTERM);
  const auto status = station.WaitExit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace halv::testing

int main(int argc, char** argv) { return halv::testing::QtTestMain<QGuiApplication>(argc, argv); }
