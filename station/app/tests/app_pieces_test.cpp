// The station's window shape from its mask pictures, the web service's start with its port
// fallback, and the signal pipe behind the ordered shutdown on SIGTERM, SIGHUP and SIGINT.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bitmap_info.h"
#include "common/dib.h"
#include "common/language.h"
#include "common/string_table.h"
#include "platform/termination_signals.h"
#include "station/core/station_ports.h"
#include "station/core/web_start.h"
#include "station/ui/about_dialog.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/skin_region.h"

namespace halv {
namespace {

// A 24-bit picture of one colour with an optional single pixel of another.
CDib SolidDib(int w, int h, QRgb colour, QPoint odd = {-1, -1}, QRgb odd_colour = 0) {
  BitmapInfoHeader header;
  header.biWidth = w;
  header.biHeight = -h;  // given top-down
  header.biBitCount = 24;
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> bits(static_cast<size_t>(stride * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = QPoint(x, y) == odd ? odd_colour : colour;
      uint8_t* p = &bits[static_cast<size_t>(y * stride + x * 3)];
      p[0] = static_cast<uint8_t>(qBlue(c));
      p[1] = static_cast<uint8_t>(qGreen(c));
      p[2] = static_cast<uint8_t>(qRed(c));
    }
  }
  return CDib(header, bits);
}

TEST(SkinRegionTest, KeyColourBoundsAreInclusiveAndCapped) {
  struct Case {
    QRgb pixel;
    bool key;
  } cases[] = {
      {qRgb(255, 0, 0), true},   {qRgb(255, 16, 16), true}, {qRgb(255, 17, 0), false},
      {qRgb(254, 0, 0), false},  {qRgb(255, 0, 17), false}, {qRgb(0, 0, 0), false},
      {qRgb(21, 1, 133), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsKeyColour(c.pixel), c.key)
        << qRed(c.pixel) << "," << qGreen(c.pixel) << "," << qBlue(c.pixel);
  }
  // A key near the top of the range: the upper bound stops at 255 rather than wrapping.
  EXPECT_TRUE(IsKeyColour(qRgb(250, 255, 0), qRgb(250, 245, 0), 16));
  EXPECT_FALSE(IsKeyColour(qRgb(250, 244, 0), qRgb(250, 245, 0), 16));
}

TEST(SkinRegionTest, RowRunsKeepEverythingButTheKey) {
  QImage picture(6, 3, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 0));
  // Row 0: two runs; row 1: all solid; row 2: a nearly-key pixel that is still solid.
  picture.setPixel(1, 0, qRgb(0, 0, 0));
  picture.setPixel(2, 0, qRgb(0, 0, 0));
  picture.setPixel(4, 0, qRgb(10, 10, 10));
  for (int x = 0; x < 6; ++x) picture.setPixel(x, 1, qRgb(40, 40, 40));
  picture.setPixel(5, 2, qRgb(255, 17, 0));
  const QRegion region = RegionFromMask(picture);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(region.contains(QPoint(x, y)), !IsKeyColour(picture.pixel(x, y))) << x << "," << y;
    }
  }
}

TEST(SkinRegionTest, ShapeCutsAroundTheViewAndKeepsItsInside) {
  // Corners 4x4 with a key-coloured outer pixel (a rounded corner), edges solid.
  const CDib corner = SolidDib(4, 4, qRgb(0, 0, 0), {0, 0}, qRgb(255, 8, 8));
  const CDib horizontal = SolidDib(3, 4, qRgb(0, 0, 0));
  const CDib vertical = SolidDib(4, 3, qRgb(0, 0, 0));
  const SkinPieces masks = {&corner,   &horizontal, &corner,     &vertical,
                            &vertical, &corner,     &horizontal, &corner};
  const QSize window(40, 50);
  const QRect view(0, 10, 40, 30);  // a menu bar above, a status bar below
  const QRegion region = SkinRegion(window, view, masks);

  EXPECT_FALSE(region.contains(QPoint(5, 5))) << "menu bar area is cut away";
  EXPECT_FALSE(region.contains(QPoint(5, 45))) << "status bar area is cut away";
  EXPECT_FALSE(region.contains(QPoint(0, 10))) << "key pixel of the top-left corner";
  EXPECT_TRUE(region.contains(QPoint(1, 10)));
  EXPECT_TRUE(region.contains(QPoint(20, 10))) << "top edge";
  EXPECT_TRUE(region.contains(QPoint(39, 25))) << "right edge";
  EXPECT_TRUE(region.contains(QPoint(20, 25))) << "the video area always stays";
  EXPECT_TRUE(region.contains(QPoint(38, 39))) << "bottom-right corner";
  // The bottom-right corner is drawn at its own place, so its key pixel is its top-left one.
  EXPECT_FALSE(region.contains(QPoint(36, 36)));

  EXPECT_TRUE(SkinRegion(QSize(0, 0), view, masks).isEmpty());
}

TEST(SkinRegionTest, ManyRunsGiveTheSameShape) {
  // A checkerboard row pattern: far more runs than one batch of rectangles holds.
  QImage picture(400, 20, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    }
  }
  const QRegion region = RegionFromMask(picture);
  EXPECT_EQ(region.rectCount(), 400 * 20 / 2);
  EXPECT_TRUE(region.contains(QPoint(1, 0)));
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_TRUE(region.contains(QPoint(398, 19)));
}

// Records what the start-up asks of the web service; Start answers from a list per port.
class RecordingWeb : public IWebServer {
 public:
  explicit RecordingWeb(std::vector<int> working_ports) : working_(std::move(working_ports)) {}
  void Configure(const std::filesystem::path& root, int port, int, int) override {
    roots.push_back(root);
    configured.push_back(port);
    port_ = port;
  }
  bool Start() override {
    started.push_back(port_);
    return std::find(working_.begin(), working_.end(), port_) != working_.end();
  }
  void Stop() override {}
  bool IsServiceEnabled() const override { return false; }
  void SetPassword(const std::string&) override {}
  void StartSnapshots() override {}
  bool IsPictureWriterRunning() const override { return false; }
  void CheckIdle() override {}

  std::vector<std::filesystem::path> roots;
  std::vector<int> configured;
  std::vector<int> started;

 private:
  std::vector<int> working_;
  int port_ = 0;
};

TEST(WebStartTest, PortFallbackTable) {
  struct Case {
    const char* name;
    bool enabled;
    int port;
    std::vector<int> working;
    WebStartResult result;
    int final_port;
    std::vector<int> started;
    int last_configured;
  } cases[] = {
      {"80 works", true, 80, {80}, WebStartResult::kStarted, 80, {80}, 80},
      {"80 taken, 82 free", true, 80, {82}, WebStartResult::kStarted, 82, {80, 82}, 82},
      {"80 and 82 taken, 8080 free",
       true,
       80,
       {8080},
       WebStartResult::kStarted,
       8080,
       {80, 82, 8080},
       8080},
      {"80, 82 and 8080 taken", true, 80, {}, WebStartResult::kFailed, 80, {80, 82, 8080}, 80},
      {"82 taken: no second try", true, 82, {8080}, WebStartResult::kFailed, 82, {82}, 82},
      {"81 taken: no second try", true, 81, {82}, WebStartResult::kFailed, 81, {81}, 81},
      {"disabled", false, 80, {80}, WebStartResult::kNotEnabled, 80, {}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWeb web(c.working);
    WebStartSettings settings{c.enabled, "/opt/station", c.port, 320, 240};
    EXPECT_EQ(StartWebService(web, settings), c.result);
    EXPECT_EQ(settings.port, c.final_port);
    EXPECT_EQ(web.started, c.started);
    ASSERT_FALSE(web.configured.empty());
    EXPECT_EQ(web.configured.back(), c.last_configured);
  }
}

// The web root: empty, or the program folder that older runs wrote there (in any spelling),
// means the data folder, which the station can write the picture into; anything else stays.
TEST(WebStartTest, EmptyRootOrTheProgramFolderIsTheDataFolder) {
  const std::filesystem::path program = "/opt/halv/bin";
  const std::filesystem::path data = "/home/u/.local/share/halvorantis";
  const struct {
    const char* root;
    std::filesystem::path expected;
  } cases[] = {
      {"", data},
      {"/opt/halv/bin", data},
      {"/opt/halv/bin/", data},
      {"/opt/halv/./bin", data},
      {"/opt/halv/bin/../bin", data},
      {"/srv/web", "/srv/web"},
      {"/opt/halv", "/opt/halv"},
      {"/opt/halv/bin/Web", "/opt/halv/bin/Web"},
  };
  for (const auto& c : cases) EXPECT_EQ(WebRoot(c.root, program, data), c.expected) << c.root;
}

TEST(TerminationSignalsTest, SignalsArriveThroughThePipeAndHandlersComeBack) {
  // SIGINT as a terminal leaves it (default) and as a shell leaves it for a background job
  // (ignored, and then it stays ignored).
  for (const auto int_start : {SIG_DFL, SIG_IGN}) {
    const bool background = int_start == SIG_IGN;
    struct sigaction int_before {};
    struct sigaction start {};
    start.sa_handler = int_start;
    sigemptyset(&start.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &start, &int_before), 0);
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
      TerminationSignals pipe;
      ASSERT_TRUE(pipe.valid());
      EXPECT_FALSE(pipe.Take().has_value());
      // Only one object may own the handlers.
      TerminationSignals second;
      EXPECT_FALSE(second.valid());

      ::raise(SIGTERM);  // would end the test program without the handler
      ::raise(SIGHUP);
      ::raise(SIGINT);
      EXPECT_EQ(pipe.Take(), SIGTERM);
      EXPECT_EQ(pipe.Take(), SIGHUP);
      if (!background) {
        EXPECT_EQ(pipe.Take(), SIGINT);
      }
      EXPECT_FALSE(pipe.Take().has_value()) << "background " << background;
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, int_start) << "background " << background;
    ::sigaction(SIGINT, &int_before, nullptr);
  }
}

TEST(AboutTest, BoxGrowsAroundTheSplashPicture) {
  struct Case {
    int client;
    int pw;
    int ph;
    SplashFit fit;
  } cases[] = {
      {300, 400, 100, {100, 50, 100}},  // narrower than the picture: widened, OK moves half
      {500, 400, 100, {0, 0, 100}},     // wide enough: only taller
      {300, 0, 0, {0, 0, 0}},           // no picture: nothing changes
  };
  for (const Case& c : cases) {
    const SplashFit fit = FitToSplash(c.client, c.pw, c.ph);
    EXPECT_EQ(fit.extra_width, c.fit.extra_width) << c.client << " " << c.pw;
    EXPECT_EQ(fit.ok_shift, c.fit.ok_shift);
    EXPECT_EQ(fit.down_shift, c.fit.down_shift);
  }
  EXPECT_EQ(VersionLine("Version", 2, 10), QStringLiteral("Version 2.10"));
}

TEST(AboutTest, ShowsTitleVersionAndThePictureAboveThem) {
  CLanguage language(OstravaneStringTable());
  testing::TempDir empty;
  CAboutDlg plain(language, empty.path());
  EXPECT_EQ(plain.windowTitle(), QStringLiteral("Halvorantis 2 Vigilor"));
  EXPECT_TRUE(plain.picture().isNull());
  bool has_version = false;
  for (const QLabel* label : plain.findChildren<QLabel*>()) {
    has_version |= label->text().startsWith(QStringLiteral("Version "));
  }
  EXPECT_TRUE(has_version);

  CAboutDlg pictured(language, HALV_BIN_DIR);
  ASSERT_FALSE(pictured.picture().isNull()) << "Splash.bmp ships beside the program";
  EXPECT_EQ(pictured.height(), plain.height() + pictured.picture().height());
  EXPECT_EQ(pictured.width(), std::max(plain.width(), pictured.picture().width()));
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
