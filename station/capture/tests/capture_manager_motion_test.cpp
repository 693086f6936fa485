// Motion detection through the capture manager: timers, samples through the real grabber and the
// real detector, the event messages, the motion dialogs, and the frame feed's step.
#include <chrono>

#include "station/capture/mask_file.h"
#include "station/capture/motion_dialogs.h"
#include "station/capture/tests/capture_manager_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

using Posts = std::vector<std::string>;

TEST_F(CaptureManagerTest, DetectionOnSamplesTheGrabberAndRaisesStartAndAlarm) {
  struct Case {
    const char* name;
    bool blank_mask;
    Posts expected;
  };
  // Both cases see the same jump from 16 to 235. With every pixel blanked the two samples are
  // equal, so nothing may be posted.
  const Case cases[] = {
      {"picture changes", false, {"START", "ALARM"}},
      {"mask blanks the whole picture", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    window_.posted.clear();
    auto m = Started();
    if (c.blank_mask) {
      ASSERT_EQ(m->MotionDetector().SetMask(MakeMotionMask(320, 240, 0)), 1);
    }
    m->SetDetection(true);
    EXPECT_TRUE(m->IsDetecting());
    EXPECT_TRUE(Called("SetTimer 4 200"));
    EXPECT_EQ(grabber_.ConsumerCount(), 1);

    PushFrame(16);
    Tick();  // the first sample only becomes the reference
    EXPECT_TRUE(MotionPosts().empty());
    // The grabber stamps frames from wall_, while timers run on the virtual clock, so Tick alone
    // never moves the frame's second. Moving it here lets the check on START tell the bright
    // frame's second from the dark one's.
    ++wall_;
    PushFrame(235);
    Tick();
    EXPECT_EQ(MotionPosts(), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(PostedOf(ids::WM_MOTION_START).at(0).wParam, static_cast<WParam>(wall_));
    }
  }
}

TEST_F(CaptureManagerTest, AnEventEndsFiveSecondsAfterTheLastMotion) {
  struct Case {
    const char* name;
    bool frames_keep_coming;  // false: the camera stopped delivering
  };
  // The hold must run out on timer steps alone: a camera that delivers nothing more may not keep
  // an event open.
  for (const Case& c : {Case{"still picture", true}, Case{"no more frames", false}}) {
    SCOPED_TRACE(c.name);
    window_.posted.clear();
    auto m = Started();
    m->SetDetection(true);
    PushFrame(16);
    Tick();
    ++wall_;
    PushFrame(235);
    Tick();
    // Kept before the loop moves wall_ on, since STOP must name this second and not the one in
    // which the hold ran out.
    const auto motion_second = static_cast<WParam>(wall_);
    ASSERT_EQ(MotionPosts(), (Posts{"START", "ALARM"}));

    for (int i = 0; i < 24; ++i) {  // 4.8 s
      // Five steps of 200 ms make a second, so wall_ moves at i = 4, 9, 14 and 19, four times in
      // all.
      if (i % 5 == 4) ++wall_;
      if (c.frames_keep_coming) PushFrame(235);
      Tick();
    }
    EXPECT_TRUE(PostedOf(ids::WM_MOTION_STOP).empty()) << "still within the hold";
    // Two more steps bring the time since the motion from 4.8 s to 5.2 s, past the five-second
    // hold.
    for (int i = 0; i < 2; ++i) {
      if (c.frames_keep_coming) PushFrame(235);
      Tick();
    }
    EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM", "PAUSE1", "STOP", "ALARM_END"}));
    ASSERT_EQ(PostedOf(ids::WM_MOTION_STOP).size(), 1u);
    EXPECT_EQ(PostedOf(ids::WM_MOTION_STOP)[0].wParam, motion_second);
    EXPECT_EQ(PostedOf(ids::WM_MOTION_STOP)[0].lParam, 1);
    ASSERT_EQ(m->Events().GetCount(), 1u);
    EXPECT_EQ(m->Events().Events()[0].start, motion_second);
  }
}

TEST_F(CaptureManagerTest, DetectionOffMidEventEndsItAndGivesTheGrabberBack) {
  auto m = Started();
  m->SetDetection(true);
  DarkThenBright();
  ASSERT_EQ(MotionPosts(), (Posts{"START", "ALARM"}));

  // Switching off does not wait for the hold: the event closes within the call, with ALARM_END
  // ahead of STOP.
  m->SetDetection(false);
  EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM", "ALARM_END", "STOP"}));
  EXPECT_FALSE(m->IsDetecting());
  EXPECT_TRUE(Called("KillTimer 4"));
  EXPECT_EQ(grabber_.ConsumerCount(), 0);

  // On again: a new event starts from a fresh reference.
  window_.posted.clear();
  m->SetDetection(true);
  DarkThenBright();
  EXPECT_EQ(MotionPosts(), (Posts{"START", "ALARM"}));

  // Detection is still on here, and the grabber outlives the manager, so a registration left
  // behind would stay counted.
  m.reset();
  EXPECT_EQ(grabber_.ConsumerCount(), 0) << "the destructor deregisters detection";
}

TEST_F(CaptureManagerTest, NoNewFrameSinceTheLastStepDoesNothing) {
  auto m = Started();
  m->SetDetection(true);
  DarkThenBright();
  const size_t posts = window_.posted.size();
  Tick();  // same frame: not sampled again, and far inside the hold
  EXPECT_EQ(window_.posted.size(), posts);
}

// Dialogs that answer as scripted and note what they saw.
class ScriptedDialogs : public IMotionDialogs {
 public:
  explicit ScriptedDialogs(grabberCallback& grabber) : grabber_(grabber) {}
  int RunMaskEditor(const MotionVideoFormat&, MaskEditorSettings&,
                    std::optional<MotionMask>&) override {
    // Read during the call, because the manager gives its registration back once the dialog
    // returns.
    consumers_seen = grabber_.ConsumerCount();
    return kIdCancel;
  }
  int RunOptionsDialog(CMotionDetector&, const MotionVideoFormat&,
                       MotionOptions& options) override {
    consumers_seen = grabber_.ConsumerCount();
    // Written even when the answer is cancel, so the cancelled case proves that the manager
    // ignores what the dialog left in the options.
    options = answer;
    return result;
  }
  void OnMaskEditorFrame(std::span<const uint8_t>) override {}
  void OnOptionsFrame(std::span<const uint8_t>) override {}

  MotionOptions answer;
  int result = kIdOk;
  // -1 means that no dialog ran, which a count of 0 could not tell apart.
  int consumers_seen = -1;

 private:
  grabberCallback& grabber_;
};

TEST_F(CaptureManagerTest, MotionOptionsConfirmedChangeTheShortMotionRule) {
  // The ports hold only a pointer to it; declared before the manager, it is destroyed after it.
  ScriptedDialogs dialogs(grabber_);
  CaptureManagerPorts ports = Ports();
  ports.motion_dialogs = &dialogs;
  auto m = MakeManager(std::move(ports));
  ASSERT_EQ(m->LoadSettings(), 1);

  struct Case {
    const char* name;
    int result;
    Posts expected;
  };
  // The order matters: both cases share one manager, and confirmed options stay in force, so the
  // cancelled case has to come first.
  const Case cases[] = {
      {"cancelled: alarms at once", IMotionDialogs::kIdCancel, {"START", "ALARM"}},
      {"confirmed: short motions raise no alarm", IMotionDialogs::kIdOk, {"START"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.answer = {true, 3};
    dialogs.result = c.result;
    m->EditMotion(2);
    EXPECT_EQ(dialogs.consumers_seen, 1) << "frames are kept while the dialog is open";
    EXPECT_EQ(grabber_.ConsumerCount(), 0);

    window_.posted.clear();
    m->SetDetection(true);
    DarkThenBright();
    EXPECT_EQ(MotionPosts(), c.expected);
    // Gives detection's registration back, so that the next dialog's count of 1 is the dialog's
    // own.
    m->SetDetection(false);
  }

  // Reset so that the check below cannot pass on the value left by the options dialog.
  dialogs.consumers_seen = -1;
  m->EditMotion(1);
  EXPECT_EQ(dialogs.consumers_seen, 1);
  EXPECT_EQ(grabber_.ConsumerCount(), 0);
}

// Started() uses ports with no motion dialogs set. Both editor commands must then return without
// leaving a grabber registration behind or stopping the graph.
TEST_F(CaptureManagerTest, MotionEditorsWithoutDialogsChangeNothing) {
  auto m = Started();
  m->EditMotion(1);
  m->EditMotion(2);
  EXPECT_EQ(grabber_.ConsumerCount(), 0);
  EXPECT_TRUE(m->IsGraphRunning());
}

TEST_F(CaptureManagerTest, FrameFeedStepPublishesEachNewFrameOnce) {
  auto m = Started();
  grabber_.AddConsumer();  // the link joins the consumers when its feed starts
  m->SetFrameFeed(true);
  ASSERT_TRUE(loop_->HasTimer(ids::ID_TIMER_FRAME_FEED));
  EXPECT_EQ(loop_->TimerPeriodMs(ids::ID_TIMER_FRAME_FEED), ids::kFrameFeedPeriodMs);
  const auto step = [this] { loop_->Advance(ids::kFrameFeedPeriodMs); };
  PushFrame(9);
  step();
  EXPECT_EQ(link_.published, 1);
  // I420 holds a full brightness plane and two quarter-size colour planes: 76800 * 3 / 2 = 115200
  // bytes. Checking the first and last byte shows that the copy reaches both ends.
  ASSERT_EQ(link_.buffer.size(), 320u * 240u * 3u / 2u);
  EXPECT_EQ(link_.buffer.front(), 9);
  EXPECT_EQ(link_.buffer.back(), 9);

  step();
  EXPECT_EQ(link_.published, 1) << "a frame already published is not written again";
  PushFrame(10);
  step();
  EXPECT_EQ(link_.published, 2);
  EXPECT_EQ(link_.buffer.front(), 10);

  // The link now hands out an empty buffer, so the step has nowhere to copy the new frame and must
  // not publish it.
  link_.keeps_frames = false;  // a link without a frame buffer
  PushFrame(11);
  step();
  EXPECT_EQ(link_.published, 2);

  // Restored first, so that the unchanged count below comes from the feed being off and not from a
  // missing buffer.
  link_.keeps_frames = true;
  m->SetFrameFeed(false);
  EXPECT_FALSE(loop_->HasTimer(ids::ID_TIMER_FRAME_FEED));
  PushFrame(12);
  step();
  EXPECT_EQ(link_.published, 2) << "no feed steps once the feed is off";
}

// A graph that failed to start (a camera busy in another program) sends no frame, so the timer
// steps must not wait for one: the grabber's frame wait would hold the user-interface thread for
// seconds at every step, five times a second.
TEST_F(CaptureManagerTest, TimerStepsWithoutARunningGraphNeverWaitForAFrame) {
  // A frame wait far longer than two timer steps take on a loaded machine.
  constexpr std::chrono::milliseconds kFrameWait(5000);
  // Replaces the fixture's grabber, whose wait of 20 ms is too short to tell a waiting step from a
  // slow one.
  grabberCallback slow(grabberCallback::Options{[this] { return wall_; }, kFrameWait, {}});
  CaptureManagerPorts ports = Ports();
  ports.grabber = &slow;
  state_.run = GraphResult::kFail;
  auto m = MakeManager(std::move(ports));
  // Loading succeeds although the graph cannot start, so detection and the feed can still be
  // switched on.
  ASSERT_EQ(m->LoadSettings(), 1);
  ASSERT_FALSE(m->IsGraphRunning());
  m->SetDetection(true);
  slow.AddConsumer();  // the frame feed joined as well

  m->SetFrameFeed(true);

  // Real time, because the grabber is not given the virtual clock and a wait inside it would not
  // show there.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop_->FireTimer(ids::ID_TIMER_MOTION));
  EXPECT_TRUE(loop_->FireTimer(ids::ID_TIMER_FRAME_FEED));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The limit is 2.5 s for both steps together, so even a single full wait of 5 s fails the test.
  EXPECT_LT(elapsed, kFrameWait / 2) << "a step waited for a frame";
  EXPECT_EQ(link_.published, 0);
  EXPECT_TRUE(MotionPosts().empty());
  m.reset();
  slow.RemoveConsumer();
}

// No recording is started here: the mark alone sets the flag, which is clear in a new manager.
TEST_F(CaptureManagerTest, MotionStartMarksTheClip) {
  auto m = Started();
  EXPECT_FALSE(m->ClipHoldsEvent());
  m->MarkEventInClip();
  EXPECT_TRUE(m->ClipHoldsEvent());
}

}  // namespace
}  // namespace halv::testing_fakes
