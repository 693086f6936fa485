// The capture graph's recording on real pipelines: the live test pattern and tone through the
// recording branch into clips on disk, split while running, held, stopped, on a failing and on a
// slow disk, with the sound in the form the compressor (or none) takes; every clip checked by its
// index and, where installed, by ffprobe and ffmpeg.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/quenmire/qv_video_encoder.h"
#include "common/byte_order.h"
#include "media/gsm610/gsm610_encoder.h"
#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_capture_graph.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::chrono_literals;
using halv::testing::TempDir;

constexpr const char* kQv = "QV Video Encoder";
constexpr const char* kJpeg = "JPEG image encoder";

const CaptureCaps kFormat{"video/x-raw", "I420", 320, 240, 30, 1};

// Device ids: "<pattern>/<pictures>" (a live videotestsrc ending after that many pictures, 0:
// never) and "tone".
GstElement* MakeTestSource(const CaptureDevice& device) {
  // "tone:<caps>": the tone in that raw form, as a sound card would give it.
  if (device.id.rfind("tone:", 0) == 0) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_object_set(src, "is-live", TRUE, nullptr);
    gst::CapsPtr caps(gst_caps_from_string(device.id.substr(5).c_str()));
    g_object_set(filter, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
    gst_element_link(src, filter);
    gst::PadPtr pad(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return bin;
  }
  if (device.id == "tone") {
    GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
    g_object_set(src, "is-live", TRUE, nullptr);
    return src;
  }
  const size_t slash = device.id.find('/');
  if (slash == std::string::npos) return nullptr;
  GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
  const int pictures = std::stoi(device.id.substr(slash + 1));
  g_object_set(src, "is-live", TRUE, "num-buffers", pictures > 0 ? pictures : -1, nullptr);
  gst_util_set_object_arg(G_OBJECT(src), "pattern", device.id.substr(0, slash).c_str());
  return src;
}

// One chunk of a clip's 'idx1'.
struct IndexEntry {
  std::string id;
  bool key = false;
  uint32_t size = 0;
};

std::vector<IndexEntry> ReadIndex(const std::filesystem::path& path) {
  const std::string bytes = halv::testing::ReadFileBytes(path);
  std::vector<IndexEntry> entries;
  const size_t idx1 = bytes.rfind("idx1");
  if (idx1 == std::string::npos || idx1 + 8 > bytes.size()) return entries;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t count = GetU32(data + idx1 + 4) / 16;
  for (size_t i = 0; i < count && idx1 + 8 + 16 * (i + 1) <= bytes.size(); ++i) {
    const uint8_t* e = data + idx1 + 8 + 16 * i;
    entries.push_back(
        {bytes.substr(idx1 + 8 + 16 * i, 4), (GetU32(e + 4) & 0x10) != 0, GetU32(e + 12)});
  }
  return entries;
}

struct ClipCounts {
  size_t pictures = 0, empty = 0, sound_bytes = 0;
  bool first_picture_key = false;
  bool key_after_every_gap = true;  // the first picture after an empty chunk is a key picture
};

ClipCounts Count(const std::vector<IndexEntry>& index) {
  ClipCounts c;
  bool after_gap = false;
  for (const IndexEntry& e : index) {
    if (e.id == "01wb") c.sound_bytes += e.size;
    if (e.id != "00dc") continue;
    if (c.pictures + c.empty == 0) c.first_picture_key = e.key && e.size > 0;
    if (e.size == 0) {
      ++c.empty;
      after_gap = true;
      continue;
    }
    ++c.pictures;
    if (after_gap && !e.key) c.key_after_every_gap = false;
    after_gap = false;
  }
  return c;
}

// The outside readers: the structure with its streams, and every picture decoded.
void ExpectReadable(const std::string& path, const std::string& video_codec, int streams) {
  if (!halv::testing::OnPath("ffprobe") || !halv::testing::OnPath("ffmpeg")) return;
  const auto probe =
      halv::testing::RunProgram({"ffprobe", "-v", "error", "-show_streams", "-count_frames", path});
  EXPECT_EQ(probe.status, 0) << probe.output;
  size_t found = 0;
  for (size_t at = probe.output.find("[STREAM]"); at != std::string::npos;
       at = probe.output.find("[STREAM]", at + 1))
    ++found;
  EXPECT_EQ(found, static_cast<size_t>(streams)) << probe.output;
  const auto decode = halv::testing::RunProgram(
      {"ffmpeg", "-v", "error", "-c:v", video_codec, "-i", path, "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0) << decode.output;
  EXPECT_EQ(decode.output, "") << path;
}

class RecordGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(halv_quenmire_register_static());
    ASSERT_TRUE(halv_gsm610_register_static());
  }

  RecordGraphTest() {
    CCaptureGraphBuilderEx::Callbacks callbacks;
    callbacks.on_preview_frame = [this](int, int, int, std::span<const uint8_t>) {
      std::lock_guard lock(mutex_);
      ++previews_;
      changed_.notify_all();
    };
    callbacks.on_graph_event = [this] {
      std::lock_guard lock(mutex_);
      ++events_;
      changed_.notify_all();
    };
    callbacks.make_sound_output = []() -> GstElement* {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (sink != nullptr) g_object_set(sink, "sync", FALSE, nullptr);
      return sink;
    };
    graph_ = CCaptureGraphBuilderEx::Create(&MakeTestSource, callbacks);
  }

  GstCaptureGraph& Graph() { return static_cast<GstCaptureGraph&>(*graph_); }

  gst::ElementPtr Find(const char* name) {
    return gst::ElementPtr(gst_bin_get_by_name(GST_BIN(graph_->GetFiltergraph()), name));
  }

  // The capture graph of the test pattern (and the tone) with these compressors, not yet run.
  void Build(const std::string& video_compressor, const std::string& audio_compressor,
             const std::string& source = "ball/0", bool audio = true, bool live_sound = false,
             const std::string& tone = "tone") {
    ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
    ASSERT_EQ(graph_->AddVideoSource({DeviceKind::kVideo, "Test Pattern", source, {kFormat}}),
              GraphResult::kOk);
    if (audio) {
      ASSERT_EQ(graph_->AddAudioSource({DeviceKind::kAudio, "Test Tone", tone, {}}),
                GraphResult::kOk);
    }
    ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
    if (live_sound) {
      ASSERT_EQ(graph_->RenderLiveSound(), GraphResult::kOk);
    }
    ASSERT_EQ(graph_->AddVideoCompressor(video_compressor), GraphResult::kOk);
    ASSERT_EQ(graph_->RenderCaptureVideo(), GraphResult::kOk);
    if (audio) {
      ASSERT_EQ(graph_->AddAudioCompressor(audio_compressor), GraphResult::kOk);
      ASSERT_EQ(graph_->RenderCaptureAudio(), GraphResult::kOk);
    }
  }

  // Waits for `count` more live pictures.
  bool WaitPreviews(int count, std::chrono::milliseconds bound = 5000ms) {
    std::unique_lock lock(mutex_);
    const int until = previews_ + count;
    return changed_.wait_for(lock, bound, [&] { return previews_ >= until; });
  }

  // Takes closed clips until there are `count` (or the bound passes).
  std::vector<ClosedClip> WaitClips(size_t count, std::chrono::milliseconds bound = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (ClosedClip& clip : graph_->TakeClosedClips()) clips_.push_back(std::move(clip));
      if (clips_.size() >= count || std::chrono::steady_clock::now() > deadline) break;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 50ms);
    }
    return clips_;
  }

  int Previews() {
    std::lock_guard lock(mutex_);
    return previews_;
  }

  TempDir dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int previews_ = 0;
  int events_ = 0;
  std::vector<ClosedClip> clips_;
  std::unique_ptr<CCaptureGraphBuilderEx> graph_;
};

struct SplitCase {
  const char* video;
  const char* audio;
  const char* decoder;  // ffmpeg's decoder for the pictures
  double sound_bytes_per_second;
};

// Two new output paths while recording give three clips: each starts with a key picture, holds
// sound, and together they hold every picture the encoder made, once.
TEST_F(RecordGraphTest, SplitsGiveContiguousClipsEachFromAKeyPicture) {
  // Uncompressed sound keeps the tone's own form (16-bit 44100 Hz mono: 88200 bytes a second);
  // the GSM compressor takes 8000 Hz mono.
  const SplitCase cases[] = {
      {kQv, "PCM", "h263", 88200},
      {kQv, "GSM 6.10", "h263", 1625},
      {kQv, "", "h263", 88200},
      {kJpeg, "PCM", "mjpeg", 88200},
  };
  constexpr int kPictures = 90;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.video) + " + '" + c.audio + "'");
    clips_.clear();
    const std::string folder = (dir_ / (std::string(c.decoder) + c.audio)).string();
    std::filesystem::create_directories(folder);
    const std::vector<std::string> paths = {folder + "/a.avi", folder + "/b.avi",
                                            folder + "/c.avi"};
    Build(c.video, c.audio, "ball/" + std::to_string(kPictures));
    ASSERT_EQ(graph_->SetOutputFileName(paths[0]), GraphResult::kOk);
    ASSERT_EQ(graph_->ControlStream(true), GraphResult::kOk);
    ASSERT_TRUE(Succeeded(graph_->Run()));
    ASSERT_TRUE(WaitPreviews(25));
    ASSERT_EQ(graph_->SetOutputFileName(paths[1]), GraphResult::kOk);
    ASSERT_TRUE(WaitPreviews(25));
    ASSERT_EQ(graph_->SetOutputFileName(paths[2]), GraphResult::kOk);
    // Every picture through the encoder and out of the branch.
    gst::ElementPtr sink = Find("Capture Video Sink");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!gst_app_sink_is_eos(GST_APP_SINK(sink.get())) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink.get())));
    std::this_thread::sleep_for(400ms);  // the sound catches up with the last picture
    gint encoded = kPictures;
    gst::ElementPtr encoder = Find("Video Compressor");
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(encoder.get()), "pictures-encoded"))
      g_object_get(encoder.get(), "pictures-encoded", &encoded, nullptr);
    EXPECT_EQ(encoded, kPictures);
    ASSERT_EQ(graph_->Stop(), GraphResult::kOk);

    // Stop returned with the last clip closed.
    const auto clips = WaitClips(3, 0ms);
    ASSERT_EQ(clips.size(), 3u);
    uint32_t written = 0;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_EQ(clips[i].path, paths[i]);
      EXPECT_FALSE(clips[i].write_failed) << clips[i].error;
      EXPECT_EQ(clips[i].dropped, 0u);
      EXPECT_EQ(clips[i].split_second.has_value(), i < 2) << "split, split, stop";
      if (clips[i].split_second) {
        EXPECT_NEAR(static_cast<double>(*clips[i].split_second),
                    static_cast<double>(std::time(nullptr)), 10);
      }
      const ClipCounts n = Count(ReadIndex(paths[i]));
      EXPECT_EQ(n.pictures, clips[i].frames);
      EXPECT_TRUE(n.first_picture_key);
      EXPECT_GT(n.pictures, 5u);
      EXPECT_GT(n.sound_bytes, 0u);
      if (i < 2) {
        // Cut at the same instant as the pictures: as much sound as pictures (30 a second). A
        // busy machine (a parallel test run under the sanitizers) may drop a few pictures
        // before the encoder, so the bound is a few pictures; sound not cut at the split would
        // be off by a whole clip.
        EXPECT_NEAR(n.sound_bytes / c.sound_bytes_per_second, n.pictures / 30.0, 0.15);
      }
      written += clips[i].frames;
      ExpectReadable(paths[i], c.decoder, 2);
    }
    EXPECT_EQ(written, static_cast<uint32_t>(encoded)) << "no picture lost or written twice";
    graph_->Release();
  }
}

TEST_F(RecordGraphTest, HeldBeforeAnyRunLeavesNoFile) {
  Build(kQv, "PCM");
  ASSERT_EQ(graph_->ControlStream(false), GraphResult::kOk);
  const std::string path = (dir_ / "held.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitPreviews(20));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(graph_->TakeClosedClips().empty());
}

// Hold, run, hold: one clip, closed by the hold itself; running again without a new path records
// nothing, and live sound switches beside the recording.
TEST_F(RecordGraphTest, HoldRunHoldGivesOneClip) {
  Build(kQv, "PCM", "ball/0", true, true);
  ASSERT_EQ(graph_->ControlStream(false), GraphResult::kOk);
  const std::string path = (dir_ / "event.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitPreviews(10));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(graph_->ControlStream(true), GraphResult::kOk);
  ASSERT_TRUE(WaitPreviews(15));
  ASSERT_EQ(graph_->SetLiveSoundConnected(false), GraphResult::kOk);
  ASSERT_TRUE(WaitPreviews(15));
  ASSERT_EQ(graph_->ControlStream(false), GraphResult::kOk);
  auto clips = WaitClips(1);
  ASSERT_EQ(clips.size(), 1u) << "closed by the hold, before any stop";
  EXPECT_EQ(clips[0].path, path);
  EXPECT_FALSE(clips[0].split_second);
  EXPECT_FALSE(clips[0].write_failed) << clips[0].error;
  const ClipCounts n = Count(ReadIndex(path));
  EXPECT_TRUE(n.first_picture_key);
  EXPECT_EQ(n.pictures, clips[0].frames);
  EXPECT_GT(n.pictures, 15u);
  EXPECT_GT(n.sound_bytes, 0u);

  ASSERT_EQ(graph_->SetLiveSoundConnected(true), GraphResult::kOk);
  ASSERT_EQ(graph_->ControlStream(true), GraphResult::kOk);
  ASSERT_TRUE(WaitPreviews(15));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  EXPECT_EQ(WaitClips(2, 0ms).size(), 1u);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    ++files;
  EXPECT_EQ(files, 1u);
  ExpectReadable(path, "h263", 2);
}

// A clip the disk cannot take ends cleanly and says why; nothing more is written until a new
// path, which records again.
TEST_F(RecordGraphTest, WriteFailureEndsTheClipPlayableUntilANewPath) {
  struct Case {
    const char* name;
    bool fill_disk;  // else the folder is gone before the clip starts
  };
  for (const Case& c : {Case{"disk full", true}, Case{"folder gone", false}}) {
    SCOPED_TRACE(c.name);
    clips_.clear();
    const std::filesystem::path folder = dir_ / (c.fill_disk ? "full" : "gone");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "clip.avi").string();
    Build(kQv, "PCM", "snow/0");
    if (!c.fill_disk) std::filesystem::remove_all(folder);
    // Files of this process stop growing at 256 KiB: the disk is full for the clip.
    if (c.fill_disk) {
      ASSERT_TRUE(halv::testing::LimitFileSize(256 * 1024));
    }
    ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
    ASSERT_TRUE(Succeeded(graph_->Run()));
    auto clips = WaitClips(1, 10s);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(clips[0].write_failed);
    EXPECT_FALSE(clips[0].error.empty());
    EXPECT_FALSE(clips[0].split_second);
    ASSERT_TRUE(WaitPreviews(10)) << "the live picture goes on";
    if (c.fill_disk) {
      const auto size = std::filesystem::file_size(path);
      ASSERT_TRUE(WaitPreviews(10));
      EXPECT_EQ(std::filesystem::file_size(path), size) << "nothing more written";
      ASSERT_TRUE(halv::testing::LimitFileSize(RLIM_INFINITY));
      EXPECT_GT(clips[0].frames, 0u);
      const ClipCounts n = Count(ReadIndex(path));
      EXPECT_EQ(n.pictures, clips[0].frames);
      ExpectReadable(path, "h263", 2);
    } else {
      EXPECT_EQ(clips[0].frames, 0u);
      std::filesystem::create_directories(folder);
    }
    const std::string next = (folder / "next.avi").string();
    ASSERT_EQ(graph_->SetOutputFileName(next), GraphResult::kOk);
    ASSERT_TRUE(WaitPreviews(15));
    ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
    clips = WaitClips(2, 0ms);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[1].path, next);
    EXPECT_FALSE(clips[1].write_failed) << clips[1].error;
    EXPECT_GT(clips[1].frames, 0u);
    graph_->Release();
  }
}

// A disk slower than the pictures: the live picture keeps its pace, pictures the queue cannot
// take become empty chunks, and after each the clip resumes at a key picture.
TEST_F(RecordGraphTest, SlowDiskDropsPicturesAsEmptyChunksAndThePreviewRuns) {
  ClipDiskWriter::Limits slow;
  slow.max_queued_bytes = 64 * 1024;
  slow.write_delay = 20ms;
  Graph().SetClipWriterLimits(slow);
  Build(kQv, "PCM", "snow/0");
  const std::string path = (dir_ / "slow.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitPreviews(45, 3000ms)) << "the live picture kept running";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  const auto clips = WaitClips(1, 0ms);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_FALSE(clips[0].write_failed) << clips[0].error;
  EXPECT_GT(clips[0].dropped, 0u);
  const ClipCounts n = Count(ReadIndex(path));
  EXPECT_EQ(n.empty, clips[0].dropped);
  EXPECT_EQ(n.pictures + n.empty, clips[0].frames);
  EXPECT_TRUE(n.first_picture_key);
  EXPECT_TRUE(n.key_after_every_gap);
  ExpectReadable(path, "h263", 2);
}

TEST_F(RecordGraphTest, CompressorsQualityAndRefusals) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  EXPECT_EQ(graph_->ControlStream(true), GraphResult::kFail) << "no recording branch";
  EXPECT_EQ(graph_->SetOutputFileName((dir_ / "x.avi").string()), GraphResult::kFail);
  EXPECT_EQ(graph_->AddVideoCompressor("No Such Encoder"), GraphResult::kFail);
  EXPECT_EQ(graph_->AddVideoCompressor("PNG image encoder"), GraphResult::kFail)
      << "the clip writer cannot carry PNG";
  EXPECT_EQ(graph_->AddAudioCompressor("No Such Encoder"), GraphResult::kFail);

  struct QualityCase {
    const char* encoder;
    double set;
    double read_near;
  };
  // The QV encoder keeps its quantiser (13 - 11 q), JPEG an integer 0..100.
  for (const QualityCase& c : {QualityCase{kQv, 0.8, (13 - 4) / 11.0}, QualityCase{kJpeg, 0.8, 0.8},
                               QualityCase{kJpeg, 0.333, 0.33}}) {
    SCOPED_TRACE(c.encoder);
    graph_->Release();
    ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
    EXPECT_FALSE(graph_->VideoQuality());
    ASSERT_EQ(graph_->AddVideoCompressor(c.encoder), GraphResult::kOk);
    EXPECT_TRUE(Find("Video Compressor"));
    ASSERT_TRUE(graph_->VideoQuality());
    EXPECT_EQ(graph_->SetVideoQuality(c.set), GraphResult::kOk);
    EXPECT_NEAR(*graph_->VideoQuality(), c.read_near, 0.011);
    EXPECT_EQ(graph_->SetVideoQuality(1.5), GraphResult::kFail);
    EXPECT_EQ(graph_->SetVideoQuality(std::nan("")), GraphResult::kFail);
  }
  EXPECT_EQ(graph_->RenderCaptureVideo(), GraphResult::kFail) << "no preview to tee from";
  EXPECT_EQ(graph_->RenderCaptureAudio(), GraphResult::kFail) << "no audio source";
}

// Break takes the recording branch away (closing its clip); the sources stay, and the graph
// records again once rebuilt.
TEST_F(RecordGraphTest, BreakRemovesTheRecordingBranchAndClosesTheClip) {
  Build(kQv, "PCM");
  const std::string path = (dir_ / "broken.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitPreviews(15));
  graph_->Break();
  auto clips = WaitClips(1, 0ms);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_GT(clips[0].frames, 0u);
  for (const char* gone : {"Video Compressor", "Capture Valve", "Capture Video Sink",
                           "Capture Audio Valve", "Capture Audio Sink", "Audio Tee"})
    EXPECT_FALSE(Find(gone)) << gone;
  EXPECT_TRUE(Find("Test Pattern"));
  EXPECT_TRUE(Find("Test Tone"));
  EXPECT_EQ(graph_->ControlStream(true), GraphResult::kFail);

  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoCompressor(kQv), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderCaptureVideo(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioCompressor("PCM"), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderCaptureAudio(), GraphResult::kOk);
  const std::string again = (dir_ / "again.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(again), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitPreviews(15));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  clips = WaitClips(2, 0ms);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[1].path, again);
  EXPECT_GT(clips[1].frames, 0u);
}

// The sound stream's format as the clip's header gives it: tag, channels, rate, bits.
struct SoundFormat {
  uint16_t tag = 0, channels = 0;
  uint32_t rate = 0;
  uint16_t bits = 0;
  friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};
SoundFormat ReadSoundFormat(const std::filesystem::path& path) {
  const std::string bytes = halv::testing::ReadFileBytes(path);
  const size_t video = bytes.find("strf");
  const size_t sound = video == std::string::npos ? video : bytes.find("strf", video + 4);
  if (sound == std::string::npos || sound + 8 + 16 > bytes.size()) return {};
  const auto* f = reinterpret_cast<const uint8_t*>(bytes.data()) + sound + 8;
  return {GetU16(f), GetU16(f + 2), GetU32(f + 4), GetU16(f + 14)};
}

// Uncompressed sound keeps the source's rate and channels, its samples made 16-bit where the
// clip cannot hold them as they are; a compressor gets the 8000 Hz mono it takes.
TEST_F(RecordGraphTest, UncompressedSoundKeepsTheSourcesRateAndChannels) {
  struct Case {
    const char* tone;
    const char* compressor;
    SoundFormat format;
  };
  const Case cases[] = {
      {"tone:audio/x-raw,format=F32LE,rate=48000,channels=2", "PCM", {1, 2, 48000, 16}},
      {"tone:audio/x-raw,format=S16LE,rate=22050,channels=1", "PCM", {1, 1, 22050, 16}},
      {"tone:audio/x-raw,format=U8,rate=11025,channels=1", "", {1, 1, 11025, 8}},
      {"tone:audio/x-raw,format=F32LE,rate=48000,channels=2", "GSM 6.10", {0x31, 1, 8000, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tone) + " " + c.compressor);
    clips_.clear();
    Build(kQv, c.compressor, "ball/0", true, false, c.tone);
    const std::string path = (dir_ / ("sound" + std::to_string(n++) + ".avi")).string();
    ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
    ASSERT_EQ(graph_->ControlStream(true), GraphResult::kOk);
    ASSERT_TRUE(Succeeded(graph_->Run()));
    ASSERT_TRUE(WaitPreviews(20));
    ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
    ASSERT_EQ(WaitClips(1, 0ms).size(), 1u);
    EXPECT_EQ(ReadSoundFormat(path), c.format);
    EXPECT_GT(Count(ReadIndex(path)).sound_bytes, 0u);
    graph_->Release();
  }

  // The audio capture pin's page asks the source for another form; the clip has it.
  clips_.clear();
  Build(kQv, "PCM");
  const auto pin = graph_->AudioPinProperties();
  ASSERT_NE(pin, nullptr);
  ASSERT_TRUE(pin->Set(kAudioRateKey, int64_t{22050}));
  ASSERT_TRUE(pin->Set(kAudioChannelsKey, int64_t{2}));
  EXPECT_FALSE(pin->Set(kAudioRateKey, int64_t{12345}));
  const std::string path = (dir_ / "pin.avi").string();
  ASSERT_EQ(graph_->SetOutputFileName(path), GraphResult::kOk);
  ASSERT_EQ(graph_->ControlStream(true), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitPreviews(20));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  ASSERT_EQ(WaitClips(1, 0ms).size(), 1u);
  EXPECT_EQ(ReadSoundFormat(path), (SoundFormat{1, 2, 22050, 16}));
}

// A compressor that is not installed fails as such; one that is installed but that the pipeline
// will not take in (its name taken) says so apart.
TEST_F(RecordGraphTest, ACompressorThePipelineRefusesIsToldApartFromAMissingOne) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource({DeviceKind::kVideo, "Test Pattern", "ball/0", {kFormat}}),
            GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioSource({DeviceKind::kAudio, "Test Tone", "tone", {}}),
            GraphResult::kOk);
  EXPECT_EQ(graph_->AddVideoCompressor("No Such Encoder"), GraphResult::kFail);
  EXPECT_EQ(graph_->AddAudioCompressor("No Such Encoder"), GraphResult::kFail);
  for (const char* name : {"Video Compressor", "Audio Compressor"}) {
    GstElement* squatter = gst_element_factory_make("identity", name);
    ASSERT_TRUE(gst_bin_add(GST_BIN(graph_->GetFiltergraph()), squatter));
  }
  EXPECT_EQ(graph_->AddVideoCompressor(kQv), GraphResult::kNotAdded);
  EXPECT_EQ(graph_->AddAudioCompressor("GSM 6.10"), GraphResult::kNotAdded);
  EXPECT_EQ(graph_->AddAudioCompressor("PCM"), GraphResult::kOk) << "PCM needs no element";
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
