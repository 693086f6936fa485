// The device option entries of the Options popup and what they run: the entry table, the capture
// format chooser's accept loop around a rebuilt graph, the question before a recording is paused,
// and the property pages that leave the graph alone. Against the fake graph.
#include <algorithm>
#include <deque>
#include <optional>

#include "common/string_table.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/device_options.h"
#include "station/capture/tests/capture_manager_recording_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

// Gives a visible text for an unknown id, so a missing string shows up as a failed comparison.
std::string TextOf(int string_id) {
  const auto text = FindStringText(OstravaneStringTable(), string_id);
  return text ? std::string(*text) : "<none>";
}

// The table decides which entries appear, and the position follows from what is left. Driver
// dialogs take the place of the video filter and pin entries, and the audio pin goes with them.
// Without a video source the pin and crossbar offers count for nothing. A second crossbar without
// a first is dropped, so the tuner in that row gets position 0.
TEST(OptionEntriesTest, EntriesTakeTheirPositionsInPopupOrder) {
  using S = OptionSlot;
  struct Case {
    const char* name;
    DeviceOffers offers;
    std::vector<S> slots;  // in popup order, ids from 42
  };
  DeviceOffers everything;
  everything.video_filter = everything.video_filter_pages = everything.capture_pin_pages = true;
  everything.preview_pin_pages = everything.audio_filter = everything.audio_filter_pages = true;
  everything.audio_pin_pages = true;
  DeviceOffers driver_dialogs = everything;
  driver_dialogs.format_dialog = driver_dialogs.source_dialog = driver_dialogs.display_dialog =
      true;
  DeviceOffers camera;  // what a camera with controls, formats and inputs gives here
  camera.video_filter = camera.video_filter_pages = camera.capture_pin_pages = true;
  camera.crossbar_pages = camera.second_crossbar_pages = true;
  camera.audio_filter = camera.audio_filter_pages = true;
  DeviceOffers no_audio_source = everything;
  no_audio_source.audio_filter = false;
  DeviceOffers second_without_first;
  second_without_first.video_filter = second_without_first.second_crossbar_pages = true;
  second_without_first.tuner_pages = true;
  DeviceOffers no_video_source = camera;
  no_video_source.video_filter = false;

  const Case cases[] = {
      {"driver dialogs hide the filter entries",
       driver_dialogs,
       {S::kVideoFormat, S::kVideoSource, S::kVideoDisplay, S::kAudioCaptureFilter}},
      {"every page with an audio source",
       everything,
       {S::kAudioCaptureFilter, S::kVideoCaptureFilter, S::kVideoCapturePin, S::kVideoPreviewPin,
        S::kAudioCapturePin}},
      {"camera with inputs",
       camera,
       {S::kAudioCaptureFilter, S::kVideoCaptureFilter, S::kVideoCapturePin, S::kVideoCrossbar,
        S::kSecondCrossbar}},
      {"audio pin needs an audio source",
       no_audio_source,
       {S::kVideoCaptureFilter, S::kVideoCapturePin, S::kVideoPreviewPin}},
      {"second crossbar only behind a first", second_without_first, {S::kTvTuner}},
      {"no video source: only the audio filter", no_video_source, {S::kAudioCaptureFilter}},
      {"nothing offered", DeviceOffers{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = BuildOptionEntries(c.offers);
    ASSERT_EQ(entries.size(), c.slots.size());
    // Positions have no gaps and the id is 42 plus the position: the third entry has position 2
    // and id 44. Looking an entry up by position must give back the same entry, and one position
    // past the end must give none.
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].slot, c.slots[i]) << i;
      EXPECT_EQ(entries[i].position, static_cast<int>(i));
      EXPECT_EQ(entries[i].command_id, 42 + static_cast<int>(i));
      EXPECT_EQ(OptionAt(entries, static_cast<int>(i)), entries[i]);
    }
    EXPECT_FALSE(OptionAt(entries, static_cast<int>(entries.size())).has_value());
  }
}

TEST(OptionEntriesTest, TextsComeFromTheStationsStringTable) {
  const std::pair<OptionSlot, const char*> texts[] = {
      {OptionSlot::kAudioCaptureFilter, "Audio Capture Filter..."},
      {OptionSlot::kVideoCaptureFilter, "Video Capture Filter..."},
      {OptionSlot::kVideoCapturePin, "Video Capture Pin..."},
      {OptionSlot::kVideoCrossbar, "Video Crossbar..."},
      {OptionSlot::kSecondCrossbar, "Second Crossbar..."},
      {OptionSlot::kVideoFormat, "Video Format..."},
  };
  for (const auto& [slot, text] : texts) EXPECT_EQ(TextOf(OptionStringId(slot)), text);
}

// The order of the two tests shows in the NV12 format of 160x120, which fails both and must give
// the width message 61340. Widths 320, 640 and 720 pass, 160 and 1280 do not. This is stricter
// than the automatic choice at the start, which takes YUY2 at 1280x720 when nothing else is
// offered.
TEST(OptionEntriesTest, ChosenFormatsAreCheckedForWidthThenColourSpace) {
  const std::pair<CaptureCaps, int> cases[] = {
      {Raw("I420", 160, 120), 61340},  {Raw("NV12", 160, 120), 61340},
      {Raw("I420", 1280, 720), 61340}, {Raw("NV12", 640, 480), 61345},
      {Raw("BGRx", 640, 480), 61345},  {Raw("I420", 320, 240), 0},
      {Raw("YUY2", 720, 576), 0},      {Jpeg(640, 480), 0},
  };
  for (const auto& [caps, message] : cases) {
    EXPECT_EQ(FormatRefusal(caps), message) << caps.format << " " << caps.width;
  }
}

// The option windows, scripted: the formats the chooser picks in turn (none: Cancel), and what
// the property page changes.
class ScriptedOptionsUi : public IDeviceOptionsUi {
 public:
  // Writes into the same log as the fake graph and the message boxes, so a test can check the
  // order between windows and graph calls. The log is held by reference and has to outlive this
  // object.
  explicit ScriptedOptionsUi(CallLog& log) : log_(log) {}
  // Logs how many properties the page was given, then applies the scripted changes through Set(),
  // the way a user moving a control would.
  void ShowPropertyPage(std::string_view caption, IDeviceProperties& properties) override {
    log_.push_back("Ui.PropertyPage " + std::string(caption) + " " +
                   std::to_string(properties.Describe().size()));
    for (const PropertyChange& c : page_changes) properties.Set(c.name, c.value);
  }
  std::optional<CaptureCaps> ChooseFormat(std::string_view caption,
                                          std::span<const CaptureCaps> formats,
                                          const std::optional<CaptureCaps>& current) override {
    log_.push_back("Ui.ChooseFormat " + std::string(caption) + " " +
                   std::to_string(formats.size()) + " from " +
                   (current ? std::to_string(current->width) : std::string("none")));
    // An empty script and a scripted nullopt both mean Cancel, so a loop that shows the chooser
    // again cannot run forever here.
    if (picks.empty()) return std::nullopt;
    const auto pick = picks.front();
    picks.pop_front();
    return pick;
  }
  // Unlike the format picks, the answer is not used up: it stays the same until the test sets
  // another.
  std::optional<size_t> ChooseInput(std::string_view caption, std::span<const std::string> inputs,
                                    size_t current) override {
    log_.push_back("Ui.ChooseInput " + std::string(caption) + " " + std::to_string(inputs.size()) +
                   " from " + std::to_string(current));
    return input_pick;
  }
  void ShowErrorBox(std::string_view text) override {
    log_.push_back("Ui.ErrorBox " + std::string(text));
  }
  void RepaintOwner() override { log_.push_back("Ui.Repaint"); }

  std::deque<std::optional<CaptureCaps>> picks;
  std::vector<PropertyChange> page_changes;
  std::optional<size_t> input_pick;

 private:
  CallLog& log_;
};

DeviceProperty Brightness() {
  DeviceProperty p;
  p.name = "brightness";
  p.label = "Brightness";
  p.minimum = 0;
  p.maximum = 255;
  // The type is spelled out because a property value keeps its type: the audio pin page takes a
  // rate as int64_t and refuses the same number as a double.
  p.value = int64_t{128};
  return p;
}
DeviceProperty Volume() {
  DeviceProperty p;
  p.name = "volume";
  p.label = "Volume";
  p.kind = DeviceProperty::Kind::kDouble;
  p.maximum = 10;
  p.step = 0.1;
  p.value = 1.0;
  return p;
}

class DeviceOptionsTest : public RecordingTest {
 protected:
  // The four formats include one of a refused width and one of a refused colour space, so the
  // chooser's refusals can be provoked; they are also the 4 in the logged chooser calls. One
  // property for each source is enough to make its filter entry appear.
  DeviceOptionsTest() : ui_(calls_) {
    devices_.video = {Camera("v4l2:cam1", {Raw("I420", 320, 240), Raw("I420", 160, 120),
                                           Raw("I420", 640, 480), Raw("NV12", 640, 480)})};
    state_.video_properties = {Brightness()};
    state_.audio_properties = {Volume()};
  }
  // Starts a manager with the option windows and the storage attached, then clears the log and the
  // posted messages. What a test finds there afterwards comes from its own command and not from
  // the start.
  std::unique_ptr<CCaptureManager> Options() {
    CaptureManagerPorts ports = Ports();
    ports.storage = &storage_;
    ports.options_ui = &ui_;
    auto m = MakeManager(std::move(ports));
    EXPECT_EQ(m->LoadSettings(), 1);
    calls_.clear();
    window_.posted.clear();
    return m;
  }
  // A position depends on which entries are offered, so tests look it up by slot. A missing entry
  // is recorded as a failure and gives -1, which is no valid position.
  int PositionOf(const CCaptureManager& m, OptionSlot slot) const {
    for (const OptionEntry& e : m.OptionEntries()) {
      if (e.slot == slot) return e.position;
    }
    ADD_FAILURE() << "no entry for slot " << static_cast<int>(slot);
    return -1;
  }

  ScriptedOptionsUi ui_;
};

TEST_F(DeviceOptionsTest, EntriesFollowTheDevicesOfTheGraph) {
  auto m = Options();
  EXPECT_EQ(m->OptionMenuItems(), (std::vector<DeviceMenuItem>{
                                      {42, "Audio Capture Filter...", false, true},
                                      {43, "Video Capture Filter...", false, true},
                                      {44, "Video Capture Pin...", false, true},
                                  }));
  // Another audio device without settings: its entry goes, and the others move up.
  devices_.audio.push_back(Microphone("pulse:plain"));
  // The new microphone is the third in the list, index 2. Without this call the manager would
  // still use the old list of two, and the choice below would be an index past its end.
  m->MarkDeviceMenusStale();
  state_.audio_properties.clear();
  m->ChooseAudioDevice(2);
  // The ids close up when an entry goes: the video filter moves from 43 to 42 and the capture pin
  // from 44 to 43. A command id therefore has a meaning only together with the current table.
  EXPECT_EQ(m->OptionMenuItems(), (std::vector<DeviceMenuItem>{
                                      {42, "Video Capture Filter...", false, true},
                                      {43, "Video Capture Pin...", false, true},
                                  }));
  // Without the option windows nothing is offered that could not be shown.
  CaptureManagerPorts bare = Ports();
  auto without_ui = MakeManager(std::move(bare));
  ASSERT_EQ(without_ui->LoadSettings(), 1);
  EXPECT_TRUE(without_ui->OptionMenuItems().empty());
  EXPECT_FALSE(without_ui->OnOptionsCommand(0));
}

TEST_F(DeviceOptionsTest, ARefusedWidthShowsItsMessageAndTheChooserAgain) {
  auto m = Options();
  // Starts the feed so that its stop and restart around the format change can be seen; the log is
  // cleared afterwards to leave out this call.
  link_.StartFeed();
  calls_.clear();
  ui_.picks = {Raw("I420", 160, 120), Raw("I420", 640, 480)};

  EXPECT_TRUE(m->OnOptionsCommand(PositionOf(*m, OptionSlot::kVideoCapturePin)));
  // The graph is stopped and broken once, before the first chooser, and stays down while the
  // refused width 160 is answered. The second chooser still starts from 320, since a refused pick
  // does not become the current format. The sources stay in the graph: only the format, the
  // preview and what follows are done again.
  EXPECT_EQ(calls_,
            (CallLog{"Link.StopFeed", "Graph.Stop", "Ui.Repaint", "Graph.Break", "Video.Clear",
                     "Ui.ChooseFormat Video Capture Pin... 4 from 320", "MessageBoxId 61340",
                     "Ui.ChooseFormat Video Capture Pin... 4 from 320",
                     "Graph.SetFormat I420 640x480", "Graph.RenderPreview rgb24=0",
                     "Link.SetVideoFormat 640x480", "Graph.Run", "Link.StartFeed"}));
  EXPECT_EQ(m->VideoSize(), (FrameSize{640, 480}));
  EXPECT_TRUE(m->IsGraphRunning());
  EXPECT_EQ(PostedOf(ids::WM_CONFIGURE_SERVER).size(), 1u);
}

TEST_F(DeviceOptionsTest, CancelInTheChooserRestartsTheGraphInItsFormat) {
  auto m = Options();
  // The first pick is refused for its colour space and the second is Cancel. The preview was
  // already broken down by then, so Cancel has to build it again in the old format; it cannot
  // simply return.
  ui_.picks = {Raw("NV12", 640, 480), std::nullopt};
  EXPECT_FALSE(m->OnOptionsCommand(PositionOf(*m, OptionSlot::kVideoCapturePin)));
  EXPECT_TRUE(Called("MessageBoxId 61345"));
  EXPECT_FALSE(Called("Graph.SetFormat NV12 640x480"));
  EXPECT_EQ(m->VideoSize(), (FrameSize{320, 240}));
  EXPECT_TRUE(m->IsGraphRunning());
  // The link is given the old size again because the preview was rendered anew, even though the
  // format did not change.
  EXPECT_TRUE(Called("Link.SetVideoFormat 320x240"));
}

TEST_F(DeviceOptionsTest, ARecordingIsPausedOnlyWhenTheUserAgrees) {
  struct Case {
    int answer;
    bool changed;
  };
  // Cancel comes first and must leave no trace; OK then runs the same command to its end. Each
  // answer gets its own manager and recording.
  for (const Case c : {Case{ids::kAnswerCancel, false}, Case{ids::kAnswerOk, true}}) {
    SCOPED_TRACE(c.answer);
    auto m = Options();
    ASSERT_EQ(m->SetContinuousRecording(true), 1);
    Deliver(*m);
    ASSERT_TRUE(m->IsCaptureRunning());
    window_.message_box_answer = c.answer;
    ui_.picks = {Raw("I420", 640, 480)};
    calls_.clear();
    window_.posted.clear();

    EXPECT_EQ(m->OnOptionsCommand(PositionOf(*m, OptionSlot::kVideoCapturePin)), c.changed);
    // The question has to come before the graph is touched, or Cancel could no longer leave the
    // recording undisturbed.
    EXPECT_EQ(calls_.front(), "MessageBox 61215");
    EXPECT_TRUE(m->IsCaptureRunning()) << "the recording goes on in the mode that ran";
    if (!c.changed) {
      EXPECT_EQ(calls_, CallLog{"MessageBox 61215"}) << "Cancel changes nothing";
      EXPECT_TRUE(window_.posted.empty());
      EXPECT_EQ(m->VideoSize(), (FrameSize{320, 240}));
    } else {
      // The new format is set while the graph is stopped, before the capture branch is rendered,
      // and the graph returns to recording rather than to preview.
      EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Graph.SetFormat I420 640x480"));
      EXPECT_LT(IndexOf("Graph.SetFormat I420 640x480"), IndexOf("Graph.RenderCaptureVideo"));
      EXPECT_EQ(PostedOf(ids::WM_CONFIGURE_SERVER).size(), 1u);
    }
    // Ends the recording before the manager goes, and puts the answer back to OK for the start of
    // the next pass.
    m->SetContinuousRecording(false);
    window_.message_box_answer = ids::kAnswerOk;
  }
}

TEST_F(DeviceOptionsTest, PropertyPagesSetTheRunningSourcesWithoutTouchingTheGraph) {
  auto m = Options();
  struct Case {
    OptionSlot slot;
    const char* shown;
    PropertyChange change;
  };
  const Case cases[] = {
      {OptionSlot::kVideoCaptureFilter,
       "Ui.PropertyPage Video Capture Filter... 1",
       {"brightness", int64_t{200}}},
      {OptionSlot::kAudioCaptureFilter,
       "Ui.PropertyPage Audio Capture Filter... 1",
       {"volume", 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ui_.page_changes = {c.change};
    calls_.clear();
    // False although a value was set. In these tests the command returns true only after a new
    // capture format was taken; a property change is not reported that way.
    EXPECT_FALSE(m->OnOptionsCommand(PositionOf(*m, c.slot)));
    EXPECT_EQ(calls_, (CallLog{c.shown, "Graph.SetProperty " + c.change.name}));
    EXPECT_TRUE(m->IsGraphRunning());
  }
  EXPECT_EQ(state_.video_properties[0].value, PropertyValue(int64_t{200}));
  EXPECT_EQ(state_.audio_properties[0].value, PropertyValue(0.5));
}

// The choice of input stops and runs the graph but does not break it down, in contrast to a change
// of format. Cancel and picking the current input leave it running.
TEST_F(DeviceOptionsTest, AnotherInputIsTakenWithTheGraphStopped) {
  // One input is no choice: no entry.
  state_.video_inputs = {"Camera 1"};
  auto single = Options();
  for (const OptionEntry& e : single->OptionEntries())
    EXPECT_NE(e.slot, OptionSlot::kVideoCrossbar);
  single.reset();

  state_.video_inputs = {"Tuner", "Composite", "S-Video"};
  auto m = Options();
  EXPECT_EQ(m->OptionMenuItems().back(), (DeviceMenuItem{45, "Video Crossbar...", false, true}));
  struct Case {
    std::optional<size_t> pick;
    CallLog calls;
  };
  // The order of the rows matters: the last one really switches to input 2, so the two that expect
  // "from 0" have to come before it.
  const Case cases[] = {
      {std::nullopt, {"Ui.ChooseInput Video Crossbar... 3 from 0"}},
      {0, {"Ui.ChooseInput Video Crossbar... 3 from 0"}},  // the input in use
      {2,
       {"Ui.ChooseInput Video Crossbar... 3 from 0", "Graph.Stop", "Ui.Repaint",
        "Graph.SelectVideoInput 2", "Graph.Run"}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    ui_.input_pick = c.pick;
    EXPECT_FALSE(m->OnOptionsCommand(PositionOf(*m, OptionSlot::kVideoCrossbar)));
    EXPECT_EQ(calls_, c.calls);
  }
  EXPECT_EQ(state_.video_input, 2u);
  EXPECT_TRUE(m->IsGraphRunning());
}

// A capture card with a TV tuner offers the tuner's pages after the capture pin, TV audio after
// the audio capture pin's place; each page sets the running card and leaves the graph alone.
TEST_F(DeviceOptionsTest, ATunerOffersItsPagesWhichSetTheRunningCard) {
  DeviceProperty frequency = Brightness();
  frequency.name = "tuner:frequency";
  DeviceProperty mode = Brightness();
  mode.name = "tvaudio:mode";
  state_.tuner_properties = {frequency};
  state_.tv_audio_properties = {mode};
  auto m = Options();
  EXPECT_EQ(m->OptionMenuItems(), (std::vector<DeviceMenuItem>{
                                      {42, "Audio Capture Filter...", false, true},
                                      {43, "Video Capture Filter...", false, true},
                                      {44, "Video Capture Pin...", false, true},
                                      {45, "TV Tuner...", false, true},
                                      {46, "TV Audio...", false, true},
                                  }));
  ui_.page_changes = {{"tuner:frequency", int64_t{200}}};
  // Commands are given by position, not by id: 45 - 42 = 3 is the tuner, and 4 is TV audio.
  EXPECT_FALSE(m->OnOptionsCommand(3));
  EXPECT_EQ(calls_,
            (CallLog{"Ui.PropertyPage TV Tuner... 1", "Graph.SetProperty tuner:frequency"}));
  ui_.page_changes = {{"tvaudio:mode", int64_t{1}}};
  calls_.clear();
  EXPECT_FALSE(m->OnOptionsCommand(4));
  EXPECT_EQ(calls_, (CallLog{"Ui.PropertyPage TV Audio... 1", "Graph.SetProperty tvaudio:mode"}));
  EXPECT_TRUE(m->IsGraphRunning());

  // TV audio needs the sound source too; the tuner page does not.
  devices_.audio.clear();
  m->MarkDeviceMenusStale();
  // The offers belong to the graph that was built, so emptying the device list is not enough: a
  // new graph without the microphone is needed. The audio filter and TV audio then disappear, and
  // the tuner moves from 45 to 44.
  m->ReselectDevices();
  EXPECT_EQ(m->OptionMenuItems(), (std::vector<DeviceMenuItem>{
                                      {42, "Video Capture Filter...", false, true},
                                      {43, "Video Capture Pin...", false, true},
                                      {44, "TV Tuner...", false, true},
                                  }));
}

// Stopping a graph has the main window drawn anew, for the preview and for a recording.
TEST_F(DeviceOptionsTest, AStoppedGraphRepaintsTheMainWindow) {
  auto m = Options();
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Deliver(*m);
  EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Ui.Repaint")) << "the preview stopped";
  // Removes the calls of the preview's stop; otherwise the first match would be found there and
  // say nothing about the recording.
  calls_.clear();
  m->SetContinuousRecording(false);
  // A missing stop would have a negative index and pass the comparison that follows.
  ASSERT_GE(IndexOf("Graph.Stop"), 0);
  EXPECT_LT(IndexOf("Graph.Stop"), IndexOf("Ui.Repaint")) << "the recording stopped";
}

// Live sound that cannot be rendered shows the error box with the graph's reason, logs it, and
// shows 61318; the preview runs on.
TEST_F(DeviceOptionsTest, ALiveSoundFailureShowsTheErrorBoxThenItsMessage) {
  ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", "fPlayLiveSound", "1", ini_));
  state_.render_live_sound = GraphResult::kFail;
  // Used twice, once with a reason waiting in the graph's events and once without. In both cases
  // the start has to succeed, because failed live sound must not take the preview down.
  const auto start = [this] {
    CaptureManagerPorts ports = Ports();
    ports.options_ui = &ui_;
    auto m = MakeManager(std::move(ports));
    EXPECT_EQ(m->LoadSettings(), 1);
    EXPECT_TRUE(m->IsGraphRunning()) << "the preview runs without its sound";
    return m;
  };
  GraphEvent error;
  error.element = "DirectSound Renderer";
  error.text = "Could not open audio device";
  // Queued before the start, so the reason is already waiting when the rendering fails. The box
  // joins element and text with a colon.
  state_.events.push_back(error);
  auto m = start();
  const int box = IndexOf("Ui.ErrorBox DirectSound Renderer: Could not open audio device");
  ASSERT_GE(box, 0) << "the reason the graph gave";
  EXPECT_LT(box, IndexOf("MessageBoxId 61318"));
  EXPECT_TRUE(Logged("Cannot render audio preview!"));

  // Without a reason from the graph the box still comes, with the system's text.
  calls_.clear();
  auto again = start();
  const auto boxed = std::find_if(calls_.begin(), calls_.end(), [](const std::string& c) {
    // The prefix with its space is 12 characters long, so a longer entry means the box had some
    // text. The wording is left open because it comes from the system.
    return c.rfind("Ui.ErrorBox ", 0) == 0 && c.size() > 12;
  });
  ASSERT_NE(boxed, calls_.end());
  EXPECT_LT(boxed - calls_.begin(), IndexOf("MessageBoxId 61318"));
}

// The audio capture pin's page: rate and channels, each fixed or the device's own; only the
// values it lists are taken, and the caps ask for exactly what is fixed.
TEST(AudioPinFormatTest, PageSettingsChangeTheFormatTheSourceIsAskedFor) {
  const auto page = AudioPinSettings({22050, 0});
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].name, kAudioRateKey);
  EXPECT_EQ(page[0].value, PropertyValue(int64_t{22050}));
  EXPECT_EQ(page[0].choices.front(), (PropertyChoice{0, "As the device gives it"}));
  EXPECT_EQ(page[1].choices, (std::vector<PropertyChoice>{
                                 {0, "As the device gives it"}, {1, "Mono"}, {2, "Stereo"}}));

  struct Case {
    std::string_view key;
    PropertyValue value;
    std::optional<AudioPinFormat> result;
  };
  const Case cases[] = {
      {kAudioRateKey, int64_t{48000}, AudioPinFormat{48000, 1}},
      {kAudioRateKey, int64_t{0}, AudioPinFormat{0, 1}},
      {kAudioRateKey, int64_t{12345}, std::nullopt},
      {kAudioRateKey, 48000.0, std::nullopt},
      {kAudioChannelsKey, int64_t{2}, AudioPinFormat{8000, 2}},
      {kAudioChannelsKey, int64_t{3}, std::nullopt},
      {kAudioChannelsKey, int64_t{-1}, std::nullopt},
      {"audio:volume", int64_t{1}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithAudioPinSetting({8000, 1}, c.key, c.value), c.result) << c.key;
  }
  EXPECT_EQ(AudioPinCapsText({}), "audio/x-raw");
  EXPECT_EQ(AudioPinCapsText({44100, 2}), "audio/x-raw, rate=(int)44100, channels=(int)2");
  EXPECT_EQ(AudioPinCapsText({0, 1}), "audio/x-raw, channels=(int)1");

  // The page keeps a setting only when the source took it.
  bool take = false;
  // The flag is captured by reference, so the same page can be refused first and accepted
  // afterwards. After the refusal the page must still show the old format, or it would claim a
  // rate the source does not deliver.
  AudioPinPage pin({}, [&take](const AudioPinFormat&) { return take; });
  EXPECT_FALSE(pin.Set(kAudioRateKey, int64_t{16000}));
  EXPECT_EQ(pin.Current(), AudioPinFormat{});
  take = true;
  EXPECT_TRUE(pin.Set(kAudioRateKey, int64_t{16000}));
  EXPECT_EQ(pin.Current(), (AudioPinFormat{16000, 0}));
}

// The audio capture pin's page is shown with the graph stopped (a recording only when the user
// agrees), and the graph starts again in the mode that ran with the new format.
TEST_F(DeviceOptionsTest, TheAudioPinPageStopsTheGraphAroundIt) {
  state_.audio_pin_page = true;
  auto m = Options();
  EXPECT_EQ(m->OptionMenuItems().back(), (DeviceMenuItem{45, "Audio Capture Pin...", false, true}));
  ui_.page_changes = {{std::string(kAudioRateKey), int64_t{16000}}};
  EXPECT_FALSE(m->OnOptionsCommand(3));
  // No break is expected here: the format is put to the source in the stopped but complete graph.
  // The page shows 2 settings, and only the changed rate appears in the caps because the channels
  // are still 0.
  EXPECT_EQ(calls_, (CallLog{"Graph.Stop", "Ui.Repaint", "Ui.PropertyPage Audio Capture Pin... 2",
                             "Graph.AudioPinFormat audio/x-raw, rate=(int)16000", "Graph.Run"}));
  EXPECT_EQ(state_.audio_pin, (AudioPinFormat{16000, 0}));
  EXPECT_EQ(PostedOf(ids::WM_CONFIGURE_SERVER).size(), 1u);

  // While recording: refused, nothing changes; agreed, the recording goes on.
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Deliver(*m);
  window_.message_box_answer = ids::kAnswerCancel;
  calls_.clear();
  EXPECT_FALSE(m->OnOptionsCommand(3));
  EXPECT_EQ(calls_, (CallLog{"MessageBox 61215"}));
  window_.message_box_answer = ids::kAnswerOk;
  ui_.page_changes = {{std::string(kAudioChannelsKey), int64_t{1}}};
  EXPECT_FALSE(m->OnOptionsCommand(3));
  // Only the channels were changed this time; the 16000 chosen before the recording has to be
  // kept, so the page must start from the current format.
  EXPECT_EQ(state_.audio_pin, (AudioPinFormat{16000, 1}));
  EXPECT_TRUE(m->IsCaptureRunning());
}

// The format chosen on the audio capture pin's page belongs to the audio device: every graph
// rebuilt around it (another camera input, a preview/capture switch, a device reselection) asks
// the new source for it again, and it is saved with [KXCAP] and asked for at the next start.
TEST_F(DeviceOptionsTest, TheAudioPinFormatHoldsAcrossRebuildsAndStarts) {
  state_.audio_pin_page = true;
  auto m = Options();
  ui_.page_changes = {{std::string(kAudioRateKey), int64_t{16000}},
                      {std::string(kAudioChannelsKey), int64_t{1}}};
  const AudioPinFormat chosen{16000, 1};
  EXPECT_FALSE(m->OnOptionsCommand(PositionOf(*m, OptionSlot::kAudioCapturePin)));
  EXPECT_EQ(state_.audio_pin, chosen);
  EXPECT_EQ(m->HeldAudioPinFormat(), chosen);

  // Remembered so that the test can prove a new graph was made. Without one, the check after it
  // would only see the value left over from the page.
  const int builders = state_.builders_made;
  m->ReselectDevices();
  ASSERT_GT(state_.builders_made, builders) << "a new graph";
  EXPECT_EQ(state_.audio_pin, chosen);
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Deliver(*m);
  EXPECT_EQ(state_.audio_pin, chosen);
  ASSERT_EQ(m->SetContinuousRecording(false), 1);
  Deliver(*m);
  EXPECT_EQ(state_.audio_pin, chosen);

  m->SaveSettings();
  EXPECT_EQ(Ini("AudioDevice2"), "pulse:mic1");
  EXPECT_EQ(Ini("nAudioPinRate"), "16000");
  EXPECT_EQ(Ini("nAudioPinChannels"), "1");
  // The first manager is gone before the next one starts, so the format can reach the new one only
  // through the file.
  m.reset();

  // Options() is not used here because it clears the log after the start, and the check at the end
  // needs the calls made during it.
  CaptureManagerPorts ports = Ports();
  ports.storage = &storage_;
  ports.options_ui = &ui_;
  auto next = MakeManager(std::move(ports));
  calls_.clear();
  ASSERT_EQ(next->LoadSettings(), 1);
  EXPECT_EQ(state_.audio_pin, chosen) << "asked for at the next start";
  EXPECT_EQ(next->HeldAudioPinFormat(), chosen);
  // Asked before the graph first runs, not after.
  const int format_at = IndexOf("Graph.AudioPinFormat audio/x-raw, rate=(int)16000");
  EXPECT_GE(format_at, 0);
  EXPECT_LT(format_at, IndexOf("Graph.Run"));
}

// Another audio device starts with its own format, and so does a device that no longer offers
// the held one (the graph then runs on the device's own instead of failing for want of sound).
TEST_F(DeviceOptionsTest, TheAudioPinFormatIsDroppedForAnotherDeviceOrOneTheDeviceLacks) {
  state_.audio_pin_page = true;
  // Writes what an earlier session would have left, always with 2 channels. It has to run before
  // the manager is made to load, since the stored device and its format are read together at the
  // start.
  const auto store = [this](const char* device, const char* rate) {
    ini::WritePrivateProfileString("KXCAP", "AudioDevice2", device, ini_);
    ini::WritePrivateProfileString("KXCAP", "nAudioPinRate", rate, ini_);
    ini::WritePrivateProfileString("KXCAP", "nAudioPinChannels", "2", ini_);
  };

  // The stored device is the chosen one: its format comes back; chosen away and back: gone.
  store("pulse:mic1", "16000");
  auto m = Options();
  EXPECT_EQ(state_.audio_pin, (AudioPinFormat{16000, 2}));
  m->ChooseAudioDevice(1);
  EXPECT_EQ(m->AudioDevice()->id, "test:tone");
  EXPECT_EQ(state_.audio_pin, AudioPinFormat{});
  EXPECT_EQ(m->HeldAudioPinFormat(), AudioPinFormat{});
  // Going back to the stored device does not bring its format back: it was dropped when the other
  // device was chosen, and the 0 saved below replaces the stored 16000.
  m->ChooseAudioDevice(0);
  EXPECT_EQ(state_.audio_pin, AudioPinFormat{});
  m->SaveSettings();
  EXPECT_EQ(Ini("nAudioPinRate"), "0");
  // Destroyed before the next start, so that two managers do not work on the same fake graph and
  // ini file at once.
  m.reset();

  // The stored device is gone: the first one is taken with its own format.
  store("pulse:unplugged", "16000");
  m = Options();
  EXPECT_EQ(m->AudioDevice()->id, "pulse:mic1");
  EXPECT_EQ(state_.audio_pin, AudioPinFormat{});
  m.reset();

  // The device gives 8000 Hz only now.
  store("pulse:mic1", "16000");
  // Accepts the device's own rate and 8000 and refuses 16000. The graph can therefore still run
  // with sound after the held format is given up, which is the fallback tested here.
  state_.audio_pin_offered = [](const AudioPinFormat& f) { return f.rate == 0 || f.rate == 8000; };
  m = Options();
  EXPECT_EQ(state_.audio_pin, AudioPinFormat{});
  EXPECT_EQ(m->HeldAudioPinFormat(), AudioPinFormat{});
  EXPECT_TRUE(
      Logged("The audio device no longer offers audio/x-raw, rate=(int)16000, channels=(int)2"));
  EXPECT_TRUE(m->IsGraphRunning());
  // The dropped format is saved as zeros, so the next start does not ask for it again. The
  // channels go too, although only the rate was refused, because the format is held and dropped as
  // a whole.
  m->SaveSettings();
  EXPECT_EQ(Ini("nAudioPinRate"), "0");
  EXPECT_EQ(Ini("nAudioPinChannels"), "0");
}

}  // namespace
}  // namespace halv::testing_fakes
