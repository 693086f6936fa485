// The sound player on a real playbin. The sound goes out through a fake sink that keeps time
// (sync), so a play lasts as long as its sound on any machine, with or without a sound server,
// and the test sees every byte that came out.
#include "media/sound_player.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"

namespace halv::gst {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 8000;
constexpr int kSamples = kRate * 3 / 10;  // 0.3 s of 16-bit mono
constexpr size_t kSoundBytes = kSamples * 2;
constexpr auto kPatience = 20s;  // a loaded machine under the sanitizers

void Put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void Put32(std::ofstream& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// A PCM WAV file of a 0.3 s saw tone.
void WriteWav(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out.write("RIFF", 4);
  Put32(out, 36 + kSoundBytes);
  out.write("WAVEfmt ", 8);
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, kSoundBytes);
  for (int i = 0; i < kSamples; ++i) Put16(out, static_cast<uint16_t>((i % 40) * 800));
}

// Counts what reaches the fake output and records how plays ended.
class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("sound_player_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    wav_ = folder_ / "tone.wav";
    WriteWav(wav_);
    text_ = folder_ / "notes.wav";
    std::ofstream(text_) << "This is a text file and no sound at all.\n";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::unique_ptr<SoundPlayer> MakePlayer() {
    return std::make_unique<SoundPlayer>(
        [this](uint64_t play, SoundPlayer::Outcome outcome, const std::string& reason) {
          plays_.push_back(play);
          std::lock_guard lock(mutex_);
          outcomes_.push_back(outcome);
          reasons_.push_back(reason);
          changed_.notify_all();
        },
        [this] {
          ElementPtr sink = MakeElement("fakesink", nullptr);
          g_object_set(sink.get(), "sync", TRUE, "signal-handoffs", TRUE, nullptr);
          g_signal_connect(sink.get(), "handoff", G_CALLBACK(&SoundPlayerTest::OnHandoff), this);
          return sink;
        });
  }

  static void OnHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer self) {
    static_cast<SoundPlayerTest*>(self)->bytes_ += gst_buffer_get_size(buffer);
  }

  // The first outcome, or none within the patience.
  std::optional<SoundPlayer::Outcome> WaitOutcome() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [this] { return !outcomes_.empty(); })) return {};
    return outcomes_.front();
  }
  size_t Outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }
  bool WaitBytes(size_t at_least) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (bytes_.load() < at_least) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  fs::path folder_, wav_, text_;
  std::atomic<size_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SoundPlayer::Outcome> outcomes_;
  std::vector<std::string> reasons_;
  std::vector<uint64_t> plays_;
};

TEST_F(SoundPlayerTest, PlaysTheWholeSoundOnceInItsOwnTime) {
  auto player = MakePlayer();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(player->Play(wav_, false));
  EXPECT_TRUE(player->IsPlaying()) << "playing from the request on";
  ASSERT_EQ(WaitOutcome(), SoundPlayer::Outcome::kEnded);
  // The output keeps time: a play cannot end before its sound has been heard.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_EQ(bytes_.load(), kSoundBytes);
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(SoundPlayerTest, WhatIsNoSoundFileFails) {
  struct Case {
    const char* name;
    fs::path file;
    bool refused_at_once;  // else the play starts and ends as failed
  };
  const Case cases[] = {
      {"missing", folder_ / "gone.wav", true},
      {"empty name", fs::path(), true},
      {"a folder", folder_, true},
      {"text", text_, false},
      {"an address is a file name", fs::path("file:///etc/passwd"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes_.clear();
    reasons_.clear();
    auto player = MakePlayer();
    if (c.refused_at_once) {
      EXPECT_FALSE(player->Play(c.file, false));
      EXPECT_FALSE(player->IsPlaying());
      continue;
    }
    ASSERT_TRUE(player->Play(c.file, false));
    ASSERT_EQ(WaitOutcome(), SoundPlayer::Outcome::kFailed);
    EXPECT_FALSE(reasons_.front().empty());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(bytes_.load(), 0u);
  }
}

TEST_F(SoundPlayerTest, LoopsUntilStopped) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Play(wav_, true));
  // Three rounds and more came out, and the play has not ended.
  ASSERT_TRUE(WaitBytes(3 * kSoundBytes));
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(Outcomes(), 0u);
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(SoundPlayerTest, StopAndAnotherPlayCutWhatPlays) {
  auto player = MakePlayer();
  ASSERT_TRUE(player->Play(wav_, true));
  ASSERT_TRUE(WaitBytes(1));
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  // Once stopped, nothing more comes out and no end is reported.
  std::this_thread::sleep_for(300ms);
  const size_t after_stop = bytes_.load();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(bytes_.load(), after_stop);
  EXPECT_EQ(Outcomes(), 0u);

  // A new play starts from the beginning and ends as one play, under its own number.
  bytes_ = 0;
  const uint64_t play = player->Play(wav_, false);
  ASSERT_NE(play, 0u);
  ASSERT_EQ(WaitOutcome(), SoundPlayer::Outcome::kEnded);
  EXPECT_EQ(bytes_.load(), kSoundBytes);
  EXPECT_EQ(plays_, std::vector<uint64_t>{play});
}

TEST_F(SoundPlayerTest, GoesAwayWhilePlaying) {
  for (const bool loop : {false, true}) {
    auto player = MakePlayer();
    ASSERT_TRUE(player->Play(wav_, loop));
    ASSERT_TRUE(WaitBytes(bytes_.load() + 1));
    player.reset();
  }
  EXPECT_EQ(Outcomes(), 0u);
}

TEST(SoundPlayerUri, ALocalNameIsAlwaysAFileUri) {
  EXPECT_EQ(SoundPlayer::FileUri("/tmp/a b#c?.wav"), "file:///tmp/a%20b%23c%3F.wav");
  EXPECT_EQ(SoundPlayer::FileUri("http://host/x.wav").rfind("file:///", 0), 0u);
}

}  // namespace
}  // namespace halv::gst

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
