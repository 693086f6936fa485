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
#include <condition_variable>
#include <mutex>
#include <numeric>

#include "common/string_table.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/dialogs/device_property_page.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

TEST(DeviceOptionsLiveTest, ThePatternChosenInThePageChangesTheLivePicture) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> last;
  int frames = 0;
  CCaptureGraphBuilderEx::Callbacks callbacks;
  callbacks.on_grabber_sample = [&](std::span<const uint8_t> frame) {
    std::lock_guard lock(mutex);
    last.assign(frame.begin(), frame.end());
    ++frames;
    changed.notify_all();
  };
  GstDeviceSource devices;
  auto graph = CCaptureGraphBuilderEx::Create(
      [&devices](const CaptureDevice& d) { return devices.CreateElement(d); }, callbacks);
  ASSERT_EQ(graph->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph->AddVideoSource(TestPatternDevice()), GraphResult::kOk);
  ASSERT_EQ(graph->SetFormat({"video/x-raw", "I420", 320, 240, 30, 1}), GraphResult::kOk);
  ASSERT_EQ(graph->RenderPreview({}), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph->Run()));
  // The luma mean of the next picture that satisfies `done`, within a bound.
  const auto wait_for = [&](const std::function<bool(double)>& done) {
    std::unique_lock lock(mutex);
    const int first = frames;
    double mean = -1;
    changed.wait_for(lock, 10s, [&] {
      if (frames == first || last.size() < 320 * 240) return false;
      mean = std::accumulate(last.begin(), last.begin() + 320 * 240, 0.0) / (320 * 240);
      return done(mean);
    });
    return mean;
  };
  EXPECT_LT(wait_for([](double m) { return m >= 0; }), 100.0) << "the ball on black";

  const auto properties = graph->SourceProperties(DeviceKind::kVideo);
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
  EXPECT_GT(wait_for([](double m) { return m > 200; }), 200.0) << "the picture turned white";
  EXPECT_TRUE(graph->IsRunning());
  graph->Stop();
  graph->Release();
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  return halv::testing::QtTestMain(argc, argv);
}
