// A camera that stops or goes away while the station runs, and comes back.
#include "station/capture/tests/capture_manager_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

using Posts = std::vector<std::string>;

// Every test starts from a working camera in mid-event. The pipeline's error and the change of the
// device list are separate steps, so a test can put them in either order. Unplug and PlugIn only
// edit the fake list; the tests then call MarkDeviceMenusStale to have the manager act on it.
class LostCameraTest : public CaptureManagerTest {
 protected:
  // Started on cam1 with detection on and an alarm raised.
  std::unique_ptr<CCaptureManager> StartedInEvent() {
    auto m = Started();
    m->SetDetection(true);
    DarkThenBright();
    EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM"}));
    return m;
  }
  // Queues the error in the fake graph, signals it and runs the posted work, so the manager has
  // dealt with it on return.
  void CameraError() {
    state_.events.push_back({GraphEvent::Kind::kError, "Camera v4l2:cam1",
                             "Could not read from resource.", true, false});
    GraphReports();
  }
  void Unplug() { devices_.video = {Camera("test:pattern")}; }
  void PlugIn() { devices_.video = {Camera("v4l2:cam1"), Camera("test:pattern")}; }
};

TEST_F(LostCameraTest, ASourceErrorStopsTheGraphEndsTheEventAndSaysSoOnce) {
  auto m = StartedInEvent();
  CameraError();

  EXPECT_TRUE(Called("Graph.Stop"));
  EXPECT_FALSE(m->IsGraphRunning());
  EXPECT_TRUE(m->IsVideoDeviceLost());
  // The loss closes the event at once, alarm first, without the PAUSE1 that an event running out
  // by itself posts.
  EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM", "ALARM_END", "STOP"}));
  EXPECT_FALSE(m->IsDetecting()) << "no sampling of a dead camera";
  EXPECT_EQ(grabber_.ConsumerCount(), 0);
  // Started() empties the call log, so this counts only boxes shown since then.
  EXPECT_EQ(CountCalls("MessageBoxId 61420"), 1);
  EXPECT_TRUE(Logged("Error : Camera v4l2:cam1: Could not read from resource."));
  const auto states = PostedOf(ids::WM_DEVICE_STATE);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().wParam, 0u);
  EXPECT_EQ(states.back().lParam, 0);

  // More reports of the same loss, and the removal itself, say nothing more.
  CameraError();
  Unplug();
  m->MarkDeviceMenusStale();
  EXPECT_EQ(CountCalls("MessageBoxId 61420"), 1);
  // Still the builder made at start: a loss alone builds no new graph.
  EXPECT_EQ(state_.builders_made, 1);

  // The station still works: timers and menus answer.
  Tick();
  EXPECT_EQ(m->BuildDeviceMenus().size(), 4u);
}

TEST_F(LostCameraTest, TheCameraComingBackIsRebuiltAndDetectionRunsAgain) {
  struct Case {
    const char* name;
    bool error_first;  // the pipeline reports before the device list changes
  };
  for (const Case& c : {Case{"error, then removal", true}, Case{"removal only", false}}) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    auto m = StartedInEvent();
    // The fake graph's state outlives each case's manager, so the count keeps growing and is
    // compared with its value here.
    const int builders = state_.builders_made;
    if (c.error_first) CameraError();
    Unplug();
    m->MarkDeviceMenusStale();
    if (!c.error_first) CameraError();  // the error that follows the removal
    EXPECT_TRUE(m->IsVideoDeviceLost());
    EXPECT_EQ(CountCalls("MessageBoxId 61420"), 1);
    EXPECT_EQ(state_.builders_made, builders) << "nothing to rebuild while it is away";

    // Drops the calls of the first start, so the order checked below is that of the rebuild.
    calls_.clear();
    PlugIn();
    m->MarkDeviceMenusStale();
    EXPECT_EQ(state_.builders_made, builders + 1);
    EXPECT_TRUE(Called("Graph.AddVideoSource v4l2:cam1"));
    EXPECT_TRUE(m->IsGraphRunning());
    EXPECT_FALSE(m->IsVideoDeviceLost());
    EXPECT_TRUE(m->IsDetecting());
    // The motion timer starts again only once the graph runs.
    EXPECT_LT(IndexOf("Graph.Run"), IndexOf("SetTimer 4 200"));
    EXPECT_EQ(grabber_.ConsumerCount(), 1);
    EXPECT_TRUE(Logged("The video capture device is back: Camera v4l2:cam1"));

    // And it detects again.
    window_.posted.clear();
    DarkThenBright();
    EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM"}));
  }
}

TEST_F(LostCameraTest, ACameraNotReadyYetIsTriedAgainAtTheNextArrival) {
  auto m = StartedInEvent();
  CameraError();
  // The camera stays in the device list here; only the graph's start fails. The manager must keep
  // it marked as lost, or the next arrival would not bring it back.
  state_.run = GraphResult::kFail;
  m->MarkDeviceMenusStale();  // listed, but cannot run yet
  EXPECT_TRUE(m->IsVideoDeviceLost());
  EXPECT_FALSE(m->IsDetecting());

  state_.run = GraphResult::kOk;
  m->MarkDeviceMenusStale();
  EXPECT_FALSE(m->IsVideoDeviceLost());
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_TRUE(m->IsDetecting());
}

TEST_F(LostCameraTest, TheUsersChoicesWhileLostAreKept) {
  struct Case {
    const char* name;
    bool detection_off_while_lost;
    bool choose_other_camera;
    bool detecting_after;
  };
  // Detection must come back as the user last left it: off if switched off during the loss,
  // otherwise on, even when it resumes on a different camera.
  const Case cases[] = {
      {"detection switched off meanwhile", true, false, false},
      {"another camera chosen", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    auto m = StartedInEvent();
    CameraError();
    Unplug();
    m->MarkDeviceMenusStale();
    if (c.detection_off_while_lost) m->SetDetection(false);
    if (c.choose_other_camera) {
      m->ChooseVideoDevice(0);  // the test pattern, first in the list now
      EXPECT_FALSE(m->IsVideoDeviceLost());
      EXPECT_EQ(m->VideoDevice()->id, "test:pattern");
    } else {
      PlugIn();
      m->MarkDeviceMenusStale();
    }
    EXPECT_TRUE(m->IsGraphRunning());
    EXPECT_EQ(m->IsDetecting(), c.detecting_after);
  }
}

// With the camera gone from the list, saving must still write its id, not that of the one camera
// left.
TEST_F(LostCameraTest, TheLostCameraStaysTheStoredChoice) {
  auto m = StartedInEvent();
  CameraError();
  Unplug();
  m->MarkDeviceMenusStale();
  m->SaveSettings();
  EXPECT_EQ(Ini("VideoDevice2"), "v4l2:cam1");
}

// The error is the same as in the other tests, but the graph was stopped on purpose, so there is
// no running camera to lose and no box to show.
TEST_F(LostCameraTest, AnErrorWhileNothingRunsIsOnlyLogged) {
  auto m = Started();
  m->GraphStop();
  CameraError();
  EXPECT_FALSE(m->IsVideoDeviceLost());
  EXPECT_FALSE(Called("MessageBoxId 61420"));
  EXPECT_TRUE(Logged("Could not read from resource."));
}

}  // namespace
}  // namespace halv::testing_fakes
