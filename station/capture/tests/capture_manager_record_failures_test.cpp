// Recording's failures through the capture manager (a step of the capture graph refused, the
// writer failing on the disk, a switch without a recording), the compressor quality rule, and
// the compressor lists the Preferences dialog shows.
#include <algorithm>
#include <cstring>

#include "station/capture/tests/capture_manager_recording_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

// Each step of the capture graph that can fail names itself in the log, shows 61304 and leaves
// no recording: the start reports 0 (so the main frame puts its switch back off), no clip timer
// runs, the recording slot is off, and the preview is back.
TEST_F(RecordingTest, ACaptureGraphStepThatFailsStartsNoRecording) {
  struct Case {
    const char* log;
    GraphResult FakeGraphState::*step;
    GraphResult result = GraphResult::kFail;
  };
  const Case cases[] = {
      {"Error: Cannot open audio compressor!", &FakeGraphState::add_audio_compressor},
      {"Error: Cannot add audio compressor to filtergraph!", &FakeGraphState::add_audio_compressor,
       GraphResult::kNotAdded},
      {"Error: Cannot open video compressor!", &FakeGraphState::add_video_compressor},
      {"Error: Cannot add video compressor to filtergraph!", &FakeGraphState::add_video_compressor,
       GraphResult::kNotAdded},
      {"Cannot render video capture stream!", &FakeGraphState::render_capture_video},
      {"Cannot render audio capture stream!", &FakeGraphState::render_capture_audio},
      {"Cannot set output file!", &FakeGraphState::set_output_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    delivered_.clear();
    auto m = Recorder();
    state_.*c.step = c.result;
    for (const bool event_only : {false, true}) {
      calls_.clear();
      const int started = event_only ? m->SetEventRecording(true) : m->SetContinuousRecording(true);
      Deliver(*m);
      // Event-only sets its clip path only at an alarm.
      if (event_only && c.step == &FakeGraphState::set_output_file) {
        EXPECT_EQ(started, 1);
        m->SetEventRecording(false);
        continue;
      }
      EXPECT_EQ(started, 0);
      EXPECT_TRUE(Logged(c.log));
      EXPECT_TRUE(Called("MessageBoxId 61304"));
      EXPECT_FALSE(m->IsCapturing());
      EXPECT_FALSE(m->IsCaptureRunning());
      EXPECT_TRUE(m->IsGraphRunning()) << "the preview is back";
      EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));
      const std::vector<std::string> slot = RecordingSlot();
      EXPECT_TRUE(slot.empty() || slot.back() == "0");
    }
    state_.*c.step = GraphResult::kOk;
  }
}

// The writer fails on the disk: what it wrote is finished and indexed, the failure is logged,
// the main frame is asked to stop the recording as for a full disk, and no new clip is begun.
TEST_F(RecordingTest, AWriteFailureFinishesTheClipAndStopsTheRecording) {
  auto m = Recorder();
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Key();
  const int64_t start = Now();
  clock_.AdvanceMs(10000);
  state_.FailWrite("No space left on device");
  Reports();
  Deliver(*m);

  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].start, start);
  EXPECT_EQ(index[0].end, start + 10);
  EXPECT_EQ(Trailer(std::string(index[0].Path())).end, start + 10);
  EXPECT_TRUE(Logged("No space left on device"));
  EXPECT_EQ(DeliveredParams(ids::WM_RECORD_WRITE_FAILED).size(), 1u);
  EXPECT_EQ(RecordingSlot(), (std::vector<std::string>{"1", "0"}));
  EXPECT_FALSE(window_.HasTimer(ids::ID_TIMER_RECORD_SWITCH));

  calls_.clear();
  EXPECT_EQ(m->SwitchRecordFile(true), 0);
  EXPECT_FALSE(Called("Graph.SetOutputFileName"));
  // The main frame's stop.
  EXPECT_EQ(m->SetContinuousRecording(false), 1);
  EXPECT_EQ(Indexed().size(), 1u);
  EXPECT_EQ(DayFiles().size(), 1u);
}

// A clip that grew to the largest size an AVI file may have is finished as a switch would finish
// it, and the recording goes on in the next clip: the disk is fine, so nothing stops.
TEST_F(RecordingTest, AClipAtTheLargestAviSizeGoesOnInTheNext) {
  auto m = Recorder();
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Key();
  const int64_t start = Now();
  clock_.AdvanceMs(10000);
  state_.FailWrite("the clip reached the largest size an AVI file may have", true);
  Reports();
  Deliver(*m);
  Key();
  clock_.AdvanceMs(5000);
  ASSERT_EQ(m->SetContinuousRecording(false), 1);

  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].start, start);
  EXPECT_EQ(index[0].end, start + 10);
  EXPECT_EQ(index[1].start, start + 10);
  EXPECT_EQ(index[1].end, start + 15);
  EXPECT_TRUE(DeliveredParams(ids::WM_RECORD_WRITE_FAILED).empty());
  EXPECT_TRUE(Logged("largest size"));
}

TEST_F(RecordingTest, SwitchingTheRecordFileWithoutARecordingDoesNothing) {
  auto m = Recorder();
  EXPECT_EQ(m->SwitchRecordFile(true), 0);
  m->SwitchRecordFile();  // the timer's step
  m->OnMotionAlarm();
  m->OnMotionAlarmEnd();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(m->StartEventClip(), 0);
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  EXPECT_EQ(m->StartEventClip(), 0) << "continuous: no event clips";
}

// nVQuality 80: the compressor's quality is set to 0.8 whenever trunc(read quality x 100) is not
// 80, and left alone when it is, or when the compressor has no quality.
TEST_F(RecordingTest, TheCompressorQualityFollowsTheSetting) {
  struct Case {
    std::optional<double> reads;
    bool set;
  };
  const Case cases[] = {{0.5, true},   {0.8, false}, {0.809, false},       {0.799, true},
                        {0.818, true}, {1.0, true},  {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads ? std::to_string(*c.reads) : "no quality");
    auto m = Recorder();
    state_.video_quality = c.reads;
    ASSERT_EQ(m->SetContinuousRecording(true), 1);
    EXPECT_EQ(Called("Graph.SetVideoQuality 0.80"), c.set);
    EXPECT_EQ(CountCalls("Graph.SetVideoQuality 0.80"), c.set ? 1 : 0);
    m->SetContinuousRecording(false);
    clock_.AdvanceMs(2000);
  }
}

// The lists fill fixed slots, each name cut to its slot with its terminating zero (never in the
// middle of a character, never longer than 259 bytes), at most as many as asked for and as the
// buffer holds; opening finds exactly the name.
TEST_F(RecordingTest, CompressorListsFillTheirSlots) {
  const std::string long_name(300, 'x');
  CaptureManagerPorts ports = Ports();
  ports.list_compressors = [&long_name](bool video) {
    return video ? std::vector<std::string>{"QV Video Encoder", "Caméra", long_name}
                 : std::vector<std::string>{"PCM", "GSM 6.10"};
  };
  auto m = MakeManager(std::move(ports));
  EXPECT_EQ(m->CountVideoCompressors(), 3);
  EXPECT_EQ(m->CountAudioCompressors(), 2);

  struct Case {
    const char* what;
    int max_count;
    size_t slots_in_buffer;
    size_t slot;
    std::vector<std::string> expected;
  };
  const std::string cut_259(259, 'x');
  const Case cases[] = {
      {"dialog slots", 10, 10, 128, {"QV Video Encoder", "Caméra", std::string(127, 'x')}},
      {"wide slots", 10, 3, 512, {"QV Video Encoder", "Caméra", cut_259}},
      {"cut to the slot", 10, 3, 5, {"QV V", "Cam", "xxxx"}},
      {"a whole character", 10, 3, 6, {"QV Vi", "Cam\xc3\xa9", "xxxxx"}},
      {"max count", 2, 3, 128, {"QV Video Encoder", "Caméra"}},
      {"buffer", 10, 1, 128, {"QV Video Encoder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A buffer with one slot more than it offers, to see that nothing is written past it.
    std::vector<char> buffer((c.slots_in_buffer + 1) * c.slot, '#');
    const int written = m->ListVideoCompressors(
        c.max_count, std::span(buffer).first(c.slots_in_buffer * c.slot), c.slot);
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const char* slot = buffer.data() + i * c.slot;
      EXPECT_EQ(std::string(slot, strnlen(slot, c.slot)), c.expected[i]);
      EXPECT_LT(strnlen(slot, c.slot), c.slot) << "terminated within its slot";
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(c.expected.size() * c.slot),
                            buffer.end(), [](char ch) { return ch == '#'; }));
  }
  std::vector<char> audio(2 * 128, '#');
  ASSERT_EQ(m->ListAudioCompressors(2, audio, 128), 2);
  EXPECT_STREQ(audio.data() + 128, "GSM 6.10");

  EXPECT_EQ(m->OpenVideoCompressor("QV Video Encoder"), 1);
  EXPECT_EQ(m->OpenVideoCompressor("QV Video"), 0);
  EXPECT_EQ(m->OpenAudioCompressor("GSM 6.10"), 1);
  EXPECT_EQ(m->OpenAudioCompressor("QV Video Encoder"), 0);

  auto bare = MakeManager();
  EXPECT_EQ(bare->CountVideoCompressors(), 0);
  EXPECT_EQ(bare->ListAudioCompressors(4, audio, 128), 0);
}

// The sound of the "Instant Lumavex, WaveIn" device is recorded as it comes, whatever compressor
// is chosen; any other device's goes through the chosen one.
TEST_F(RecordingTest, OneNamedSoundDeviceIsRecordedWithoutACompressor) {
  struct Case {
    const char* device;
    bool compressed;
  };
  for (const Case c : {Case{"Instant Lumavex, WaveIn", false}, Case{"Instant Lumavex", true},
                       Case{"instant lumavex, wavein", true}}) {
    SCOPED_TRACE(c.device);
    devices_.audio = {{DeviceKind::kAudio, c.device, "pulse:wavein", {}}};
    auto m = Recorder();
    ASSERT_EQ(m->SetContinuousRecording(true), 1);
    EXPECT_EQ(Called("Graph.AddAudioCompressor GSM 6.10"), c.compressed);
    EXPECT_TRUE(Called("Graph.RenderCaptureAudio")) << "the sound is recorded either way";
    EXPECT_TRUE(m->IsCaptureRunning());
    m->SetContinuousRecording(false);
  }
}

// Starting one mode while the other runs stops and tears down the running graph first, so the
// two are never built at once; a stop the graph refuses is logged with its label and the start
// goes on.
TEST_F(RecordingTest, StartingAModeStopsAndBreaksTheOtherFirst) {
  auto m = Recorder();
  ASSERT_TRUE(m->IsGraphRunning());
  ASSERT_EQ(m->GraphStart(CCaptureManager::GRAPH_CAPTURE), 1);
  EXPECT_TRUE(m->IsCaptureRunning());
  ASSERT_GE(IndexOf("Graph.Stop"), 0);
  EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Graph.Break"));
  EXPECT_LT(IndexOf("Graph.Break"), IndexOf("Graph.AddAudioCompressor GSM 6.10"));

  Key();
  clock_.AdvanceMs(10000);
  calls_.clear();
  ASSERT_EQ(m->GraphStart(CCaptureManager::GRAPH_PREVIEW), 1);
  EXPECT_FALSE(m->IsCaptureRunning());
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Graph.Break"));
  EXPECT_LT(IndexOf("Graph.Break"), IndexOf("Graph.RenderPreview rgb24=0"));
  EXPECT_EQ(Indexed().size(), 1u) << "the recording's clip was finished";
  EXPECT_FALSE(Logged("GraphStart-GraphStop()"));

  state_.stop = GraphResult::kFail;
  m->GraphStart(CCaptureManager::GRAPH_CAPTURE);
  EXPECT_TRUE(Logged("GraphStop-GraphStopPreview()"));
  EXPECT_TRUE(Logged("GraphStart-GraphStop()"));
  EXPECT_TRUE(Called("Graph.AddVideoCompressor QV Video Encoder")) << "the start goes on";
  state_.stop = GraphResult::kOk;
}

}  // namespace
}  // namespace halv::testing_fakes
