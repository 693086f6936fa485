// The capture manager's settings, device choice, graph life, format choice, live sound and full
// screen, against the fake graph.
#include <functional>
#include <thread>

#include "common/media_subtype.h"
#include "station/capture/tests/capture_manager_fixture.h"
#include "station/core/device_menu.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

// The whole call log is compared, so this test pins the order of a start: both sources are in the
// graph and the capture format is set before the preview is rendered, and the stream link learns
// the picture size before the graph runs. One extra or missing graph call fails it, so a
// deliberate change to the start sequence has to be repeated here and in the rebuild tests.
TEST_F(CaptureManagerTest, EmptySettingsStartOnTheFirstDevicesAndWriteTheDefaultsBack) {
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);

  // A YUV camera always runs the format choice.
  EXPECT_EQ(calls_,
            (CallLog{"Graph.SetFiltergraph", "Graph.AddVideoSource v4l2:cam1",
                     "Graph.SetFormat I420 320x240", "Graph.AddAudioSource pulse:mic1",
                     "Graph.RenderPreview rgb24=0", "Link.SetVideoFormat 320x240", "Graph.Run"}));
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_TRUE(m->HasVideoFormat());
  // The reports are compared in the order they were posted, 0 and then 1, so two reports that
  // merely exist in the wrong order still fail.
  ASSERT_EQ(PostedOf(ids::WM_DEVICE_STATE).size(), 2u);
  EXPECT_EQ(PostedOf(ids::WM_DEVICE_STATE)[0].wParam, 0u);
  EXPECT_EQ(PostedOf(ids::WM_DEVICE_STATE)[1].wParam, 1u);
  // The grabber knows the format, so samples are kept once someone consumes them.
  ASSERT_TRUE(grabber_.GetVideoFormat().has_value());
  EXPECT_EQ(grabber_.GetVideoFormat()->header.biWidth, 320);

  // Cleared so that the next comparison sees the teardown alone. Saving the settings also takes
  // the graph down: stopped first, then broken, the picture cleared, and the graph released last.
  calls_.clear();
  m->SaveSettings();
  EXPECT_EQ(calls_, (CallLog{"Graph.Stop", "Graph.Break", "Video.Clear", "Graph.Release"}));
  EXPECT_FALSE(grabber_.GetVideoFormat().has_value()) << "the torn-down format is forgotten";
  EXPECT_EQ(Ini("VideoDevice2"), "v4l2:cam1");
  EXPECT_EQ(Ini("AudioDevice2"), "pulse:mic1");
  EXPECT_EQ(Ini("VCodec"), "QV Video Encoder");
  EXPECT_EQ(Ini("ACodec"), "GSM 6.10");
  EXPECT_EQ(Ini("nVQuality"), "80");
  EXPECT_EQ(Ini("CaptureAudio"), "1");
  // The default rate is 14.99 frames a second, and 10,000,000 / 14.99 = 667,111.4, stored as the
  // whole number 667111. A rate of exactly 15 would give 666667 instead.
  EXPECT_EQ(Ini("FrameRate"), "667111");
}

// The first row finds both stored ids in the device lists, the second finds neither, and the third
// has empty ids. An empty id is handled like an unknown one: the first device of the list is taken
// and the start still succeeds.
TEST_F(CaptureManagerTest, StoredDevicesAreChosenByIdWithFallbackToTheFirst) {
  struct Case {
    const char* stored_video;
    const char* stored_audio;
    const char* chosen_video;
    const char* chosen_audio;
  };
  const Case cases[] = {
      {"test:pattern", "test:tone", "test:pattern", "test:tone"},
      {"v4l2:unplugged", "pulse:gone", "v4l2:cam1", "pulse:mic1"},
      {"", "", "v4l2:cam1", "pulse:mic1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_video);
    // Both ids have to be in the file before the manager loads its settings. The manager of the
    // previous row is already destroyed here, because it lives only for one pass of the loop.
    ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "VideoDevice2", c.stored_video, ini_));
    ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "AudioDevice2", c.stored_audio, ini_));
    auto m = MakeManager();
    ASSERT_EQ(m->LoadSettings(), 1);
    // Stops the test before the ids are read through device values that may be absent.
    ASSERT_TRUE(m->VideoDevice() && m->AudioDevice());
    EXPECT_EQ(m->VideoDevice()->id, c.chosen_video);
    EXPECT_EQ(m->AudioDevice()->id, c.chosen_audio);
  }
}

// A missing camera is the case in which the start itself reports 0. It is found before a graph
// builder is made, unlike a camera that is present but fails in the graph, where the start returns
// 1 and runs without video.
TEST_F(CaptureManagerTest, NoVideoDeviceAtAllFailsTheStartWith61303) {
  devices_.video.clear();
  auto m = MakeManager();
  EXPECT_EQ(m->LoadSettings(), 0);
  EXPECT_EQ(CountCalls("MessageBoxId 61303"), 1);
  EXPECT_EQ(state_.builders_made, 0);
}

TEST_F(CaptureManagerTest, NoAudioDeviceRunsVideoOnlyButKeepsTheUsersAudioChoice) {
  devices_.audio.clear();
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_FALSE(m->HasAudioDevice());
  m->SaveSettings();
  EXPECT_EQ(Ini("AudioDevice2"), "<none>");
  // The graph ran without sound, yet the stored choice stays 1. Writing 0 here would turn a
  // microphone that was unplugged for one session into a lasting choice to record without sound.
  EXPECT_EQ(Ini("CaptureAudio"), "1");
}

TEST_F(CaptureManagerTest, AnAudioDeviceThatCannotBeOpenedLeavesVideoOnlyWith61304) {
  // The microphone is still in the device list and only adding it to the graph fails.
  // HasAudioDevice() must therefore answer for the source that was really added, not for the list
  // entry that was chosen.
  state_.add_audio = GraphResult::kFail;
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_FALSE(m->HasAudioDevice());
  EXPECT_TRUE(Logged("Cannot create audio capture filter"));
  EXPECT_EQ(CountCalls("MessageBoxId 61304"), 1);
}

// Two cameras, a separator and two microphones give five items. The separator sits at index 2 with
// id 0, so the microphones start at index 3; with a third camera they would move up by one.
TEST_F(CaptureManagerTest, DeviceMenuListsChecksAndReadsTheListAgainOnceStale) {
  auto m = Started();
  auto items = m->BuildDeviceMenus();
  ASSERT_EQ(items.size(), 5u);  // two cameras, separator, two microphones
  EXPECT_EQ(items[0].id, ids::ID_VIDEO_DEVICE_FIRST);
  EXPECT_TRUE(items[0].checked);
  EXPECT_FALSE(items[1].checked);
  EXPECT_EQ(items[2].id, 0);
  EXPECT_TRUE(items[3].checked);

  // The fake's list is changed directly, without calling the device change callback, so the
  // manager has no reason yet to read it again. Once marked stale, the menu has 3 + 1 + 2 = 6
  // items.
  devices_.video.push_back(Camera("v4l2:cam2"));
  EXPECT_EQ(m->BuildDeviceMenus().size(), 5u) << "the list is kept until a device change";
  m->MarkDeviceMenusStale();
  EXPECT_EQ(m->BuildDeviceMenus().size(), 6u);
}

// Choosing the current device, or an index past the end of the list, must leave a running graph
// alone, because a rebuild interrupts the picture. The empty call log proves that nothing was
// stopped.
TEST_F(CaptureManagerTest, ChoosingADeviceRebuildsOnlyWhenItDiffers) {
  auto m = Started();
  m->ChooseVideoDevice(0);  // the chosen one
  m->ChooseAudioDevice(0);
  m->ChooseVideoDevice(7);  // no such item
  // The message is evaluated only when the check fails, which means the log has an entry, so
  // front() is not called on an empty log.
  EXPECT_TRUE(calls_.empty()) << calls_.front();

  m->ChooseVideoDevice(1);
  // The old graph is taken down completely before the new one is begun. The microphone is added
  // again although only the camera changed, since a new graph starts without any source.
  EXPECT_EQ(calls_,
            (CallLog{"Graph.Stop", "Graph.Break", "Video.Clear", "Graph.Release",
                     "Graph.SetFiltergraph", "Graph.AddVideoSource test:pattern",
                     "Graph.SetFormat I420 320x240", "Graph.AddAudioSource pulse:mic1",
                     "Graph.RenderPreview rgb24=0", "Link.SetVideoFormat 320x240", "Graph.Run"}));
  EXPECT_EQ(m->VideoDevice()->id, "test:pattern");
  EXPECT_FALSE(Logged("ChooseDevices-")) << "no step failed";

  // The camera chosen above must survive a change of microphone, so the rebuild has to use the
  // current choice of both devices and not go back to the first camera.
  calls_.clear();
  m->ChooseAudioDevice(1);
  EXPECT_TRUE(Called("Graph.AddAudioSource test:tone"));
  EXPECT_TRUE(Called("Graph.AddVideoSource test:pattern"));
}

TEST_F(CaptureManagerTest, ReselectAlwaysRebuildsWithTheSameDevices) {
  auto m = Started();
  m->ReselectDevices();
  // The count covers the life of the fake: one builder from the start and one from the
  // reselection, even though neither device changed.
  EXPECT_EQ(state_.builders_made, 2);
  EXPECT_TRUE(Called("Graph.AddVideoSource v4l2:cam1"));
  EXPECT_TRUE(m->IsGraphRunning());
}

TEST_F(CaptureManagerTest, FailedRebuildStepsAreLoggedWithTheirLabelsAndTheStationGoesOn) {
  auto m = Started();
  // Set only after the first graph is up, so stopping that graph succeeds and its label stays out
  // of the log. Creation then fails, and the start fails in turn for want of a graph; both steps
  // are logged, but the user sees a single box.
  state_.refuse_creation = true;
  m->ChooseVideoDevice(1);
  EXPECT_TRUE(Logged("Cannot instantiate graph builder"));
  EXPECT_TRUE(Logged("ChooseDevices-GraphCreate()"));
  EXPECT_TRUE(Logged("ChooseDevices-GraphStart(GRAPH_PREVIEW)"));
  EXPECT_FALSE(Logged("ChooseDevices-GraphStop()"));
  EXPECT_EQ(CountCalls("MessageBoxId 61304"), 1);
  EXPECT_FALSE(m->IsGraphRunning());

  // The next choice works again.
  state_.refuse_creation = false;
  // The failed rebuild must leave nothing behind that blocks the next one: from a state without a
  // graph, this choice has to build and run a complete one.
  m->ChooseVideoDevice(0);
  EXPECT_TRUE(m->IsGraphRunning());
}

// Each row lets exactly one build step fail and expects its own log text and box. LoadSettings()
// still returns 1, because a camera was found and the station can go on without a picture.
TEST_F(CaptureManagerTest, GraphFailuresShowTheirMessagesAndLeaveNoRunningGraph) {
  struct Case {
    const char* name;
    // A pointer to the member of the fake that holds the step's result, so one loop body can
    // inject the failure for any row.
    GraphResult FakeGraphState::*step;
    const char* log_text;
    const char* box;
  };
  const Case cases[] = {
      {"filtergraph", &FakeGraphState::set_filtergraph, "Cannot instantiate filtergraph",
       "MessageBoxId 61304"},
      {"video source", &FakeGraphState::add_video, "Error: Cannot create video capture filter",
       "MessageBoxId 61304"},
      {"preview", &FakeGraphState::render_preview, "Cannot render previw pin",
       "MessageBoxId 61318"},
      {"run", &FakeGraphState::run, "Error : Cannot start graph!", "MessageBoxId 61304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is reset before the row's failure is set; otherwise the failing step of the
    // previous row would still fail and hide this one. The log pointer has to be set again because
    // the assignment replaces the whole state.
    FakeGraphState fresh;
    fresh.log = &calls_;
    state_ = fresh;
    state_.*(c.step) = GraphResult::kFail;
    calls_.clear();
    auto m = MakeManager();
    EXPECT_EQ(m->LoadSettings(), 1) << "a device was there; the station runs without video";
    EXPECT_FALSE(m->IsGraphRunning());
    EXPECT_TRUE(Logged(c.log_text));
    // Exactly one box: the callers further up must not show a second message for a failure that
    // the step has already reported.
    EXPECT_EQ(CountCalls(c.box), 1);
    EXPECT_FALSE(state_.running);
  }
}

// A step may succeed with a result other than kOk. Success therefore has to be tested as "did not
// fail"; a comparison with kOk would turn down both steps here and leave the station without a
// picture.
TEST_F(CaptureManagerTest, NotExactResultsCountAsSuccess) {
  state_.render_preview = GraphResult::kOkNotExact;
  state_.run = GraphResult::kOkNotExact;
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(m->IsGraphRunning());
}

// A row gives the formats a camera offers and what must come of them. RGB24 at 320x240 needs no
// SetFormat call. In the second row I420 at 640x480 is taken although YUY2 at 320x240 follows,
// since the earlier of the equally good ones wins. Where no offered format is usable, the plan
// forces RGB24 and the failure is logged, but the graph still runs.
TEST_F(CaptureManagerTest, CaptureFormatChoiceAndTheGrabbersFormat) {
  struct Case {
    const char* name;
    std::vector<CaptureCaps> caps;
    const char* set_format;  // the SetFormat call, or "" for none
    bool force_rgb24;
    const char* box;  // or ""
    // The size VideoSize() must report. When no format is set, it is that of the first entry
    // offered: the JPEG row gives 640x480 although 320x240 is also in its list.
    FrameSize size;
    bool fail_logged;
  };
  const Case cases[] = {
      {"plain RGB24 of the wanted size is kept",
       {Raw("BGR", 320, 240), Raw("I420", 320, 240)},
       "",
       false,
       "",
       {320, 240},
       false},
      {"first of the best scores",
       {Raw("BGRx", 640, 480), Raw("I420", 640, 480), Raw("YUY2", 320, 240)},
       "Graph.SetFormat I420 640x480",
       false,
       "",
       {640, 480},
       false},
      {"wide YUY2 only",
       {Raw("YUY2", 1280, 720)},
       "Graph.SetFormat YUY2 1280x720",
       false,
       "",
       {1280, 720},
       false},
      {"RGB32 only", {Raw("BGRx", 640, 480)}, "", true, "MessageBoxId 61345", {640, 480}, true},
      {"format without subtype",
       {Raw("NV12", 320, 240)},
       "",
       true,
       "MessageBoxId 61345",
       {320, 240},
       true},
      {"JPEG camera", {Jpeg(640, 480), Jpeg(320, 240)}, "", true, "", {640, 480}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGraphState fresh;
    fresh.log = &calls_;
    state_ = fresh;
    calls_.clear();
    devices_.video = {Camera("v4l2:cam", c.caps)};
    auto m = MakeManager();
    ASSERT_EQ(m->LoadSettings(), 1);
    // A row without a SetFormat call has no exact text to look for, so the log is searched for any
    // entry that begins with the call's name; rfind with position 0 compares only the start of the
    // string.
    const bool set = std::any_of(calls_.begin(), calls_.end(), [](const std::string& s) {
      return s.rfind("Graph.SetFormat", 0) == 0;
    });
    if (*c.set_format != '\0') {
      EXPECT_TRUE(Called(c.set_format));
    } else {
      EXPECT_FALSE(set);
    }
    ASSERT_TRUE(state_.last_plan.has_value());
    EXPECT_EQ(state_.last_plan->force_rgb24, c.force_rgb24);
    if (*c.box != '\0') {
      EXPECT_EQ(CountCalls(c.box), 1);
    }
    // A camera without a usable format is not a graph failure: the general graph error box must
    // stay away in each row.
    EXPECT_FALSE(Called("MessageBoxId 61304"));
    EXPECT_EQ(m->VideoSize(), c.size);
    EXPECT_EQ(
        LogText().find("Error : Fail on_SetupDefaultVideoSourceMediaType()") != std::string::npos,
        c.fail_logged);
    // With RGB24 forced, the grabber has to be given that subtype and not the camera's own,
    // because it must describe the samples as they arrive after the conversion.
    if (c.force_rgb24) {
      ASSERT_TRUE(grabber_.GetVideoFormat().has_value());
      EXPECT_EQ(grabber_.GetVideoFormat()->subtype, MEDIASUBTYPE_RGB24);
    }
    CLogFile::Rotate();  // each case reads only its own lines
  }
}

TEST_F(CaptureManagerTest, TheFormatReachesGrabberAndDetectorBeforeTheStreamLink) {
  auto m = MakeManager();
  bool grabber_had_it = false;
  bool detector_had_it = false;
  // After the start, grabber, detector and link all know the format, so the order can no longer be
  // seen. The hook looks from inside the call to the link, and only notes what it finds; the
  // checks follow once the start has returned.
  link_.on_format = [&] {
    grabber_had_it = grabber_.GetVideoFormat().has_value();
    detector_had_it = m->MotionDetector().HasVideoFormat();
  };
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(grabber_had_it);
  EXPECT_TRUE(detector_had_it);
}

// Whatever reads pictures has to be quiet before the graph goes away: the feed stops first, then
// the web side, then detection. After the new graph runs, they come back in the opposite order, so
// detection is up before the web side and the feed is last.
TEST_F(CaptureManagerTest, ConsumersAreSuspendedAroundARebuildAndResumedInReverse) {
  auto m = Started();
  m->SetDetection(true);
  web_.enabled = true;
  link_.feeding = true;
  calls_.clear();

  m->ChooseVideoDevice(1);
  const int stop_feed = IndexOf("Link.StopFeed");
  const int stop_web = IndexOf("Web.Stop");
  // Detection appears in the log through timer 4, which is killed before the graph stops and set
  // again, with 200, after the graph runs.
  const int stop_detect = IndexOf("KillTimer 4");
  const int stop_graph = IndexOf("Graph.Stop");
  const int run = IndexOf("Graph.Run");
  const int start_detect = IndexOf("SetTimer 4 200");
  const int start_web = IndexOf("Web.Start");
  const int start_feed = IndexOf("Link.StartFeed");
  // A call that was not logged has a negative index and would pass a less-than check. With the
  // first index known to be valid, the chain that follows also proves that the other three stops
  // took place.
  ASSERT_GE(stop_feed, 0);
  EXPECT_LT(stop_feed, stop_web);
  EXPECT_LT(stop_web, stop_detect);
  EXPECT_LT(stop_detect, stop_graph);
  EXPECT_LT(run, start_detect);
  EXPECT_LT(start_detect, start_web);
  EXPECT_LT(start_web, start_feed);
  EXPECT_TRUE(m->IsDetecting());
  EXPECT_EQ(grabber_.ConsumerCount(), 1) << "detection registered once, not twice";

  // Consumers that did not run are not started.
  web_.enabled = false;
  link_.feeding = false;
  // Switched off before the log is cleared, so the rebuild below starts with no consumer running
  // and has nothing to resume.
  m->SetDetection(false);
  calls_.clear();
  m->ChooseVideoDevice(0);
  EXPECT_FALSE(Called("Web.Start"));
  EXPECT_FALSE(Called("Link.StartFeed"));
  EXPECT_FALSE(m->IsDetecting());
}

TEST_F(CaptureManagerTest, GraphCallbacksReachTheGrabberTheVideoWindowAndTheFrame) {
  auto m = Started();
  // Without a registered consumer the pushed sample would not be kept, and there would be no stamp
  // to compare.
  grabber_.AddConsumer();
  PushFrame(7);
  EXPECT_EQ(grabber_.Stamp().second, static_cast<uint32_t>(wall_));

  // Four bytes a pixel: a row is 320 * 4 = 1280 bytes and the picture 1280 * 240 = 307,200 bytes,
  // which matches the stride handed over with it.
  const std::vector<uint8_t> picture(320 * 240 * 4, 0);
  state_.callbacks.on_preview_frame(320, 240, 320 * 4, picture);
  EXPECT_EQ(video_.frames, 1);

  // The graph's reports are the capture side's own work: queued on its loop, not posted to the
  // frame.
  state_.callbacks.on_graph_event();
  EXPECT_EQ(loop_->QueuedCount(), 1u);
  EXPECT_TRUE(window_.posted.empty());
  EXPECT_EQ(loop_->RunPosted(), 1);

  // Checked first because calling an empty std::function throws. An arrival and a removal of the
  // same device must be told apart by wParam alone.
  ASSERT_TRUE(devices_.changed);
  devices_.changed(Camera("v4l2:new"), true);
  devices_.changed(Camera("v4l2:new"), false);
  const auto changes = PostedOf(ids::WM_DEVICECHANGE);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].wParam, ids::DBT_DEVICEARRIVAL);
  EXPECT_EQ(changes[1].wParam, ids::DBT_DEVICEREMOVECOMPLETE);

  m->SaveSettings();
  EXPECT_FALSE(devices_.changed) << "no reports after the settings are saved";
}

// A streaming thread may still report after the manager is gone: the report, and one queued
// before, reach neither the manager nor its loop (the sanitizers watch for freed memory).
TEST_F(CaptureManagerTest, GraphReportsAfterTheManagerIsGoneReachNothing) {
  auto m = Started();
  // Copied while the manager is alive, as a streaming thread would hold it. Later calls go through
  // this copy, so what the callback captured must be able to tell that the manager has gone.
  const std::function<void()> report = state_.callbacks.on_graph_event;  // the thread's copy
  ASSERT_TRUE(report);
  // The text is a marker: if either report were still handled, "late" would turn up in the log.
  state_.events.push_back({GraphEvent::Kind::kWarning, "queue3", "late", false, false});
  report();  // queued, not yet run
  m.reset();
  // Reports from a second thread, as the graph does, and is joined before the check so that its
  // effects are complete by then.
  std::thread streaming(report);
  streaming.join();
  EXPECT_FALSE(Logged("late")) << "the queued report ran after the manager went";
}

TEST_F(CaptureManagerTest, BusErrorsAndWarningsAreLogged) {
  auto m = Started();
  state_.events.push_back({GraphEvent::Kind::kWarning, "queue3", "buffers dropped", false, false});
  state_.events.push_back({GraphEvent::Kind::kError, "Test Tone", "device busy", false, true});
  // Two events wait, and one report must handle both. The fake's list is empty afterwards, so a
  // report means "read until nothing is left" and not "read one event".
  GraphReports();
  EXPECT_TRUE(Logged("Warning : queue3: buffers dropped"));
  EXPECT_TRUE(Logged("Error : Test Tone: device busy"));
  EXPECT_TRUE(m->IsGraphRunning()) << "a sound error leaves the picture running";
  EXPECT_FALSE(Called("MessageBoxId 61420"));
  EXPECT_TRUE(state_.events.empty());
}

// The X11 sink failing while it draws asks for the preview to be built again (then with the
// station's widget): no graph-error box, no error line, the graph stopped, broken down and run
// again in the mode that ran.
TEST_F(CaptureManagerTest, AFailedRendererRebuildsThePreviewInsteadOfFailingTheGraph) {
  const GraphEvent failed{GraphEvent::Kind::kRendererFailed, "Video Renderer(1)",
                          "xvimagesink failed while drawing (gone)", false, false};
  auto m = Started();
  calls_.clear();
  // The failure comes while the graph is already running, so it is injected as an event and not as
  // the result of a build step. Without special handling it would end like other errors, with a
  // log line and a box.
  state_.events.push_back(failed);
  GraphReports();
  EXPECT_FALSE(Called("MessageBoxId 61304"));
  EXPECT_FALSE(Logged("Error :"));
  EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Graph.Break"));
  EXPECT_LT(IndexOf("Graph.Break"), IndexOf("Graph.RenderPreview rgb24=0"));
  EXPECT_LT(IndexOf("Graph.RenderPreview rgb24=0"), IndexOf("Graph.Run"));
  EXPECT_TRUE(m->IsGraphRunning());
}

// Three states are passed through: 0 before the sound path exists, 1 while it plays, and 2 when it
// is built but disconnected. Switching off keeps the path, so switching on again reconnects it and
// must not render a second one into the same graph.
TEST_F(CaptureManagerTest, LiveSoundIsRenderedOnceThenOnlyDisconnectedAndReconnected) {
  auto m = Started();
  m->SetLiveSound(true);
  // The sound path is added only while the graph is stopped, and the graph runs again afterwards.
  EXPECT_EQ(calls_, (CallLog{"Graph.Stop", "Graph.RenderLiveSound", "Graph.Run"}));
  EXPECT_EQ(m->LiveSoundState(), 1);

  calls_.clear();
  m->SetLiveSound(false);
  EXPECT_TRUE(Called("Graph.SetLiveSoundConnected 0"));
  EXPECT_EQ(m->LiveSoundState(), 2);

  calls_.clear();
  m->SetLiveSound(true);
  EXPECT_TRUE(Called("Graph.SetLiveSoundConnected 1"));
  EXPECT_FALSE(Called("Graph.RenderLiveSound"));
  EXPECT_EQ(m->LiveSoundState(), 1);

  m->SaveSettings();
  EXPECT_EQ(Ini("fPlayLiveSound"), "1");
}

// Neither case is an error. Before a graph exists the request touches nothing, and without a
// microphone the stored wish is passed over without the box that a failed rendering would show.
TEST_F(CaptureManagerTest, LiveSoundWithoutARunningGraphOrAudioSourceDoesNothing) {
  auto m = MakeManager();
  m->SetLiveSound(true);  // before any graph
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(m->LiveSoundState(), 0);

  ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "fPlayLiveSound", "1", ini_));
  devices_.audio.clear();
  ASSERT_EQ(m->LoadSettings(), 1);  // live sound wanted, but there is no sound source
  EXPECT_FALSE(Called("Graph.RenderLiveSound"));
  EXPECT_FALSE(Called("MessageBoxId 61318"));
  EXPECT_EQ(m->LiveSoundState(), 0);
  EXPECT_TRUE(m->IsGraphRunning());
}

// A machine without a sound output: the preview runs without a box, live sound is not on (the
// menu's check shows it), and the reason is logged once however often it is tried.
TEST_F(CaptureManagerTest, LiveSoundWithoutASoundOutputIsOffAndSaidOnce) {
  state_.render_live_sound = GraphResult::kNoSoundOutput;
  ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "fPlayLiveSound", "1", ini_));
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(Called("Graph.RenderLiveSound"));
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_FALSE(Called("MessageBoxId 61318"));
  EXPECT_FALSE(m->IsLiveSoundOn());
  // With the attempt made by the start, these two make three failures in one session, yet the log
  // must hold the line once. A second search from just behind the first match proves it.
  m->SetLiveSound(true);
  m->SetLiveSound(true);
  EXPECT_FALSE(m->IsLiveSoundOn());
  const std::string text = LogText();
  const std::string line = "Live sound cannot be played: this machine has no sound output.";
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "said once";

  // An output that appears later (a sound server started) is taken at the next try.
  state_.render_live_sound = GraphResult::kOk;
  m->SetLiveSound(true);
  EXPECT_TRUE(m->IsLiveSoundOn());
}

TEST_F(CaptureManagerTest, StoredLiveSoundIsRenderedWithThePreview) {
  ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "fPlayLiveSound", "1", ini_));
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  // At a start, the sound path is built between the preview and the run, so the graph needs no
  // extra stop as it does when live sound is switched on later.
  EXPECT_LT(IndexOf("Graph.RenderPreview rgb24=0"), IndexOf("Graph.RenderLiveSound"));
  EXPECT_LT(IndexOf("Graph.RenderLiveSound"), IndexOf("Graph.Run"));
  EXPECT_EQ(m->LiveSoundState(), 1);

  // A rebuild starts from an unrendered path again.
  m->ChooseVideoDevice(1);
  // The log was not cleared after the start, so 2 is one rendering for each of the two graphs. The
  // state of the old path must not carry over, or the new graph would only be told to reconnect a
  // path it does not have.
  EXPECT_EQ(CountCalls("Graph.RenderLiveSound"), 2);
}

TEST_F(CaptureManagerTest, FullScreenTogglesTheVideoWindow) {
  auto m = Started();
  m->ToggleFullScreen();
  EXPECT_TRUE(m->IsFullScreen());
  m->ToggleFullScreen();
  EXPECT_FALSE(m->IsFullScreen());
  // Only the video window is called: going to full screen and back must not stop or rebuild the
  // graph.
  EXPECT_EQ(calls_, (CallLog{"Video.FullScreen 1", "Video.FullScreen 0"}));

  CaptureManagerPorts ports = Ports();
  // With no video window there is nothing to enlarge, so the toggle must neither use the null
  // pointer nor report full screen as on.
  ports.video = nullptr;
  auto headless = MakeManager(std::move(ports));
  headless->ToggleFullScreen();
  EXPECT_FALSE(headless->IsFullScreen());
}

// The setters refuse a bad value and keep the earlier one; they do not clamp it or go back to the
// default. A quality of 0 after 55 leaves 55, not 1 and not 80, and 55 is what reaches the file.
TEST_F(CaptureManagerTest, PreferencesAreKeptAndWrittenAtExit) {
  auto m = Started();
  m->SetCompressors("Other Encoder", "PCM");
  m->SetVideoQuality(55);
  m->SetRendererType(2);
  m->SetVideoQuality(0);  // out of range: kept
  m->SetRendererType(9);
  m->SetCompressors("", std::string(200, 'x'));
  EXPECT_EQ(m->VideoCompressor(), "Other Encoder");
  EXPECT_EQ(m->AudioCompressor(), "PCM");
  EXPECT_EQ(m->VideoQuality(), 55);
  EXPECT_EQ(m->RendererType(), 2);

  // The renderer type takes effect through the plan of a graph, so another graph has to be built
  // before the plan can show it.
  m->ChooseVideoDevice(1);
  ASSERT_TRUE(state_.last_plan.has_value());
  EXPECT_EQ(state_.last_plan->renderer_type, 2);

  m->SaveSettings();
  EXPECT_EQ(Ini("VCodec"), "Other Encoder");
  EXPECT_EQ(Ini("ACodec"), "PCM");
  EXPECT_EQ(Ini("nVQuality"), "55");
  EXPECT_EQ(Ini("nVideoRenderingType"), "2");
}

// Without the system's device monitor the station says so (log and box) and runs on with the
// built-in devices, which are listed anyway.
TEST_F(CaptureManagerTest, AMonitorThatCannotStartLeavesTheTestDevices) {
  devices_.monitor_failed = true;
  devices_.video = {Camera("test:pattern")};
  devices_.audio = {Microphone("test:tone")};
  auto m = MakeManager();
  ASSERT_EQ(m->LoadSettings(), 1);
  EXPECT_TRUE(Logged("Error Creating Device Enumerator"));
  EXPECT_EQ(CountCalls("MessageBoxId 61304"), 1);
  ASSERT_TRUE(m->VideoDevice().has_value());
  EXPECT_EQ(m->VideoDevice()->id, "test:pattern");
  EXPECT_TRUE(m->IsGraphRunning());

  // A monitor that runs says nothing.
  calls_.clear();
  devices_.monitor_failed = false;
  auto fine = MakeManager();
  ASSERT_EQ(fine->LoadSettings(), 1);
  EXPECT_FALSE(Called("MessageBoxId 61304"));
}

}  // namespace
}  // namespace halv::testing_fakes
