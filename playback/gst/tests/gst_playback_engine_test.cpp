// The playback engine on real GStreamer with the suite's decoder and GSM 6.10 sound: opening and
// preroll, play and pause, frame-exact seeks and steps at every rate, the rates themselves, the
// end of the clip, mute, the sound reaching its sink, clips cut short, hostile files, and closing
// at any time.
#include "playback/gst/gst_playback_engine.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/gst/tests/playback_clips.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using halv::GstPlaybackEngine;
using halv::GstPlaybackOptions;
using halv::PlaybackNotice;
using halv::PlaybackPicture;
using halv::playback_test::ClipRecipe;
using halv::playback_test::PictureIndex;
using halv::playback_test::PictureStartNs;
using Clock = std::chrono::steady_clock;

// 30 pictures at 15 a second (2 s) with sound, an intra picture every 10.
const ClipRecipe kNumbered{};
// 100 pictures at 4 a second (25 s) with sound: long enough to measure the rates.
const ClipRecipe kLong{100, 400, true, 10};
// Pictures only.
const ClipRecipe kSilent{20, 1500, false, 10};

// The clips, each made once for the whole program when a test first asks for it.
class Clips {
 public:
  static const Clips& Get() {
    static const Clips clips;
    return clips;
  }
  const std::string& numbered() const { return Made(numbered_, kNumbered); }
  const std::string& long_clip() const { return Made(long_clip_, kLong); }
  const std::string& silent() const { return Made(silent_, kSilent); }

 private:
  struct Clip {
    std::string path;
    std::once_flag once;
  };
  Clips() {
    numbered_.path = (dir_ / "numbered.avi").string();
    long_clip_.path = (dir_ / "long.avi").string();
    silent_.path = (dir_ / "silent.avi").string();
  }
  static const std::string& Made(Clip& clip, const ClipRecipe& recipe) {
    std::call_once(clip.once, [&] {
      std::string why;
      EXPECT_TRUE(halv::playback_test::WriteClip(clip.path, recipe, &why)) << why;
    });
    return clip.path;
  }

  halv::testing::TempDir dir_;
  mutable Clip numbered_, long_clip_, silent_;
};

// What the engine tells through its handlers, kept for the test thread to wait on.
class Recorder {
 public:
  void Attach(halv::IPlaybackEngine& engine) {
    engine.SetNoticeHandler([this](PlaybackNotice notice, const std::string&) {
      std::lock_guard lock(mutex_);
      notices_.push_back(notice);
      changed_.notify_all();
    });
    engine.SetPictureHandler([this](std::shared_ptr<const PlaybackPicture> picture) {
      std::lock_guard lock(mutex_);
      ++pictures_;
      last_index_ = PictureIndex(*picture);
      changed_.notify_all();
    });
  }
  bool WaitNotice(PlaybackNotice notice, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(notices_.begin(), notices_.end(), notice) != notices_.end();
    });
  }
  bool WaitPictures(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pictures_ >= count; });
  }
  int pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  int last_index() const {
    std::lock_guard lock(mutex_);
    return last_index_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PlaybackNotice> notices_;
  int pictures_ = 0;
  int last_index_ = -1;
};

// Sound that reaches the audio sink: how many buffers, the latest time, and whether any sample
// was not silent since the last Reset.
struct SoundProbe {
  std::atomic<int> buffers{0};
  std::atomic<int64_t> latest_ns{-1};
  std::atomic<bool> heard{false};
  void Reset() {
    buffers = 0;
    latest_ns = -1;
    heard = false;
  }
};

GstPlaybackOptions TestOptions(SoundProbe* probe) {
  GstPlaybackOptions options;
  options.make_audio_sink = [] {
    halv::gst::ElementPtr sink = halv::gst::MakeElement("fakesink", "Test Audio Sink");
    if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
  };
  if (probe != nullptr)
    options.on_audio_buffer = [probe](int64_t position_ns, std::span<const uint8_t> samples) {
      ++probe->buffers;
      if (position_ns > probe->latest_ns) probe->latest_ns = position_ns;
      if (std::any_of(samples.begin(), samples.end(), [](uint8_t b) { return b != 0; }))
        probe->heard = true;
    };
  return options;
}

// The index of the picture on the screen; -1 without one.
int Shown(const halv::IPlaybackEngine& engine) {
  const auto picture = engine.CurrentPicture();
  return picture ? PictureIndex(*picture) : -1;
}

// Plays for `wall` and returns clip time gone per wall time, measured after the start settled.
double MeasureRate(halv::IPlaybackEngine& engine, std::chrono::milliseconds wall) {
  EXPECT_EQ(engine.Play(), 1);
  EXPECT_EQ(engine.WaitSettled(5s), 1);
  const int64_t from = engine.PositionNs();
  const auto start = Clock::now();
  std::this_thread::sleep_for(wall);
  const int64_t to = engine.PositionNs();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(engine.Pause(), 1);
  EXPECT_EQ(engine.WaitSettled(5s), 1);
  return static_cast<double>(to - from) / 1e9 / seconds;
}

TEST(GstPlaybackEngine, OpensAndPrerollsOnTheFirstPicture) {
  struct Case {
    const char* name;
    std::string path;
    ClipRecipe recipe;
  };
  const Clips& clips = Clips::Get();
  for (const Case& c : {Case{"with sound", clips.numbered(), kNumbered},
                        Case{"pictures only", clips.silent(), kSilent}}) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    GstPlaybackEngine engine(TestOptions(nullptr));
    recorder.Attach(engine);
    EXPECT_FALSE(engine.IsOpen());
    ASSERT_EQ(engine.Open(c.path), 1) << engine.LastError();
    EXPECT_TRUE(engine.IsOpen());
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_EQ(engine.DurationNs(), PictureStartNs(c.recipe, c.recipe.pictures));
    EXPECT_TRUE(engine.HasVideo());
    EXPECT_EQ(engine.HasAudio(), c.recipe.sound);
    EXPECT_EQ(engine.VideoWidth(), halv::playback_test::kWidth);
    EXPECT_EQ(engine.VideoHeight(), halv::playback_test::kHeight);
    EXPECT_EQ(engine.PositionNs(), 0);
    EXPECT_EQ(Shown(engine), 0);
    EXPECT_GE(recorder.pictures(), 1) << "the preroll picture goes to the handler too";
    EXPECT_EQ(engine.CurrentPicture()->position_ns, 0);
    // Mute needs sound.
    EXPECT_EQ(engine.SetMute(true), c.recipe.sound ? 1 : 0);
    engine.Close();
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_EQ(engine.CurrentPicture(), nullptr);
    EXPECT_EQ(engine.DurationNs(), 0);
    EXPECT_FALSE(engine.HasVideo());
    EXPECT_EQ(engine.SetMute(false), 0);
  }
}

TEST(GstPlaybackEngine, PlayShowsPicturesInOrderAndPauseHolds) {
  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  ASSERT_EQ(engine.Open(Clips::Get().long_clip()), 1) << engine.LastError();
  const int prerolled = recorder.pictures();
  ASSERT_EQ(engine.Play(), 1);
  EXPECT_TRUE(engine.IsPlaying());
  ASSERT_TRUE(recorder.WaitPictures(prerolled + 3, 5s)) << "pictures do not come";
  ASSERT_EQ(engine.Pause(), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  EXPECT_FALSE(engine.IsPlaying());
  const int index = Shown(engine);
  const int64_t position = engine.PositionNs();
  EXPECT_GE(index, 2);
  EXPECT_GE(position, PictureStartNs(kLong, index));
  EXPECT_LT(position, PictureStartNs(kLong, index + 1) + 20'000'000);
  // Paused, nothing moves.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Shown(engine), index);
  EXPECT_EQ(engine.PositionNs(), position);

  // The seek bar's way: pause a playing clip and seek at once; the picture sought is shown, never
  // the one the pause prerolled.
  for (int target : {40, 12, 77, 3, 60}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(engine.Play(), 1);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(engine.Pause(), 1);
    ASSERT_EQ(engine.Seek(PictureStartNs(kLong, target), 1.0), 1);
    ASSERT_EQ(engine.WaitSettled(5s), 1);
    EXPECT_EQ(Shown(engine), target);
    EXPECT_EQ(recorder.last_index(), target);
  }
}

// A seek to the position the controller computes for picture i (its start as the demuxer stamps
// it), to its middle and to the last nanosecond of its span shows exactly picture i, paused, at
// every rate; in order the seeks step one picture at a time.
TEST(GstPlaybackEngine, PausedSeeksShowExactlyThePictureWhoseSpanHoldsThePosition) {
  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  ASSERT_EQ(engine.Open(Clips::Get().numbered()), 1) << engine.LastError();
  const double rates[] = {1.0, 16.0, 1.0 / 16};
  struct Target {
    int picture;
    int64_t position;
  };
  std::vector<Target> targets;
  for (int i = 0; i < kNumbered.pictures; ++i)  // stepping forwards
    targets.push_back({i, PictureStartNs(kNumbered, i)});
  for (int i = kNumbered.pictures - 1; i >= 0; i -= 3) {  // backwards, inside the spans
    const int64_t start = PictureStartNs(kNumbered, i), end = PictureStartNs(kNumbered, i + 1);
    targets.push_back({i, start + (end - start) / 2});
    targets.push_back({i, end - 1});
  }
  for (int i : {29, 0, 19, 10, 9, 20}) targets.push_back({i, PictureStartNs(kNumbered, i)});

  for (size_t n = 0; n < targets.size(); ++n) {
    const Target& t = targets[n];
    const double rate = rates[n % std::size(rates)];
    SCOPED_TRACE("picture " + std::to_string(t.picture) + " at " + std::to_string(t.position) +
                 " ns, rate " + std::to_string(rate));
    const int before = recorder.pictures();
    ASSERT_EQ(engine.Seek(t.position, rate), 1);
    ASSERT_EQ(engine.WaitSettled(5s), 1);
    EXPECT_EQ(Shown(engine), t.picture);
    // The decoder clips the picture's time to where the seek went: inside its span.
    EXPECT_GE(engine.CurrentPicture()->position_ns, PictureStartNs(kNumbered, t.picture));
    EXPECT_LE(engine.CurrentPicture()->position_ns, t.position);
    EXPECT_EQ(engine.PositionNs(), t.position);
    EXPECT_TRUE(recorder.WaitPictures(before + 1, 2s)) << "the new picture was not handed over";
    EXPECT_EQ(recorder.last_index(), t.picture);
    EXPECT_FALSE(engine.IsPlaying());
  }
}

TEST(GstPlaybackEngine, RatesFromASixteenthToSixteenHoldAcrossSeeksThatCarryThem) {
  GstPlaybackEngine engine(TestOptions(nullptr));
  ASSERT_EQ(engine.Open(Clips::Get().long_clip()), 1) << engine.LastError();

  ASSERT_EQ(engine.Seek(0, 16.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  const double fast = MeasureRate(engine, 700ms);
  EXPECT_GT(fast, 6.0);
  EXPECT_LT(fast, 24.0);

  // The caller's next seek passes the rate again: it stays.
  ASSERT_EQ(engine.Seek(PictureStartNs(kLong, 10), 16.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  EXPECT_EQ(Shown(engine), 10);
  const double still_fast = MeasureRate(engine, 700ms);
  EXPECT_GT(still_fast, 6.0);
  EXPECT_LT(still_fast, 24.0);

  ASSERT_EQ(engine.Seek(PictureStartNs(kLong, 4), 1.0 / 16), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  const double slow = MeasureRate(engine, 1500ms);
  EXPECT_GT(slow, 1.0 / 48);
  EXPECT_LT(slow, 0.25);

  // Rates the pipeline must not see are refused before it does.
  for (double refused : {0.0, -1.0, -16.0, std::nan("")}) EXPECT_EQ(engine.Seek(0, refused), 0);
  EXPECT_EQ(engine.WaitSettled(5s), 1);
}

TEST(GstPlaybackEngine, TheEndOfTheClipIsNoticed) {
  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  ASSERT_EQ(engine.Open(Clips::Get().numbered()), 1) << engine.LastError();
  ASSERT_EQ(engine.Seek(PictureStartNs(kNumbered, 24), 1.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  ASSERT_EQ(engine.Play(), 1);
  EXPECT_TRUE(recorder.WaitNotice(PlaybackNotice::kEndOfStream, 5s));
  EXPECT_EQ(Shown(engine), kNumbered.pictures - 1);
  // The controller rests the clip paused at its start.
  ASSERT_EQ(engine.Pause(), 1);
  ASSERT_EQ(engine.Seek(0, 1.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  EXPECT_EQ(Shown(engine), 0);
}

TEST(GstPlaybackEngine, ASeekToTheVeryEndKeepsTheLastPictureAndEndsAtPlay) {
  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  ASSERT_EQ(engine.Open(Clips::Get().numbered()), 1) << engine.LastError();
  ASSERT_EQ(engine.Seek(PictureStartNs(kNumbered, 29), 1.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  ASSERT_EQ(engine.Seek(engine.DurationNs(), 1.0), 1);
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  EXPECT_EQ(Shown(engine), kNumbered.pictures - 1);
  ASSERT_EQ(engine.Play(), 1);
  EXPECT_TRUE(recorder.WaitNotice(PlaybackNotice::kEndOfStream, 5s));
}

TEST(GstPlaybackEngine, SoundReachesTheAudioSinkAtOneTimesAndMuteSilencesIt) {
  SoundProbe probe;
  GstPlaybackEngine engine(TestOptions(&probe));
  ASSERT_EQ(engine.Open(Clips::Get().long_clip()), 1) << engine.LastError();
  ASSERT_TRUE(engine.HasAudio());
  probe.Reset();
  const auto start = Clock::now();
  ASSERT_EQ(engine.Play(), 1);
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(engine.Pause(), 1);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(engine.WaitSettled(5s), 1);
  EXPECT_GE(probe.buffers.load(), 5);
  EXPECT_TRUE(probe.heard.load()) << "the tone came out silent";
  // A synchronised sink takes the sound at its own pace: it does not run ahead of the clock.
  EXPECT_GT(probe.latest_ns.load(), 200'000'000);
  EXPECT_LT(probe.latest_ns.load(), static_cast<int64_t>((seconds + 0.5) * 1e9));

  ASSERT_EQ(engine.SetMute(true), 1);
  probe.Reset();
  ASSERT_EQ(engine.Play(), 1);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(engine.Pause(), 1);
  EXPECT_GE(probe.buffers.load(), 3);
  EXPECT_FALSE(probe.heard.load()) << "muted sound still reaches the sink";

  ASSERT_EQ(engine.SetMute(false), 1);
  probe.Reset();
  ASSERT_EQ(engine.Play(), 1);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(engine.Pause(), 1);
  EXPECT_TRUE(probe.heard.load());
}

// A clip a crash cut short: no index, no trailer, the last chunk cut in half.
TEST(GstPlaybackEngine, AClipCutShortPlaysWhatItHolds) {
  halv::testing::TempDir dir;
  std::vector<uint8_t> bytes = halv::playback_test::ReadAll(Clips::Get().numbered());
  const size_t index = halv::playback_test::Find(bytes, "idx1");
  ASSERT_NE(index, std::string::npos);
  bytes.resize(index * 6 / 10);
  const std::string path = (dir / "cut.avi").string();
  halv::playback_test::WriteAll(path, bytes);

  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  ASSERT_EQ(engine.Open(path), 1) << engine.LastError();
  EXPECT_TRUE(engine.HasVideo());
  EXPECT_EQ(Shown(engine), 0);
  ASSERT_EQ(engine.Seek(0, 4.0), 1);
  ASSERT_EQ(engine.Play(), 1);
  EXPECT_TRUE(recorder.WaitNotice(PlaybackNotice::kEndOfStream, 5s));
  const int last = Shown(engine);
  EXPECT_GT(last, 5);
  EXPECT_LT(last, kNumbered.pictures - 1);
}

TEST(GstPlaybackEngine, HostileFilesFailOrPlayWithinTheTimeout) {
  halv::testing::TempDir dir;
  const std::vector<uint8_t> clip = halv::playback_test::ReadAll(Clips::Get().numbered());
  const size_t movi = halv::playback_test::Find(clip, "movi");
  const size_t index = halv::playback_test::Find(clip, "idx1");
  ASSERT_NE(movi, std::string::npos);
  ASSERT_NE(index, std::string::npos);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool may_open;  // it holds pictures that can be played
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false});
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  cases.push_back({"garbage", garbage, false});
  cases.push_back({"headers cut", {clip.begin(), clip.begin() + 100}, false});
  cases.push_back(
      {"headers only", {clip.begin(), clip.begin() + static_cast<long>(movi) + 4}, true});
  {
    std::vector<uint8_t> huge(clip.begin(), clip.begin() + static_cast<long>(index));
    halv::playback_test::PutU32(huge, movi - 4, 0xFFFFFFF0u);  // the movi list's size
    halv::playback_test::PutU32(huge, 4, 0xFFFFFFF0u);         // the RIFF form's
    cases.push_back({"movi claims gigabytes", huge, true});
  }
  {
    std::vector<uint8_t> chunk = clip;
    const size_t first = halv::playback_test::Find(chunk, "00dc");
    // The index's first entry, and the chunk it points at, claim almost 4 GiB.
    const size_t in_movi = halv::playback_test::Find(
        std::vector<uint8_t>(chunk.begin() + static_cast<long>(movi), chunk.end()), "00dc");
    ASSERT_NE(first, std::string::npos);
    halv::playback_test::PutU32(chunk, movi + in_movi + 4, 0xFFFFFFF0u);
    halv::playback_test::PutU32(chunk, index + 8 + 12, 0xFFFFFFF0u);
    cases.push_back({"a chunk claims gigabytes", chunk, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::string(c.name) + ".avi")).string();
    halv::playback_test::WriteAll(path, c.bytes);
    Recorder recorder;
    GstPlaybackEngine engine(TestOptions(nullptr));
    recorder.Attach(engine);
    const auto start = Clock::now();
    const int opened = engine.Open(path, 3000ms);
    EXPECT_LT(Clock::now() - start, 4500ms);
    if (opened == 0) {
      EXPECT_FALSE(engine.LastError().empty());
      EXPECT_FALSE(engine.IsOpen());
      continue;
    }
    EXPECT_TRUE(c.may_open) << "opened a file without anything to play";
    ASSERT_EQ(engine.Seek(0, 16.0), 1);
    ASSERT_EQ(engine.Play(), 1);
    // It ends, by its end or by an error; either way within bounds.
    const bool ended = recorder.WaitNotice(PlaybackNotice::kEndOfStream, 5s) ||
                       recorder.WaitNotice(PlaybackNotice::kError, 1ms);
    EXPECT_TRUE(ended);
    const auto closing = Clock::now();
    engine.Close();
    EXPECT_LT(Clock::now() - closing, 2s);
  }
}

TEST(GstPlaybackEngine, FailedOpensSayWhyAndLeaveNothingOpen) {
  halv::testing::TempDir dir;
  const std::string unknown = (dir / "unknown.avi").string();
  ClipRecipe recipe = kSilent;
  recipe.fourcc = halv::FourCC("ZZ99");
  ASSERT_TRUE(halv::playback_test::WriteClip(unknown, recipe));
  struct Case {
    const char* name;
    std::string path;
    const char* says;  // a part of LastError
  };
  for (const Case& c :
       {Case{"no such file", (dir / "none.avi").string(), "not"}, Case{"no name", "", "no file"},
        Case{"a folder", dir.str(), ""}, Case{"no decoder", unknown, "missing plug-in"}}) {
    SCOPED_TRACE(c.name);
    GstPlaybackEngine engine(TestOptions(nullptr));
    const auto start = Clock::now();
    EXPECT_EQ(engine.Open(c.path, 3000ms), 0);
    EXPECT_LT(Clock::now() - start, 4500ms);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_NE(engine.LastError().find(c.says), std::string::npos) << engine.LastError();
    EXPECT_FALSE(engine.LastError().empty());
    EXPECT_EQ(engine.Play(), 0);
    EXPECT_EQ(engine.Seek(0, 1.0), 0);
    EXPECT_EQ(engine.PositionNs(), -1);
    EXPECT_EQ(engine.WaitSettled(10ms), -1);
    // The engine opens the next clip as if nothing had happened.
    EXPECT_EQ(engine.Open(Clips::Get().silent()), 1) << engine.LastError();
    EXPECT_TRUE(engine.LastError().empty()) << engine.LastError();
  }
}

// Pictures without their decoder but with sound: the sound plays, and the engine says what is
// missing.
TEST(GstPlaybackEngine, AClipWithoutItsVideoDecoderPlaysItsSoundAndSaysWhatIsMissing) {
  halv::testing::TempDir dir;
  const std::string path = (dir / "unknown.avi").string();
  ClipRecipe recipe = kNumbered;
  recipe.fourcc = halv::FourCC("ZZ99");
  ASSERT_TRUE(halv::playback_test::WriteClip(path, recipe));
  SoundProbe probe;
  Recorder recorder;  // outlives the engine, whose threads call it
  GstPlaybackEngine engine(TestOptions(&probe));
  ASSERT_EQ(engine.Open(path, 3000ms), 1) << engine.LastError();
  EXPECT_FALSE(engine.HasVideo());
  EXPECT_TRUE(engine.HasAudio());
  EXPECT_EQ(engine.VideoWidth(), 0);
  EXPECT_EQ(engine.CurrentPicture(), nullptr);
  EXPECT_NE(engine.LastError().find("missing plug-in"), std::string::npos) << engine.LastError();
  recorder.Attach(engine);
  ASSERT_EQ(engine.Seek(0, 8.0), 1);
  ASSERT_EQ(engine.Play(), 1);
  EXPECT_TRUE(recorder.WaitNotice(PlaybackNotice::kEndOfStream, 5s));
  EXPECT_GT(probe.buffers.load(), 5);
}

TEST(GstPlaybackEngine, ClosesAtAnyTimeAndOpensAgain) {
  Recorder recorder;
  GstPlaybackEngine engine(TestOptions(nullptr));
  recorder.Attach(engine);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // While playing fast, with pictures and sound streaming.
    ASSERT_EQ(engine.Open(Clips::Get().long_clip()), 1) << engine.LastError();
    ASSERT_EQ(engine.Seek(0, 16.0), 1);
    ASSERT_EQ(engine.Play(), 1);
    const int before = recorder.pictures();
    EXPECT_TRUE(recorder.WaitPictures(before + 2, 5s));
    engine.Close();
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_FALSE(engine.IsPlaying());
    // Right after a seek, before it settled.
    ASSERT_EQ(engine.Open(Clips::Get().numbered()), 1) << engine.LastError();
    EXPECT_EQ(Shown(engine), 0);
    ASSERT_EQ(engine.Seek(PictureStartNs(kNumbered, 17), 1.0), 1);
    engine.Close();
    // While prerolling: an open that gives up at once.
    if (engine.Open(Clips::Get().long_clip(), 0ms) == 0) {
      EXPECT_FALSE(engine.LastError().empty());
      EXPECT_FALSE(engine.IsOpen());
    }
  }
  // Another open after all that, and the destructor closes a playing clip.
  ASSERT_EQ(engine.Open(Clips::Get().numbered()), 1) << engine.LastError();
  EXPECT_EQ(engine.Play(), 1);
}

}  // namespace

// Drivers of a camera plug-in the registry scan loads in process leak at load time.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libPSLink\nleak:libPS1080\nleak:OpenNI2\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The suite's decoder and sound encoder come from the build's plug-in folder. They are built
  // with the sanitizers, so only this process (not the plug-in scanner) can load them.
  setenv("GST_PLUGIN_PATH", HALV_BIN_DIR "/gstreamer-1.0", 1);
  setenv("GST_REGISTRY_FORK", "no", 1);
  setenv("GST_REGISTRY", HALV_BIN_DIR "/../tests/gst_playback_registry.bin", 0);
  gst_init(nullptr, nullptr);
  return RUN_ALL_TESTS();
}
