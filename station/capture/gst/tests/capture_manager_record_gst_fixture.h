// The capture manager recording on the real pieces: the built-in Test Pattern and Test Tone
// devices, the GStreamer capture graph with the "QV Video Encoder" and "GSM 6.10" registered in
// process, the clip writer, and a record storage in a temporary folder. The test plays the main
// frame: it steps the capture side's loop as the real loop does (the motion timer every 200 ms and
// the graph's reports), delivers the motion messages back as the main frame does, and switches the
// record file where the main frame's record-switch timer would.
//
// Every finished clip is then checked as a user meets it: by its name, its trailer, the record
// index saved on disk, ffmpeg and a GStreamer decoding pipeline with the suite's own decoder.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/quenmire/qv_video_encoder.h"
#include "codec/quodrel/qv_video_decoder.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/log_file.h"
#include "common/record_db.h"
#include "common/record_storage.h"
#include "media/compressor_catalog.h"
#include "media/gsm610/gsm610_encoder.h"
#include "media/gst_ptr.h"
#include "platform/ini_file.h"
#include "station/capture/capture_manager.h"
#include "station/capture/gst/gst_device_source.h"
#include "testing/fake_ports.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::testing_fakes {

// The real clocks: clip names and trailers carry wall-clock seconds, the event logic steady time.
class RealClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::now();
  }
  std::tm LocalTime() const override {
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
  }
};

// Counts the pictures the live view shows.
class CountingVideo : public IVideoWindow {
 public:
  void ShowFrame(int, int, int, std::span<const uint8_t>) override { ++frames_; }
  void ClearFrame() override {}
  void SetFullScreen(bool) override {}
  bool IsFullScreen() const override { return false; }
  int Frames() const { return frames_; }

 private:
  std::atomic<int> frames_{0};
};

// A finished clip on disk with its trailer.
struct RecordedClip {
  std::filesystem::path path;
  ClipTrailer trailer;
};

// What a GStreamer decoding pipeline made of a clip.
struct GstDecoded {
  bool ended = false;  // reached the end of the clip
  std::string error;   // the first error on the bus
  int pictures = 0;    // decoded pictures
  bool sound = false;  // the demuxer found a sound stream (it may have no decoder here)
  std::vector<std::string> video_decoders;  // long-names of the video decoders it picked
};

class RecordGstTest : public halv::testing::IsolatedEnvTest {
 protected:
  static constexpr int kPicturesPerSecond = 30;  // the Test Pattern's rate

  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(halv_quenmire_register_static());
    ASSERT_TRUE(halv_gsm610_register_static());
    ASSERT_TRUE(halv_quodrel_register_static());
  }

  RecordGstTest() : fake_clock_(0), window_(calls_, fake_clock_) {
    ini_ = root_ / "halvorantis.ini";
    records_ = root_ / "records";
    CLogFile::Open(root_ / "Ostravane.Log");
    CLogFile::Enable(true);
    EXPECT_EQ(storage_.SetFolder(records_.string()), 1);
    // The built-in devices, whatever else the machine has.
    SetCaptureKey("VideoDevice2", kTestPatternId);
    SetCaptureKey("AudioDevice2", kTestToneId);
  }
  ~RecordGstTest() override {
    manager_.reset();
    CLogFile::Close();
  }

  void SetCaptureKey(std::string_view key, std::string_view value) {
    ASSERT_TRUE(ini::WritePrivateProfileString("KXCAP", key, value, ini_));
  }

  // A capture manager on the stored settings, its preview running.
  void Start() {
    CaptureManagerPorts ports;
    auto loop = std::make_unique<FakeTaskLoop>(calls_, fake_clock_);
    loop_ = loop.get();
    ports.loop = std::move(loop);
    ports.window = &window_;
    ports.devices = &devices_;
    ports.make_builder = [this](CCaptureGraphBuilderEx::Callbacks cb) {
      auto builder = CCaptureGraphBuilderEx::Create(
          [this](const CaptureDevice& d) { return MakeSource(d); }, std::move(cb));
      builder_ = builder.get();
      return builder;
    };
    ports.grabber = &grabber_;
    ports.video = &video_;
    ports.clock = &clock_;
    ports.storage = &storage_;
    ports.list_compressors = [](bool video) {
      return gst::ListCompressors(video ? gst::CompressorKind::kVideo
                                        : gst::CompressorKind::kAudio);
    };
    manager_ = std::make_unique<CCaptureManager>(std::move(ports));
    manager_->SetVideoSize({320, 240});
    manager_->SetSettingsPath(ini_);
    manager_->InitMotionDetector(ini_);
    ASSERT_EQ(manager_->LoadSettings(), 1);
    ASSERT_TRUE(manager_->IsGraphRunning());
    ASSERT_EQ(manager_->VideoDevice()->id, kTestPatternId);
    ASSERT_TRUE(manager_->AudioDevice().has_value());
    ASSERT_EQ(manager_->AudioDevice()->id, kTestToneId);
  }

  // The devices' elements; the Test Pattern made with the ball as SetMotion last asked.
  GstElement* MakeSource(const CaptureDevice& device) {
    GstElement* element = devices_.CreateElement(device);
    if (element != nullptr && device.id == kTestPatternId && !motion_) {
      g_object_set(element, "motion", FALSE, nullptr);
    }
    return element;
  }

  // An element of the running capture graph by name.
  gst::ElementPtr Find(const char* name) {
    GstElement* graph = builder_ != nullptr ? builder_->GetFiltergraph() : nullptr;
    if (graph == nullptr) return nullptr;
    return gst::ElementPtr(gst_bin_get_by_name(GST_BIN(graph), name));
  }

  // The ball moves (true) or stands still, now and in every Test Pattern made later.
  void SetMotion(bool on) {
    motion_ = on;
    if (gst::ElementPtr pattern = Find("Test Pattern")) {
      g_object_set(pattern.get(), "motion", on ? TRUE : FALSE, nullptr);
    }
  }

  // One step of the real loop's work: the motion timer's tick and the graph's reports, then the
  // main frame's role for what the capture side posted to it.
  void Step() {
    loop_->FireTimer(ostravane::ID_TIMER_MOTION);
    loop_->RunPosted();
    for (Posted& p : window_.TakePosted()) {
      switch (p.msg) {
        case ostravane::WM_MOTION_START:
          manager_->MarkEventInClip();
          break;
        case ostravane::WM_MOTION_ALARM:
          alarm_seconds_.push_back(std::time(nullptr));
          manager_->OnMotionAlarm();
          break;
        case ostravane::WM_MOTION_ALARM_END:
          manager_->OnMotionAlarmEnd();
          break;
        default:
          break;
      }
      delivered_.push_back(p.msg);
    }
  }
  // Steps every 200 ms until `done` holds; the wall-clock limit only bounds the test.
  template <typename Pred>
  bool StepUntil(Pred done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Step();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
  }
  void StepFor(std::chrono::milliseconds span) {
    StepUntil([] { return false; }, span);
  }
  bool Delivered(uint32_t msg) const {
    return std::find(delivered_.begin(), delivered_.end(), msg) != delivered_.end();
  }

  // The .avi files anywhere under the storage folder, by path.
  std::vector<std::filesystem::path> ClipFiles() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(records_, ec)) {
      if (e.path().extension() == ".avi") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The finished clips, oldest first, each with its trailer (a clip without one fails).
  std::vector<RecordedClip> Clips() const {
    std::vector<RecordedClip> out;
    for (const auto& path : ClipFiles()) {
      RecordedClip clip{path, {}};
      EXPECT_EQ(ReadClipTrailer(path.string(), clip.trailer), 1) << path << ": no trailer";
      out.push_back(std::move(clip));
    }
    std::sort(out.begin(), out.end(), [](const RecordedClip& a, const RecordedClip& b) {
      return a.trailer.start < b.trailer.start;
    });
    return out;
  }
  // The record index as saved in the storage folder, read back from disk.
  std::vector<RecordDbEntry> SavedIndex() const {
    std::vector<RecordDbEntry> out;
    CRecordDB index;
    index.SetFolder(records_.string());
    if (index.Load() != 1) return out;
    if (const RecordDbRoot* root = index.Root()) {
      for (const RecordDbNode& year : root->years)
        for (const RecordDbNode& month : year.children)
          for (const RecordDbNode& day : month.children)
            for (const RecordDbEntry& e : day.records) out.push_back(e);
    }
    return out;
  }
  std::string Log() const { return halv::testing::ReadFileBytes(root_ / "Ostravane.Log"); }

  // The clip's name says its trailer's times and the event flag, and the saved index lists it
  // with the same times and flag.
  void ExpectNamedAndIndexed(const RecordedClip& clip, bool event,
                             const std::vector<RecordDbEntry>& index) const {
    SCOPED_TRACE(clip.path.string());
    const ClipTrailer& t = clip.trailer;
    EXPECT_LT(t.start, t.end);
    EXPECT_EQ(clip.path.filename().string(),
              MakeRecordFileName(static_cast<time_t>(t.start), static_cast<time_t>(t.end), event));
    const auto entry = std::find_if(index.begin(), index.end(), [&](const RecordDbEntry& e) {
      return e.Path() == clip.path.string();
    });
    ASSERT_NE(entry, index.end()) << "not in the saved record index";
    EXPECT_EQ(entry->start, t.start);
    EXPECT_EQ(entry->end, t.end);
    EXPECT_EQ(entry->event, event ? 1 : 0);
    EXPECT_EQ(entry->size, std::filesystem::file_size(clip.path));
  }

  // ffmpeg decodes every picture without a complaint, and the GSM sound to samples. The pictures
  // keep the clip's own time base: the header's rate is pictures / whole seconds, which ffmpeg
  // would otherwise round to a standard rate and warn about the pictures that meet there.
  void ExpectFfmpegDecodes(const RecordedClip& clip) const {
    if (!halv::testing::OnPath("ffmpeg")) {
      std::cout << "ffmpeg is not installed: the clip is not checked with it\n";
      return;
    }
    SCOPED_TRACE(clip.path.string());
    const std::string path = clip.path.string();
    const auto pictures =
        halv::testing::RunProgram({"ffmpeg", "-v", "error", "-c:v", "h263", "-i", path, "-an",
                                   "-enc_time_base", "-1", "-f", "null", "-"});
    EXPECT_EQ(pictures.status, 0) << pictures.output;
    EXPECT_EQ(pictures.output, "");
    const std::string raw = (root_ / "sound.raw").string();
    const auto sound = halv::testing::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", path, "-map",
                                                  "0:a:0", "-f", "s16le", "-ac", "1", raw});
    EXPECT_EQ(sound.status, 0) << sound.output;
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(raw, ec), 0u) << "no sound samples decoded";
    std::filesystem::remove(raw, ec);
  }

  // Plays the clip through uridecodebin into fakesinks (as the player's pipeline finds its
  // decoders), to its end or for at most 30 s.
  static GstDecoded DecodeWithGst(const std::filesystem::path& path) {
    struct Context {
      GstElement* pipeline = nullptr;
      std::atomic<int> pictures{0};
    } context;
    GstDecoded out;
    gst::ElementPtr pipeline = gst::AdoptElement(gst_pipeline_new("Clip Check"));
    context.pipeline = pipeline.get();
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    if (decode == nullptr || !gst_bin_add(GST_BIN(pipeline.get()), decode)) {
      out.error = "no uridecodebin";
      return out;
    }
    gst::CharPtr uri(gst_filename_to_uri(path.c_str(), nullptr));
    g_object_set(decode, "uri", uri.get(), nullptr);
    const auto pad_added = +[](GstElement*, GstPad* pad, gpointer data) {
      auto* ctx = static_cast<Context*>(data);
      gst::CapsPtr caps(gst_pad_get_current_caps(pad));
      if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
      const std::string type = caps && !gst_caps_is_empty(caps.get())
                                   ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0))
                                   : "";
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, nullptr);
      gst_bin_add(GST_BIN(ctx->pipeline), sink);
      gst::PadPtr sink_pad(gst_element_get_static_pad(sink, "sink"));
      if (type == "video/x-raw") {
        gst_pad_add_probe(
            sink_pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            +[](GstPad*, GstPadProbeInfo*, gpointer counter) {
              ++*static_cast<std::atomic<int>*>(counter);
              return GST_PAD_PROBE_OK;
            },
            &ctx->pictures, nullptr);
      }
      gst_pad_link(pad, sink_pad.get());
      gst_element_sync_state_with_parent(sink);
    };
    g_signal_connect(decode, "pad-added", G_CALLBACK(pad_added), &context);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::BusPtr bus(gst_element_get_bus(pipeline.get()));
    gst::MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) out.ended = true;
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message.get(), &error, nullptr);
      gst::ErrorPtr owned(error);
      out.error = owned ? owned->message : "an error";
    }
    // The decoders it picked and the demuxer's streams, while the pipeline still holds them.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline.get()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      auto* element = GST_ELEMENT(g_value_get_object(&item));
      if (GstElementFactory* factory = gst_element_get_factory(element)) {
        const std::string klass =
            gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (klass.find("Decoder") != std::string::npos &&
            klass.find("Video") != std::string::npos) {
          out.video_decoders.push_back(
              gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME));
        }
        if (klass.find("Demuxer") != std::string::npos) out.sound |= HasSoundPad(element);
      }
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    out.pictures = context.pictures;
    return out;
  }
  static bool HasSoundPad(GstElement* element) {
    bool found = false;
    GST_OBJECT_LOCK(element);
    for (GList* l = element->srcpads; l != nullptr && !found; l = l->next) {
      gst::CapsPtr caps(gst_pad_get_current_caps(GST_PAD(l->data)));
      found = caps && !gst_caps_is_empty(caps.get()) &&
              std::string(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)))
                      .rfind("audio/", 0) == 0;
    }
    GST_OBJECT_UNLOCK(element);
    return found;
  }

  CallLog calls_;
  FakeClock fake_clock_;  // the fake loop's; the manager runs on the real clocks
  RealClock clock_;
  FakeWindow window_;
  FakeTaskLoop* loop_ = nullptr;
  GstDeviceSource devices_;
  grabberCallback grabber_;
  CountingVideo video_;
  CRecordStorage storage_;
  std::filesystem::path ini_;
  std::filesystem::path records_;
  bool motion_ = true;
  CCaptureGraphBuilderEx* builder_ = nullptr;  // the manager's latest, owned by it
  std::vector<uint32_t> delivered_;            // the messages delivered to the main frame
  std::vector<std::time_t> alarm_seconds_;     // the wall-clock second of each alarm delivered
  std::unique_ptr<CCaptureManager> manager_;
};

}  // namespace halv::testing_fakes
