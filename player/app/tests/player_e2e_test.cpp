// The player from end to end on clips the real station recorded: the station runs on the Test
// Pattern (the ball moves 8 s, stands 8 s) with continuous recording and motion detection, and the
// real player in process lists, opens, plays, seeks, steps, jumps between events and takes
// snapshots of them; a clip cut by a crash plays what it holds; and a day deleted in the player
// while the station records leaves the station's index and its new clip in order.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <ctime>
#include <set>

#include "common/clip_trailer.h"
#include "player/app/tests/player_e2e_support.h"
#include "player/core/player_ids.h"
#include "player/ui/left_view.h"
#include "ui_common/snapshot_dialog.h"

namespace halv::player_e2e {
namespace {

std::string DayText(RecordTime start) {
  const std::time_t t = start;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

std::string TimeText(RecordTime start) {
  const std::time_t t = start;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &tm);
  return text;
}

// The first picture (0-based) in [from, to) whose neighbours on both sides and the one after the
// next differ clearly from it: the ball moves there, so a picture off by one would show.
std::optional<int> MovingPicture(const std::vector<QImage>& pictures, int from, int to) {
  for (int k = std::max(from, 1); k + 2 < to && k + 2 < static_cast<int>(pictures.size()); ++k) {
    if (Psnr(pictures[k - 1], pictures[k]) < 30 && Psnr(pictures[k], pictures[k + 1]) < 30 &&
        Psnr(pictures[k + 1], pictures[k + 2]) < 30)
      return k;
  }
  return std::nullopt;
}

class PlayerOnStationClips : public StationFixture {
 protected:
  void SetUp() override {
    if (!testing::OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: no reference decode";
    WriteStationSettings();
  }

  // Selects the record item that starts at `start` as a user would, and waits until it is open.
  static void OpenFromTree(InProcessPlayer& player, RecordTime start) {
    CLeftView* tree = player.Window().Tree();
    QTreeWidgetItem* item = tree->FindRecordItem(start);
    ASSERT_NE(item, nullptr) << "no record item for " << TimeText(start);
    tree->setCurrentItem(item);
    ASSERT_TRUE(PumpUntil([&] { return player.Player().IsOpen(); }, 10s))
        << "selecting the record did not open it: " << player.Player().LastError();
    EXPECT_EQ(player.Player().StartTime(), static_cast<std::time_t>(start));
  }
};

// Two runs of the station; the player lists their clips by day, plays the first (pictures change,
// the sound reaches the sink), shows exactly the picture a seek and a step ask for (against
// ffmpeg's decode), saves it as a JPEG snapshot, jumps to the events of the second, and plays a
// copy of a clip cut short before its index.
TEST_F(PlayerOnStationClips, RecordedClipsPlaySeekStepJumpAndSnapshot) {
  Record(9s);
  ASSERT_FALSE(HasFailure());
  Record(22s);
  ASSERT_FALSE(HasFailure());
  const std::vector<Clip> clips = Clips();
  ASSERT_GE(clips.size(), 2u);
  for (const Clip& clip : clips) EXPECT_FALSE(clip.provisional) << clip.path;
  std::vector<RecordDbEntry> records = Indexed();
  ASSERT_EQ(records.size(), clips.size());
  std::sort(records.begin(), records.end(),
            [](const RecordDbEntry& a, const RecordDbEntry& b) { return a.start < b.start; });

  BusPeers peers;
  InProcessPlayer player(DataFolder(), peers);
  ASSERT_EQ(player.Assembly().Created(), 1);
  player.Assembly().Start();

  // The tree: one item per day with its date, under it the records' start times.
  CLeftView* tree = player.Window().Tree();
  std::set<std::string> days;
  for (const RecordDbEntry& r : records) days.insert(DayText(r.start));
  ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(days.size()));
  for (const RecordDbEntry& r : records) {
    QTreeWidgetItem* item = tree->FindRecordItem(r.start);
    ASSERT_NE(item, nullptr) << r.Path();
    EXPECT_EQ(item->text(0).toStdString(), TimeText(r.start));
    ASSERT_NE(item->parent(), nullptr);
    EXPECT_EQ(item->parent()->text(0).toStdString(), DayText(r.start));
  }

  // The first run's clip plays: the ball moves from its start on, and the sound reaches the sink.
  const RecordDbEntry first = records.front();
  ASSERT_NO_FATAL_FAILURE(OpenFromTree(player, first.start));
  CPlayerWnd& wnd = player.Player();
  ASSERT_TRUE(PumpUntil([&] { return wnd.State() == CPlayerWnd::kRunning; }, 5s))
      << "auto-play did not start the clip";
  EXPECT_DOUBLE_EQ(wnd.GetRate(), 1.0);
  PumpUntil([&] { return player.Surface().HasPicture(); }, 3s);
  const int sound_before = player.AudioBuffers();
  const QImage grab1 = player.Surface().grab().toImage();
  PumpFor(1000ms);
  const QImage grab2 = player.Surface().grab().toImage();
  EXPECT_FALSE(grab1.isNull());
  EXPECT_NE(grab1, grab2) << "the picture did not change in a second of playing";
  EXPECT_TRUE(player.Assembly().Engine().HasAudio()) << "the clip has no sound for the player";
  EXPECT_FALSE(wnd.IsMuted());
  EXPECT_GT(player.AudioBuffers() - sound_before, 5) << "no sound reached the audio sink at 1x";

  // A seek to the middle (the seek bar dragged there) shows exactly that picture, and a step the
  // next one.
  const int width = wnd.VideoWidth();
  const int height = wnd.VideoHeight();
  const int frames = static_cast<int>(wnd.Frames());
  ASSERT_GT(frames, 40);
  const int window_first = std::max(0, frames / 2 - 25);
  const std::vector<QImage> reference =
      FfmpegPictures(first.Path(), window_first, 50, width, height);
  ASSERT_GE(reference.size(), 10u);
  const std::optional<int> moving = MovingPicture(reference, 0, static_cast<int>(reference.size()));
  ASSERT_TRUE(moving.has_value()) << "the ball stands still around the middle of the clip";
  const int k = *moving;                     // index into `reference`
  const int picture = window_first + k + 1;  // 1-based, as the player counts
  ASSERT_NO_FATAL_FAILURE(DragSeekBar(player, static_cast<uint32_t>(picture)));
  const QImage sought = player.SettledPicture();
  const double psnr_sought = Psnr(sought, reference[k]);
  const double psnr_before = Psnr(sought, reference[k - 1]);
  const double psnr_after = Psnr(sought, reference[k + 1]);
  std::printf("seek to picture %d of %d: PSNR %.1f dB (neighbours %.1f, %.1f)\n", picture, frames,
              psnr_sought, psnr_before, psnr_after);
  EXPECT_GT(psnr_sought, 35);
  EXPECT_LT(psnr_before, psnr_sought - 5);
  EXPECT_LT(psnr_after, psnr_sought - 5);

  ASSERT_EQ(wnd.StepFrames(1), 0) << wnd.LastError();
  const QImage stepped = player.SettledPicture();
  const double psnr_step = Psnr(stepped, reference[k + 1]);
  const double psnr_step_old = Psnr(stepped, reference[k]);
  std::printf("step to picture %d: PSNR %.1f dB (the one before %.1f)\n", picture + 1, psnr_step,
              psnr_step_old);
  EXPECT_GT(psnr_step, 35);
  EXPECT_LT(psnr_step_old, psnr_step - 5);

  // A snapshot of the picture shown, saved as JPEG without its caption, is that picture.
  const fs::path jpeg = root_ / "snapshot.jpg";
  bool dialog_seen = false;
  int save_result = 0;
  std::function<void()> answer = [&] {
    auto* dialog = dynamic_cast<CSnapshotDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      QTimer::singleShot(20, answer);
      return;
    }
    dialog_seen = true;
    if (dialog->CaptionOn()) dialog->OnCaption();
    save_result = dialog->SaveTo(jpeg);
    dialog->reject();
  };
  QTimer::singleShot(20, answer);
  QTimer give_up;  // a snapshot that never shows its box must not hang the test
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  give_up.start(15000);
  wnd.TakeSnapshot();
  give_up.stop();
  ASSERT_TRUE(dialog_seen) << "the snapshot box never showed";
  EXPECT_EQ(save_result, 1);
  const QImage saved(QString::fromStdString(jpeg.string()));
  ASSERT_FALSE(saved.isNull()) << jpeg;
  const double psnr_jpeg = Psnr(saved, stepped);
  std::printf("snapshot JPEG %dx%d against the shown picture: PSNR %.1f dB\n", saved.width(),
              saved.height(), psnr_jpeg);
  EXPECT_GT(psnr_jpeg, 30);

  // The second run's clip: Forward from its start lands on each next event boundary, exactly.
  const RecordDbEntry second = records.back();
  ClipTrailer trailer;
  ASSERT_EQ(ReadClipTrailer(std::string(second.Path()), trailer), 1);
  const auto events = trailer.events.Events();
  ASSERT_FALSE(events.empty()) << "the station kept no motion event in " << second.Path();
  ASSERT_NO_FATAL_FAILURE(OpenFromTree(player, second.start));
  wnd.PlayCommand(CPlayerWnd::kStop);
  ASSERT_EQ(wnd.Position(), 0);
  std::vector<std::time_t> boundaries;
  for (const RecordEvent& e : events) {
    boundaries.push_back(e.start);
    boundaries.push_back(e.end);
  }
  std::sort(boundaries.begin(), boundaries.end());
  bool landed_on_start = false;
  std::time_t now = trailer.start;
  for (int jump = 0; jump < 4 && !landed_on_start; ++jump) {
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), now);
    if (next == boundaries.end() || *next >= static_cast<std::time_t>(trailer.end)) break;
    wnd.Forward();
    const int64_t expected = static_cast<int64_t>(*next - trailer.start) * 10'000'000;
    EXPECT_EQ(wnd.Position(), expected) << "jump " << jump + 1 << " from " << TimeText(now);
    landed_on_start = std::any_of(events.begin(), events.end(), [&](const RecordEvent& e) {
      return static_cast<std::time_t>(e.start) == *next;
    });
    if (landed_on_start)
      std::printf("Forward landed on the event start %s (%.1f s into the clip)\n",
                  TimeText(static_cast<RecordTime>(*next)).c_str(),
                  static_cast<double>(expected) / 1e7);
    now = *next;
  }
  EXPECT_TRUE(landed_on_start) << "no event of the clip starts inside it";

  // A copy of the first clip cut before its index, as a crash leaves it (the RIFF sizes still
  // claim the whole file, no idx1, no trailer), opens and plays what it holds.
  const std::string bytes = testing::ReadFileBytes(first.Path());
  const size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  const fs::path cut = root_ / "cut" / fs::path(first.Path()).filename();
  fs::create_directories(cut.parent_path());
  ASSERT_TRUE(testing::WriteFileBytes(cut, std::string_view(bytes).substr(0, idx1)));
  ASSERT_EQ(wnd.OpenRecord(cut.string(), first.start), 0) << wnd.LastError();
  if (wnd.State() != CPlayerWnd::kRunning) wnd.PlayCommand(CPlayerWnd::kPlay);
  ASSERT_TRUE(PumpUntil([&] { return wnd.State() == CPlayerWnd::kRunning; }, 5s));
  PumpUntil([&] { return player.Surface().HasPicture(); }, 3s);
  const QImage cut1 = player.Surface().grab().toImage();
  EXPECT_TRUE(PumpUntil([&] { return wnd.Position() > 20'000'000; }, 10s))
      << "the cut clip does not play on; position " << wnd.Position();
  const QImage cut2 = player.Surface().grab().toImage();
  EXPECT_NE(cut1, cut2) << "the cut clip's picture did not change";
  wnd.CloseClip();
}

// A day deleted in the player while the station records: the first run's files and the station's
// index entries go, the station's new clip goes on growing, and it is finished and indexed when the
// station ends.
TEST_F(PlayerOnStationClips, DeletingADayWhileTheStationRecordsKeepsTheNewClip) {
  Record(6s);
  ASSERT_FALSE(HasFailure());
  std::vector<fs::path> first_run;
  for (const Clip& clip : Clips()) first_run.push_back(clip.path);
  ASSERT_FALSE(first_run.empty());
  ASSERT_EQ(Indexed().size(), first_run.size());

  auto station = StartStation();
  const std::optional<Clip> growing = GrowingClip(16 * 1024);
  ASSERT_TRUE(growing.has_value()) << "the second run does not record";
  const auto growing_name = ParseClipName(growing->path.filename().string());
  ASSERT_TRUE(growing_name.has_value());

  BusPeers peers;
  InProcessPlayer player(DataFolder(), peers);
  ASSERT_EQ(player.Assembly().Created(), 1);
  player.Assembly().Start();
  CLeftView* tree = player.Window().Tree();
  ASSERT_GE(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* day = tree->topLevelItem(0);
  // Only the first run's finished clips are records; the clip being written is none yet.
  ASSERT_EQ(day->childCount(), static_cast<int>(first_run.size()));
  tree->setCurrentItem(day);
  PumpFor(100ms);
  player.Window().OnCommand(pelmoray::ID_EDIT_DELETE_RECORD);
  PumpFor(100ms);
  for (const Clip& clip : Clips())
    std::printf("after the deletion: %s (%llu bytes)\n", clip.path.filename().c_str(),
                static_cast<unsigned long long>(clip.size));

  for (const fs::path& path : first_run) EXPECT_FALSE(fs::exists(path)) << "not deleted: " << path;
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_TRUE(testing::WaitFor(
      [&] {
        for (const RecordDbEntry& r : Indexed())
          for (const fs::path& path : first_run)
            if (r.Path() == path.string()) return false;
        return true;
      },
      20s))
      << "the station's index still lists the deleted day's clips";
  // The station goes on recording: a clip is being written and grows (it may be a new one if the
  // station started one meanwhile).
  EXPECT_TRUE(testing::WaitFor(
      [&] {
        const std::optional<Clip> before = GrowingClip(0);
        if (!before) return false;
        std::this_thread::sleep_for(1s);
        std::error_code ec;
        const uint64_t size = fs::file_size(before->path, ec);
        return !ec && size > before->size;
      },
      20s))
      << "the station stopped recording";
  Terminate(*station);

  // Everything the second run wrote is finished, kept and indexed; nothing of the first run is.
  const std::vector<RecordDbEntry> records = Indexed();
  bool kept = false;
  for (const Clip& clip : Clips()) {
    EXPECT_FALSE(clip.provisional) << clip.path;
    const auto parts = ParseClipName(clip.path.filename().string());
    ASSERT_TRUE(parts.has_value());
    kept |= parts->start_seconds == growing_name->start_seconds;
    std::printf("after the station ended: %s (%llu bytes)\n", clip.path.filename().c_str(),
                static_cast<unsigned long long>(clip.size));
    ClipTrailer trailer;
    EXPECT_EQ(ReadClipTrailer(clip.path.string(), trailer), 1) << clip.path;
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const RecordDbEntry& r) { return r.Path() == clip.path.string(); }))
        << clip.path << " is not indexed";
  }
  EXPECT_TRUE(kept) << "the clip that was being recorded during the deletion is gone";
  for (const RecordDbEntry& r : records)
    for (const fs::path& path : first_run) EXPECT_NE(r.Path(), path.string());
}

}  // namespace
}  // namespace halv::player_e2e

int main(int argc, char** argv) { return halv::player_e2e::PlayerE2eMain(argc, argv); }
