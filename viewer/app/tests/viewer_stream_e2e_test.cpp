// The viewer from end to end against the real programs: the station (ostravane) on its Test
// Pattern with remote access and a password starts the real streaming server (castrelle); the
// viewer, put together in process as the program runs it, connects through its Connect dialog,
// asks for the server's password, shows the moving ball, records clips that outside tools read
// whole, and comes back by itself after the server was killed, asking for the password again
// only when the station's password changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "testing/recorded_clips.h"
#include "viewer/app/tests/viewer_clip_checks.h"
#include "viewer/app/tests/viewer_e2e_support.h"

namespace halv::viewer_e2e {
namespace {

constexpr const char* kPassword = "secret12";

// Pixels that differ between two grabs of the same size (any colour channel by more than 24).
int ChangedPixels(const QImage& a_in, const QImage& b_in) {
  const QImage a = a_in.convertToFormat(QImage::Format_RGB32);
  const QImage b = b_in.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size()) return -1;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d =
          std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
      changed += d > 24 ? 1 : 0;
    }
  }
  return changed;
}

class ViewerStreamE2eTest : public StationViewerTest {
 protected:
  // The viewer started as the program starts it, connected to the station through the Connect
  // dialog with the server's password typed into its box, showing pictures.
  void ConnectAsAUser(InProcessViewer& viewer) {
    viewer.Assembly().Start();
    ASSERT_TRUE(viewer.ConnectThroughDialog("127.0.0.1", port_)) << "no Connect dialog came up";
    ASSERT_TRUE(viewer.AnswerServerPassword(kPassword, 30s)) << "the password box never came";
    ASSERT_TRUE(viewer.WaitForPictures(10, 30s)) << "no pictures came";
  }

  // The finished clips (under their final names), once every clip is finished and indexed.
  std::vector<testing::RecordedClip> FinishedClips(size_t at_least) {
    std::vector<testing::RecordedClip> clips;
    PumpUntil(
        [&] {
          clips = Clips();
          const auto indexed = Indexed();
          return clips.size() >= at_least &&
                 std::none_of(clips.begin(), clips.end(), [&](const testing::RecordedClip& c) {
                   return c.provisional || !testing::IsIndexed(indexed, c.path);
                 });
        },
        10s);
    return clips;
  }

  // Records for `span` (counted from the first clip opened); the recording then stops.
  void RecordFor(InProcessViewer& viewer, std::chrono::milliseconds span) {
    viewer.Window().OnCommand(viewer::ID_RECORD);
    ASSERT_TRUE(viewer.Client().IsArmed());
    ASSERT_TRUE(PumpUntil([&] { return viewer.Client().IsRecording(); }, 10s))
        << "no clip was opened";
    PumpFor(span);
  }
};

// Connect as a user: the dialog, the password box, the Test Pattern drawn and moving.
TEST_F(ViewerStreamE2eTest, AUserConnectsLogsInAndSeesTheMovingBall) {
  WriteStationSettings(kPassword);
  auto station = StartStation();
  InProcessViewer viewer(ViewerData());
  ASSERT_EQ(viewer.Assembly().Created(), 1) << "the skin is missing from " << HALV_BIN_DIR;
  MessageBoxAnswerer boxes;
  ASSERT_NO_FATAL_FAILURE(ConnectAsAUser(viewer));
  EXPECT_TRUE(viewer.Frame().IsConnected());
  EXPECT_EQ(viewer.Client().GetPictureWidth(), 352);
  EXPECT_EQ(viewer.Client().GetPictureHeight(), 288);
  EXPECT_TRUE(PumpUntil([&] { return viewer.ShowsTestPattern(); }, 5s))
      << "the picture is not the Test Pattern";
  EXPECT_EQ(viewer.View().Picture().size(), QSize(352, 288));

  const QImage first = viewer.GrabPicture();
  PumpFor(1s);
  const QImage second = viewer.GrabPicture();
  ASSERT_FALSE(first.isNull());
  const int changed = ChangedPixels(first, second);
  EXPECT_GT(changed, 50) << "the ball does not move in the view";
  std::fprintf(stderr, "pixels changed in a second: %d of %lld\n", changed,
               static_cast<long long>(first.width()) * first.height());
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();

  // Disconnect through the same command: the view goes back to its not-connected state.
  viewer.Window().OnCommand(viewer::ID_CONNECT);
  EXPECT_TRUE(PumpUntil([&] { return !viewer.Frame().IsConnected(); }, 5s));
  EXPECT_FALSE(viewer.View().Connected());
  Stop(*station);
}

// Recording round the clock, switched off and on once (two clips) and ended by Disconnect: every
// clip starts on a key picture, its headers hold the values for its pictures and server times,
// outside tools read and decode every picture, and the index lists it.
TEST_F(ViewerStreamE2eTest, RecordedClipsAreWholeIndexedAndPlayable) {
  WriteStationSettings(kPassword);
  auto station = StartStation();
  InProcessViewer viewer(ViewerData());
  MessageBoxAnswerer boxes;
  ASSERT_NO_FATAL_FAILURE(ConnectAsAUser(viewer));
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_NO_FATAL_FAILURE(RecordFor(viewer, 3s));
  viewer.Window().OnCommand(viewer::ID_RECORD);  // off: the first clip ends
  EXPECT_FALSE(viewer.Client().IsArmed());
  ASSERT_NO_FATAL_FAILURE(RecordFor(viewer, 3s));
  viewer.Window().OnCommand(viewer::ID_CONNECT);  // Disconnect ends the second
  ASSERT_TRUE(PumpUntil([&] { return !viewer.Frame().IsConnected(); }, 5s));
  const auto after = static_cast<uint32_t>(std::time(nullptr));

  const std::vector<testing::RecordedClip> clips = FinishedClips(2);
  ASSERT_EQ(clips.size(), 2u) << "one clip per recording";
  const std::vector<RecordDbEntry> indexed = Indexed();
  for (const testing::RecordedClip& clip : clips) {
    EXPECT_FALSE(clip.provisional) << clip.path;
    EXPECT_TRUE(testing::IsIndexed(indexed, clip.path)) << clip.path;
    ExpectPlayableViewerClip(clip.path);
    ClipFacts facts;
    ASSERT_EQ(ReadClipFacts(clip.path.string(), facts), 1);
    // Server times of this machine's station, within the recording.
    EXPECT_GE(facts.trailer_start + 2, before);
    EXPECT_LE(facts.trailer_end, after + 2);
    EXPECT_GE(facts.pictures, 10u) << "about 3 s at up to 15 a second";
  }
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  Stop(*station);
}

// The streaming server killed while the viewer records: the viewer retries by itself, and the
// server started again (the station starts it only when it starts itself) brings the picture back
// without a password prompt; the clip open at the loss is finished and playable, and recording
// goes on in a new clip. A station whose password changed makes the viewer ask again.
TEST_F(ViewerStreamE2eTest, TheViewerComesBackAfterALostServerAndAsksOnlyForANewPassword) {
  WriteStationSettings(kPassword);
  auto station = StartStation();
  InProcessViewer viewer(ViewerData());
  MessageBoxAnswerer boxes;
  ASSERT_NO_FATAL_FAILURE(ConnectAsAUser(viewer));
  ASSERT_NO_FATAL_FAILURE(RecordFor(viewer, 2s));

  const pid_t server = ServerPid();
  ASSERT_NE(server, 0) << "the station's streaming server was not found";
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(testing::WaitFor([this] { return ServerPid() == 0; }, kEndTimeout));
  // The loss ends the open clip: finished under its final name and indexed.
  std::vector<testing::RecordedClip> clips = FinishedClips(1);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_FALSE(viewer.Client().IsRecording());
  const fs::path lost = clips.front().path;

  testing::ProgramProcess again(fs::path(HALV_BIN_DIR) / "castrelle", Env());
  ASSERT_TRUE(testing::WaitFor([this] { return Listening(port_); }, kStartTimeout))
      << "the server started again never listened";
  bool prompted = false;
  const uint64_t pictures_before = viewer.Pictures();
  const auto listening = std::chrono::steady_clock::now();
  // The retry comes within one 5-second period of the server listening, or two when an attempt
  // met the server still starting.
  const bool back = PumpUntil(
      [&] {
        prompted |= viewer.ServerPasswordBox() != nullptr;
        return viewer.Client().IsRecording() && viewer.Pictures() >= pictures_before + 5;
      },
      30s);
  ASSERT_TRUE(back) << "the picture did not come back by itself";
  const auto back_after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - listening);
  std::fprintf(stderr, "pictures back %lld ms after the server listened again\n",
               static_cast<long long>(back_after.count()));
  // One retry period, and the set-up exchange with a sanitized server.
  EXPECT_LT(back_after, 15s) << "the viewer does not retry every 5 s";
  EXPECT_FALSE(prompted) << "the password was asked again for the same station";
  ASSERT_TRUE(viewer.WaitForPictures(15, 10s));
  ExpectPlayableViewerClip(lost);

  // The station's password changes: the old one is refused, the viewer asks whether to try
  // again (yes), then asks for the password, and the new one brings the picture back.
  again.Signal(SIGTERM);
  Stop(*station);
  ASSERT_TRUE(again.WaitExit(kEndTimeout).has_value());
  WriteStationSettings("newpass8");
  station = StartStation();
  ASSERT_TRUE(PumpUntil([&] { return viewer.ServerPasswordBox() != nullptr; }, 45s))
      << "the viewer did not ask for the new password";
  EXPECT_EQ(boxes.Texts().size(), 1u) << "the refused password is reported once";
  ASSERT_TRUE(viewer.AnswerServerPassword("newpass8", 5s));
  EXPECT_TRUE(viewer.WaitForPictures(10, 30s)) << "the new password did not bring the picture";

  viewer.Window().OnCommand(viewer::ID_CONNECT);
  ASSERT_TRUE(PumpUntil([&] { return !viewer.Frame().IsConnected(); }, 5s));
  clips = FinishedClips(2);
  EXPECT_GE(clips.size(), 2u) << "recording did not go on in a new clip";
  const std::vector<RecordDbEntry> indexed = Indexed();
  for (const testing::RecordedClip& clip : clips)
    EXPECT_TRUE(testing::IsIndexed(indexed, clip.path)) << clip.path;
  Stop(*station);
}

// Event recording with "Display Event Video Only": the station's detection on, its ball moving 8 s
// and standing 8 s (with the 5-second hold an event lasts about 13 s, then 3 s of quiet). The
// viewer shows pictures only during an event, lights the motion slot from the event's start to
// its end, and records one clip per event, finished at its end, flagged as an event in the index
// and playable.
TEST_F(ViewerStreamE2eTest, EventRecordingAndEventOnlyDisplayFollowTheStationsEvents) {
  test_pattern_ = "motion-period=8";
  WriteStationSettings("", true);
  ASSERT_TRUE(testing::WriteFileBytes(
      ViewerData() / "halvorantis.Ini",
      "[Preference]\nnMinFreeSpace=300\nnTimeout=3\nnRecordType=1\nbRecycle=0\nnFileLength=5\n"
      "fDisplayEventOnly=1\n[Advance]\nm_nVideoSize=0\nm_nVQuality=5\nm_nFrameRate=15\n"));
  auto station = StartStation();
  InProcessViewer viewer(ViewerData());
  ASSERT_EQ(viewer.Assembly().Created(), 1);
  MessageBoxAnswerer boxes;
  viewer.Assembly().Start();
  ASSERT_TRUE(viewer.ConnectThroughDialog("127.0.0.1", port_));
  ASSERT_TRUE(PumpUntil([&] { return viewer.Frame().IsConnected(); }, 30s));
  viewer.Window().OnCommand(viewer::ID_RECORD);
  ASSERT_TRUE(viewer.Client().IsArmed());

  const auto motion = [&] { return viewer.View().InfoBar()->IconState(viewer::kSlotMotion); };
  // An event that starts while armed: it is recorded from its first key picture.
  ASSERT_TRUE(PumpUntil([&] { return motion() == 0; }, 30s)) << "no quiet spell came";
  ASSERT_TRUE(PumpUntil([&] { return motion() == 1; }, 30s)) << "no event began";
  ASSERT_TRUE(viewer.WaitForPictures(15, 15s)) << "no pictures in the event";
  EXPECT_TRUE(PumpUntil([&] { return viewer.Client().IsRecording(); }, 5s))
      << "the event was not recorded";
  ASSERT_TRUE(PumpUntil([&] { return motion() == 0; }, 30s)) << "the event did not end";
  EXPECT_TRUE(PumpUntil([&] { return !viewer.Client().IsRecording(); }, 5s))
      << "the event's clip was not finished at its end";
  // In the quiet after it, no pictures come (a few in flight at the end may still arrive).
  PumpFor(300ms);
  const uint64_t at_quiet = viewer.Pictures();
  PumpFor(1500ms);
  if (motion() == 0) {
    EXPECT_LE(viewer.Pictures(), at_quiet + 1) << "pictures came outside an event";
  }

  viewer.Window().OnCommand(viewer::ID_CONNECT);
  ASSERT_TRUE(PumpUntil([&] { return !viewer.Frame().IsConnected(); }, 5s));
  const std::vector<testing::RecordedClip> clips = FinishedClips(1);
  ASSERT_GE(clips.size(), 1u);
  const std::vector<RecordDbEntry> indexed = Indexed();
  for (const testing::RecordedClip& clip : clips) {
    SCOPED_TRACE(clip.path.string());
    const auto entry = std::find_if(indexed.begin(), indexed.end(), [&](const RecordDbEntry& r) {
      return r.Path() == clip.path.string();
    });
    ASSERT_NE(entry, indexed.end()) << "not in the index";
    EXPECT_EQ(entry->event, 1) << "an event clip without the event flag";
    ExpectPlayableViewerClip(clip.path);
  }
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  Stop(*station);
}

}  // namespace
}  // namespace halv::viewer_e2e

int main(int argc, char** argv) { return halv::viewer_e2e::ViewerE2eMain(argc, argv); }
