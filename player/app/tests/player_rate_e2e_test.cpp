// The player's speeds from end to end: 16x and 1/16x move the position at that rate in wall time
// on a long clip, and keep it through a seek and a step. Three minutes of recording by the station
// would make the test too slow, so the clip is made here the way the station makes its clips (QV01
// pictures from the codec core, GSM 6.10 sound, the AVI writer): 3 minutes at 176 x 144, 15
// pictures a second, with sound.
#include <gtest/gtest.h>

#include "playback/gst/tests/playback_clips.h"
#include "player/app/tests/player_e2e_support.h"

namespace halv::player_e2e {
namespace {

// How far the engine's position moved per second of wall time while the clip ran for `span`. The
// engine is asked directly: the controller's copy is as old as its last position tick.
double MeasuredRate(GstPlaybackEngine& engine, std::chrono::milliseconds span) {
  // The position first has to move: the rate's seek and the preroll are not part of the rate.
  const int64_t start = engine.PositionNs();
  PumpUntil([&] { return engine.PositionNs() != start; }, 3s);
  const auto t0 = std::chrono::steady_clock::now();
  const int64_t p0 = engine.PositionNs();
  PumpFor(span);
  const int64_t p1 = engine.PositionNs();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(p1 - p0) / 1e9 / wall;
}

class PlayerRateTest : public testing::IsolatedEnvTest {
 protected:
  static void SetUpTestSuite() {
    clip_folder_ = std::make_unique<testing::TempDir>();
    clip_ = (clip_folder_->path() / "long.avi").string();
    playback_test::ClipRecipe recipe;
    recipe.pictures = 3 * 60 * 15;
    recipe.rate = 1500;
    recipe.sound = true;
    recipe.key_interval = 15;
    made_ = playback_test::WriteClip(clip_, recipe);
  }
  static void TearDownTestSuite() { clip_folder_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(made_) << "the long clip could not be made";
    fs::create_directories(data_home_ / "halvorantis");
    player_.emplace(data_home_ / "halvorantis", peers_);
    ASSERT_EQ(player_->Assembly().Created(), 1);
    player_->Assembly().Start();
    CPlayerWnd& wnd = player_->Player();
    ASSERT_EQ(wnd.OpenRecord(clip_, std::time(nullptr)), 0) << wnd.LastError();
    ASSERT_EQ(wnd.Frames(), 2700);
  }
  void TearDown() override { player_.reset(); }

  // Runs at `rate` for `span` and checks the position moved at that rate within 10 %.
  void ExpectRate(double rate, std::chrono::milliseconds span, const char* what) {
    CPlayerWnd& wnd = player_->Player();
    // Play toggles: it would pause a clip that runs already (auto-play).
    if (wnd.State() != CPlayerWnd::kRunning) wnd.PlayCommand(CPlayerWnd::kPlay);
    ASSERT_TRUE(PumpUntil([&] { return wnd.State() == CPlayerWnd::kRunning; }, 5s));
    EXPECT_DOUBLE_EQ(wnd.GetRate(), rate) << what;
    const double measured = MeasuredRate(player_->Assembly().Engine(), span);
    std::printf("rate %g %s: %.4f clip seconds per second (position %.2f s)\n", rate, what,
                measured, static_cast<double>(wnd.Position()) / 1e7);
    EXPECT_NEAR(measured, rate, rate * 0.1) << what;
  }

  // Moves the seek bar to `picture` as a drag does (the clip pauses) and waits for the seek.
  void SeekTo(int picture) {
    ASSERT_NO_FATAL_FAILURE(DragSeekBar(*player_, static_cast<uint32_t>(picture)));
    EXPECT_NEAR(static_cast<double>(player_->Player().Position()),
                static_cast<double>(picture - 1) * player_->Player().FrameTime(),
                player_->Player().FrameTime() / 2.0);
  }

  static inline std::unique_ptr<testing::TempDir> clip_folder_;
  static inline std::string clip_;
  static inline bool made_ = false;
  BusPeers peers_;
  std::optional<InProcessPlayer> player_;
};

TEST_F(PlayerRateTest, SixteenTimesRunsAtThatRateAndKeepsItThroughASeekAndAStep) {
  CPlayerWnd& wnd = player_->Player();
  ASSERT_EQ(wnd.SetRate(16.0), 0);
  ExpectRate(16.0, 5s, "from the start");
  SeekTo(1200);
  ExpectRate(16.0, 2500ms, "after a seek");
  SeekTo(300);
  ASSERT_EQ(wnd.StepFrames(1), 0);
  EXPECT_NEAR(static_cast<double>(wnd.Position()), 300.0 * wnd.FrameTime(), wnd.FrameTime() / 2.0);
  ExpectRate(16.0, 2500ms, "after a step");
}

TEST_F(PlayerRateTest, OneSixteenthRunsAtThatRateAndKeepsItThroughASeekAndAStep) {
  CPlayerWnd& wnd = player_->Player();
  ASSERT_EQ(wnd.SetRate(1.0 / 16), 0);
  ExpectRate(1.0 / 16, 5s, "from the start");
  SeekTo(1350);
  ExpectRate(1.0 / 16, 3s, "after a seek");
  wnd.PlayCommand(CPlayerWnd::kPause);
  ASSERT_EQ(wnd.StepFrames(1), 0);
  ExpectRate(1.0 / 16, 3s, "after a step");
}

// The pictures of the long clip show their own index: a seek and steps both ways show exactly the
// picture asked for.
TEST_F(PlayerRateTest, SeekAndStepsShowExactlyThePictureAskedFor) {
  CPlayerWnd& wnd = player_->Player();
  const auto shown = [this] {
    const QImage image = player_->SettledPicture();
    PlaybackPicture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.stride = static_cast<int>(image.bytesPerLine());
    picture.pixels.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    return playback_test::PictureIndex(picture);
  };
  ASSERT_NO_FATAL_FAILURE(SeekTo(1000));
  EXPECT_EQ(shown(), 999 & 255);
  for (const int step : {1, 1, 5, -1, -3}) {
    const int64_t before = wnd.Position() / wnd.FrameTime();
    ASSERT_EQ(wnd.StepFrames(step), 0);
    const int expected = static_cast<int>(before + step);
    EXPECT_EQ(shown(), expected & 255) << "step " << step << " from picture " << before;
  }
}

}  // namespace
}  // namespace halv::player_e2e

int main(int argc, char** argv) { return halv::player_e2e::PlayerE2eMain(argc, argv); }
