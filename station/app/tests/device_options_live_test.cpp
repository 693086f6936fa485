// The "Video Capture Filter..." page over the running Test Pattern: the page generated from the
// source's settings, the pattern changed in it and confirmed with OK, and the grabber's pictures
// changing with it on the real graph. With HALV_DIALOG_SHOT set, the page is saved there as a
// picture.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>

#include <chrono>

#include "common/string_table.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/gst/tests/live_test_pattern.h"
#include "station/dialogs/device_property_page.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

TEST(DeviceOptionsLiveTest, ThePatternChosenInThePageChangesTheLivePicture) {
  testing::LiveTestPattern live;
  ASSERT_TRUE(live.Start());
  EXPECT_LT(live.WaitForLumaMean([](double m) { return m >= 0; }), 100.0) << "the ball on black";

  const auto properties = live.graph().SourceProperties(DeviceKind::kVideo);
  ASSERT_NE(properties, nullptr);
  const auto caption = FindStringText(OstravaneStringTable(), 61310);
  ASSERT_TRUE(caption.has_value());
  CDevicePropertyPage page(
      QString::fromUtf8(caption->data(), static_cast<qsizetype>(caption->size())), *properties);
  EXPECT_NE(qobject_cast<QCheckBox*>(page.Editor("motion")), nullptr);
  QComboBox* pattern = nullptr;
  for (auto* combo : page.findChildren<QComboBox*>()) {
    if (combo->objectName().endsWith("::pattern")) pattern = combo;
  }
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->currentText(), "ball");
  page.show();
  QCoreApplication::processEvents();  // the layout settles as it would before the user sees it
  if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); !folder.isEmpty()) {
    EXPECT_TRUE(page.grab().save(QString::fromLocal8Bit(folder) + "/video_capture_filter.png"));
  }
  pattern->setCurrentText("white");
  page.accept();
  EXPECT_GT(live.WaitForLumaMean([](double m) { return m > 200; }), 200.0)
      << "the picture turned white";
  EXPECT_TRUE(live.graph().IsRunning());
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  return halv::testing::QtTestMain(argc, argv);
}
