// Recording through the capture manager: the capture graph's build, continuous and event-only
// clips with their switch timer, the finishing of every clip the writer closes (real files: name,
// trailer, index entry), events across a switch, and the failures.
#include "station/capture/tests/capture_manager_recording_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

// Continuous recording, 5-minute clips: each clip named by the rule, starting where the last one
// ended (at the first picture of the next clip), finished with its trailer and index entry when
// the writer reports it closed; the switch timer re-armed at every clip, with a new length from
// its next arming on.
TEST_F(RecordingTest, ContinuousRecordingWritesConsecutiveFinishedClips) {
  auto m = Recorder();
  m->SetRecordFileLength(5);
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Deliver(*m);
  EXPECT_TRUE(m->IsCapturing());
  EXPECT_TRUE(m->IsGraphRunning());
  // The capture graph, step by step, and the first clip's provisional name (22:13:20 UTC).
  const CallLog build(calls_.begin() + IndexOf("Graph.AddAudioCompressor GSM 6.10"),
                      calls_.begin() + IndexOf("Graph.Run") + 1);
  EXPECT_EQ(build, (CallLog{"Graph.AddAudioCompressor GSM 6.10",
                            "Graph.AddVideoCompressor QV Video Encoder",
                            "Graph.SetVideoQuality 0.80", "Graph.RenderPreview rgb24=0",
                            "Link.SetVideoFormat 320x240", "Graph.RenderCaptureVideo",
                            "Graph.RenderCaptureAudio", "Graph.ControlStream 1",
                            "Graph.SetOutputFileName kx2213202213200.avi", "Graph.Run"}));
  EXPECT_TRUE(Called("SetTimer 3 300000"));
  EXPECT_EQ(RecordingSlot(), (std::vector<std::string>{"1"}));

  Key();  // the first picture opens the clip
  ASSERT_EQ(state_.created.size(), 1u);
  std::vector<int64_t> starts = {Now()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (i == 1) m->SetRecordFileLength(2);  // the armed timer keeps its length
    const int64_t due = window_.TimerDueMs(ids::ID_TIMER_RECORD_SWITCH);
    clock_.AdvanceMs(due - clock_.ElapsedMs());
    calls_.clear();
    EXPECT_EQ(m->SwitchRecordFile(true), 1);
    EXPECT_EQ(calls_, (CallLog{"KillTimer 3",
                               "Graph.SetOutputFileName " +
                                   MakeRecordFileName(static_cast<time_t>(Now()),
                                                      static_cast<time_t>(Now()), false),
                               i < 1 ? "SetTimer 3 300000" : "SetTimer 3 120000"}));
    clock_.AdvanceMs(1000);  // the next key picture comes a second later: the split is there
    Key();
    starts.push_back(Now());
    Reports();
  }
  clock_.AdvanceMs(30000);
  ASSERT_EQ(m->SetContinuousRecording(false), 1);
  Deliver(*m);
  EXPECT_FALSE(m->IsCapturing());
  EXPECT_TRUE(m->IsGraphRunning()) << "the preview is back";
  EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));
  EXPECT_EQ(RecordingSlot(), (std::vector<std::string>{"1", "0"}));

  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 4u);
  const int64_t stop = Now();
  for (size_t i = 0; i < index.size(); ++i) {
    SCOPED_TRACE(i);
    const int64_t end = i + 1 < starts.size() ? starts[i + 1] : stop;
    EXPECT_EQ(index[i].start, starts[i]);
    EXPECT_EQ(index[i].end, end);
    EXPECT_EQ(index[i].event, 0);
    const std::string name =
        MakeRecordFileName(static_cast<time_t>(starts[i]), static_cast<time_t>(end), false);
    EXPECT_EQ(index[i].Path(), InDay(name));
    const ClipTrailer trailer = Trailer(InDay(name));
    EXPECT_EQ(trailer.start, starts[i]);
    EXPECT_EQ(trailer.end, end);
    EXPECT_EQ(trailer.count, 0u);
  }
  EXPECT_EQ(index[0].Path(), InDay("kx2213202218210.avi"));  // 22:13:20 to the split at 22:18:21
  EXPECT_EQ(DayFiles().size(), 4u) << "no provisional file left";
}

// Event-only recording: nothing is written before the alarm; the alarm opens a clip under a new
// path, its end holds the stream and closes the clip, which is kept with its event. Pictures
// while the stream is held make no file.
TEST_F(RecordingTest, EventOnlyRecordsFromTheAlarmToItsEnd) {
  auto m = Recorder();
  ASSERT_EQ(m->SetEventRecording(true), 1);
  m->SetDetection(true);
  Deliver(*m);
  EXPECT_TRUE(Called("Graph.ControlStream 0"));
  EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));
  EXPECT_TRUE(RecordingSlot().empty());
  StillFor(*m, 2);
  Key();
  EXPECT_TRUE(state_.created.empty()) << "held: no clip";
  EXPECT_FALSE(Called("Graph.SetOutputFileName kx2213202213200.avi"));

  calls_.clear();
  Sample(*m, 235);  // motion: START and ALARM, delivered at once
  const int64_t alarm = Now();
  EXPECT_EQ(
      IndexOf("Graph.SetOutputFileName " +
              MakeRecordFileName(static_cast<time_t>(alarm), static_cast<time_t>(alarm), false)) +
          1,
      IndexOf("Graph.ControlStream 1"))
      << "the path is set before the stream runs";
  EXPECT_TRUE(Called("SetTimer 3 300000"));
  EXPECT_EQ(RecordingSlot(), (std::vector<std::string>{"1"}));
  Key();
  ASSERT_EQ(state_.created.size(), 1u);

  // The hold passes: STOP, ALARM_END -> the stream is held again.
  for (int i = 0; i < 50 && m->IsClipOpen(); ++i) Sample(*m, 16);
  const int64_t hold = Now();
  EXPECT_EQ(RecordingSlot(), (std::vector<std::string>{"1", "0"}));
  EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));
  EXPECT_FALSE(m->IsClipOpen());
  Reports();
  Key();
  EXPECT_EQ(state_.created.size(), 1u) << "held again";

  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].event, 1);
  EXPECT_EQ(index[0].start, alarm);
  EXPECT_EQ(index[0].end, hold);
  const ClipTrailer trailer = Trailer(std::string(index[0].Path()));
  ASSERT_EQ(trailer.events.GetCount(), 1u);
  ASSERT_EQ(DeliveredParams(ids::WM_MOTION_START).size(), 1u);
  ASSERT_EQ(DeliveredParams(ids::WM_MOTION_STOP).size(), 1u);
  EXPECT_EQ(trailer.events.Events()[0],
            (RecordEvent{0, static_cast<uint32_t>(DeliveredParams(ids::WM_MOTION_START)[0]),
                         static_cast<uint32_t>(DeliveredParams(ids::WM_MOTION_STOP)[0])}));

  ASSERT_EQ(m->SetEventRecording(false), 1);
  EXPECT_EQ(Indexed().size(), 1u) << "stopping while held adds nothing";
  EXPECT_EQ(DayFiles().size(), 1u);
}

// An event that goes on across a switch of the record file: the old clip lists it up to the
// switch, the new one from the switch on; the event itself is not restarted (one START, one
// ALARM). The same in both modes; in event-only recording the stream keeps running.
TEST_F(RecordingTest, AnEventAcrossASwitchIsInBothClips) {
  for (const bool event_only : {false, true}) {
    SCOPED_TRACE(event_only ? "event-only" : "continuous");
    delivered_.clear();
    auto m = Recorder();
    m->SetRecordFileLength(1);
    ASSERT_EQ(event_only ? m->SetEventRecording(true) : m->SetContinuousRecording(true), 1);
    m->SetDetection(true);
    StillFor(*m, 1);
    Key();
    const size_t clips_before = Indexed().size();

    Sample(*m, 235);
    Key();
    ASSERT_TRUE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));
    MotionUntil(*m, window_.TimerDueMs(ids::ID_TIMER_RECORD_SWITCH));
    calls_.clear();
    ASSERT_EQ(m->SwitchRecordFile(true), 1);  // the timer's step
    const int64_t split = Now();
    EXPECT_FALSE(Called("Graph.ControlStream 0"));
    Key();
    Reports();
    MotionUntil(*m, clock_.ElapsedMs() + 3000);
    StillFor(*m, 6);
    Reports();
    ASSERT_EQ(event_only ? m->SetEventRecording(false) : m->SetContinuousRecording(false), 1);

    std::vector<RecordDbEntry> index = Indexed();
    ASSERT_EQ(index.size(), clips_before + 2);
    index.erase(index.begin(), index.begin() + static_cast<ptrdiff_t>(clips_before));
    for (const RecordDbEntry& e : index) EXPECT_EQ(e.event, 1);
    EXPECT_EQ(index[0].end, split);
    EXPECT_EQ(index[1].start, split);
    const ClipTrailer before = Trailer(std::string(index[0].Path()));
    const ClipTrailer after = Trailer(std::string(index[1].Path()));
    ASSERT_EQ(before.events.GetCount(), 1u);
    ASSERT_EQ(after.events.GetCount(), 1u);
    // One event for the main frame: one START, one ALARM, one STOP.
    const std::vector<WParam> started = DeliveredParams(ids::WM_MOTION_START);
    const std::vector<WParam> stopped = DeliveredParams(ids::WM_MOTION_STOP);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(DeliveredParams(ids::WM_MOTION_ALARM).size(), 1u);
    EXPECT_EQ(before.events.Events()[0],
              (RecordEvent{0, static_cast<uint32_t>(started[0]), static_cast<uint32_t>(split)}));
    EXPECT_EQ(after.events.Events()[0],
              (RecordEvent{0, static_cast<uint32_t>(split), static_cast<uint32_t>(stopped[0])}));
    m.reset();
    // The next round starts in a later second, with fresh clip names.
    clock_.AdvanceMs(10000);
  }
}

// An alarm end whose clip never opened (detection switched off before the recording began, or
// one queued across a rebuild that already finished the clip) cuts nothing; a rebuild during an
// event clip finishes it.
TEST_F(RecordingTest, AnAlarmEndWithoutItsClipCutsNothing) {
  auto m = Recorder();
  ASSERT_EQ(m->SetEventRecording(true), 1);
  calls_.clear();
  m->OnMotionAlarmEnd();
  EXPECT_TRUE(calls_.empty());

  m->SetDetection(true);
  StillFor(*m, 1);
  Sample(*m, 235);
  Key();
  StillFor(*m, 1);
  ASSERT_TRUE(m->IsClipOpen());
  // A device change: the graph is rebuilt; suspending detection ends the event.
  m->ChooseAudioDevice(1);
  EXPECT_TRUE(m->IsCapturing());
  EXPECT_FALSE(m->IsClipOpen());
  ASSERT_EQ(Indexed().size(), 1u) << "the stop finished the clip";
  EXPECT_EQ(Indexed()[0].event, 1);
  calls_.clear();
  Deliver(*m);  // the queued ALARM_END of the ended event
  EXPECT_FALSE(Called("Graph.ControlStream 0"));
  EXPECT_FALSE(Called("Graph.SetOutputFileName"));
}

// A removed camera during an event clip ends the event and finishes the clip; the recording is
// taken up again in a new clip when the camera is back.
TEST_F(RecordingTest, ALostCameraFinishesTheEventClip) {
  auto m = Recorder();
  ASSERT_EQ(m->SetEventRecording(true), 1);
  m->SetDetection(true);
  StillFor(*m, 1);
  Sample(*m, 235);
  Key();
  StillFor(*m, 1);
  ASSERT_TRUE(m->IsClipOpen());
  state_.events.push_back({GraphEvent::Kind::kError, "cam", "gone", true, false});
  Reports();
  Deliver(*m);
  EXPECT_FALSE(m->IsGraphRunning());
  EXPECT_TRUE(m->IsCapturing()) << "the recording waits for the camera";
  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].event, 1);
  EXPECT_EQ(Trailer(std::string(index[0].Path())).events.GetCount(), 1u);

  m->MarkDeviceMenusStale();  // the camera is listed again
  EXPECT_TRUE(m->IsCaptureRunning());
  EXPECT_FALSE(m->IsClipOpen()) << "event-only: held until the next alarm";
}

}  // namespace
}  // namespace halv::testing_fakes
