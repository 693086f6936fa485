// The player's parts joined as the program joins them, on a small clip of the station's form in
// a storage folder of its own: the tree lists it, a selection opens and plays it, the menu's
// commands and keys reach the playback window, their enabled and checked states follow what is
// open, and the main window stays fitted around the playback window.
#include "player/app/player_assembly.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>
#include <QStatusBar>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/clip_trailer.h"
#include "common/language.h"
#include "common/record_clip_files.h"
#include "common/string_table.h"
#include "playback/gst/tests/clip_writer.h"
#include "player/core/main_frame.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/ui/left_view.h"
#include "player/ui/main_frame_wnd.h"
#include "player/ui/pelmoray_view.h"
#include "player/ui/player_window.h"
#include "player/ui/video_surface.h"
#include "testing/fake_ports.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ids = halv::pelmoray;
using halv::testing_fakes::CallLog;
using halv::testing_fakes::FakePeers;

// Returns false when done() has not come true within ms milliseconds, so callers assert on the
// result instead of hanging.
bool Pump(const std::function<bool()>& done, int ms = 10000) {
  return halv::testing::PumpUntil(done, std::chrono::milliseconds(ms));
}

// sendEvent runs the handlers before it returns and does not take ownership, so the event can live
// on the stack. Only the press is sent, no release.
void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
}

// Each test gets a fresh assembly over one real clip in a private storage folder, with faked peers
// and a silent audio sink. The clip and the settings file must be on disk before the assembly is
// made, because its constructor reads the settings and Start() opens the index.
class PlayerAssemblyTest : public halv::testing::IsolatedEnvTest {
 protected:
  void SetUp() override {
    // A 4-second clip of 60 pictures with sound, recorded 10:00:00 to 10:00:04 with one event
    // from 10:00:01 to 10:00:02.
    const auto start = halv::LocalTimeOf({2026, 12, 18}, 10, 0, 0);
    ASSERT_TRUE(start.has_value());
    start_ = *start;
    const fs::path day = storage_ / "2026-12-18";
    fs::create_directories(day);
    clip_ = day / "kx1000001000041.avi";
    halv::playback_test::ClipRecipe recipe;
    // 60 pictures over 4 seconds make 15 a second.
    recipe.pictures = 60;
    std::string why;
    ASSERT_TRUE(halv::playback_test::WriteClip(clip_.string(), recipe, &why)) << why;
    CRecordEventList events;
    // Event times are absolute seconds, not offsets into the clip: start_ + 1 is 10:00:01.
    events.Append({RecordEvent::kMotion, static_cast<uint32_t>(start_ + 1),
                   static_cast<uint32_t>(start_ + 2)});
    ASSERT_EQ(halv::WriteExtraInfo(clip_.string(), static_cast<uint32_t>(start_),
                                   static_cast<uint32_t>(start_ + 4), events, nullptr),
              1);
    fs::create_directories(data_);
    // Auto-play is off so that an opened clip stays stopped until a test plays it.
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        data_ / "halvorantis.Ini",
        "[Preference]\nsStoragePath=" + storage_.string() + "\nfAutoPlay=0\n"));
    folders_ = ids::MakePlayerFolders(HALV_BIN_DIR, data_, false);

    halv::GstPlaybackOptions options;
    options.make_audio_sink = [] {
      halv::gst::ElementPtr sink(gst_element_factory_make("fakesink", nullptr));
      // fakesink discards the sound, so no audio device is needed; sync makes it keep to the
      // clock, which it does not do by default, so playback does not race ahead.
      if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
      return sink;
    };
    assembly_ = std::make_unique<PlayerAssembly>(language_, folders_, peers_, options);
    ASSERT_EQ(assembly_->Created(), 1);
    assembly_->Start();
  }

  // The assembly keeps references to language_ and peers_, so it goes first, while they and the
  // folders still exist.
  void TearDown() override { assembly_.reset(); }

  CMainFrameWnd& Window() { return assembly_->Window(); }
  CPlayerWnd& Player() { return assembly_->Player(); }
  // The comma operator refreshes the actions before the state is read; without it the test could
  // see the state from before the last command.
  bool Enabled(int id) { return Window().UpdateActions(), Window().Action(id)->isEnabled(); }
  bool Checked(int id) { return Window().UpdateActions(), Window().Action(id)->isChecked(); }

  void OpenTheClip() {
    QTreeWidgetItem* item = Window().Tree()->FindRecordItem(start_);
    ASSERT_NE(item, nullptr);
    // Making the item current is what opens the clip, within this call, so IsOpen() is checked at
    // once. The first picture arrives later and has to be waited for.
    Window().Tree()->setCurrentItem(item);
    ASSERT_TRUE(Player().IsOpen()) << Player().LastError();
    ASSERT_TRUE(Pump([this] { return Window().PlayerWindow()->Video()->HasPicture(); }));
  }

  fs::path storage_ = root_ / "records";
  fs::path data_ = data_home_ / "halvorantis";
  fs::path clip_;
  std::time_t start_ = 0;
  // Declaration order matters from here on: peers_ is built on log_, and assembly_ comes last
  // because it borrows language_ and peers_.
  CLanguage language_{halv::PelmorayStringTable()};
  CallLog log_;
  FakePeers peers_{log_};
  ids::PlayerFolders folders_;
  std::unique_ptr<PlayerAssembly> assembly_;
};

TEST_F(PlayerAssemblyTest, TheTreeListsTheClipAndASelectionOpensIt) {
  CLeftView* tree = Window().Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "2026-12-18");
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "10:00:00");
  for (int id : {ids::ID_PLAY_PLAY, ids::ID_PLAY_NEXT_FRAME, ids::ID_SPEED_16}) {
    EXPECT_FALSE(Enabled(id)) << id << " without a clip";
  }
  EXPECT_FALSE(Enabled(ids::ID_FILE_RETURN_MAIN_DB)) << "the main index is shown";

  OpenTheClip();
  EXPECT_EQ(Player().Frames(), 60);
  EXPECT_EQ(Player().State(), CPlayerWnd::kStopped) << "auto-play is off in the settings";
  EXPECT_FALSE(Checked(ids::ID_PLAY_AUTOPLAY));
  for (int id : {ids::ID_PLAY_PLAY, ids::ID_PLAY_NEXT_FRAME, ids::ID_SPEED_16}) {
    EXPECT_TRUE(Enabled(id)) << id << " with a clip";
  }
  EXPECT_TRUE(Checked(ids::ID_SPEED_1));

  // Selecting the shown record once more closes it; once more again opens it.
  Window().Tree()->setCurrentItem(nullptr);
  // With no current item left, clip and picture must both be gone within the call, as nothing is
  // pumped in between.
  EXPECT_FALSE(Player().IsOpen());
  EXPECT_FALSE(Window().PlayerWindow()->Video()->HasPicture());
}

TEST_F(PlayerAssemblyTest, MenuCommandsAndKeysReachThePlaybackWindow) {
  OpenTheClip();
  // Next Frame through the menu's shortcut, then a digit through the key hook.
  Key(Window().Tree(), Qt::Key_Right);
  // The step finishes asynchronously, so the position is waited for before the seek bar is read.
  // The digit key below is checked without waiting.
  EXPECT_TRUE(Pump([this] { return Player().Position() > 0; }));
  EXPECT_EQ(Window().PlayerWindow()->GetSeekPosition(), 2u);
  Key(Window().Tree(), Qt::Key_3);
  EXPECT_EQ(Window().PlayerWindow()->GetSeekPosition(), 5u);

  Window().OnCommand(ids::ID_PLAY_PLAY);
  EXPECT_EQ(Player().State(), CPlayerWnd::kRunning);
  Window().OnCommand(ids::ID_PLAY_PLAY);
  EXPECT_EQ(Player().State(), CPlayerWnd::kPaused) << "Play on a running clip pauses it";

  // Counting up from 1/16 with a doubling per id, five steps give 1/16 x 32 = 2.
  Window().OnCommand(ids::ID_SPEED_1_16 + 5);  // x 2
  EXPECT_DOUBLE_EQ(Player().GetRate(), 2.0);
  EXPECT_TRUE(Checked(ids::ID_SPEED_1_16 + 5));

  Window().OnCommand(ids::ID_PLAY_MUTE);
  EXPECT_TRUE(Checked(ids::ID_PLAY_MUTE));
  // The settings file starts with auto-play off, so a single toggle turns it on.
  Window().OnCommand(ids::ID_PLAY_AUTOPLAY);
  EXPECT_TRUE(Checked(ids::ID_PLAY_AUTOPLAY));
  EXPECT_TRUE(assembly_->Frame().Settings().AutoPlay()) << "the toggle becomes the setting";

  // Forward jumps to the event's start, one second into the clip.
  Window().OnCommand(ids::ID_PLAY_STOP);
  Window().OnCommand(ids::ID_PLAY_FORWARD);
  // The clip's only event begins at start_ + 1, so the shown time must read 10:00:01, and must do
  // so as soon as the command returns.
  EXPECT_EQ(Player().ShownTime(), start_ + 1);
}

TEST_F(PlayerAssemblyTest, TheWindowStaysFittedAroundThePlaybackWindow) {
  OpenTheClip();
  CPlayerWindow* playback = Window().PlayerWindow();
  QWidget* pane = playback->parentWidget();
  for (int i = 0; i < 3; ++i) {
    Window().OnCommand(ids::ID_PLAY_ZOOM);
    // Lets pending resize and layout events run, so the sizes compared below are the settled ones.
    QApplication::processEvents();
    // The margin is 10 on every side, so the pane is 10 + 10 = 20 larger each way and the playback
    // window sits at 10,10.
    EXPECT_EQ(pane->size(), playback->size() + QSize(20, 20)) << "zoom " << i;
    EXPECT_EQ(playback->pos(), QPoint(10, 10));
    // geometry() is relative to the pane's parent, so it is shifted into window coordinates. A
    // pane at 3,4 in its parent and 203,30 in the window moves by 200,26 and lands at 203,30.
    EXPECT_TRUE(Window().rect().contains(
        pane->geometry().translated(pane->mapTo(&Window(), QPoint(0, 0)) - pane->pos())));
  }
  // Checked after the third zoom: 2 x 176 = 352 wide and 2 x 144 = 288 high.
  EXPECT_EQ(playback->VideoRect().size(), QSize(352, 288)) << "a 176-wide clip doubles";
  const QSize before = Window().size();
  Window().OnCommand(ids::ID_VIEW_STATUS_BAR);
  // Only a smaller height is asked for, since the bar's own height depends on the style and font.
  EXPECT_LT(Window().height(), before.height()) << "hiding the status bar refits the window";
  EXPECT_FALSE(Checked(ids::ID_VIEW_STATUS_BAR));
}

}  // namespace

int main(int argc, char** argv) {
  // The suite's decoder lies in the build's plug-in folder.
  ::setenv("GST_PLUGIN_PATH", HALV_BIN_DIR "/gstreamer-1.0", 1);
  // GStreamer scans the plug-in path during gst_init, so the variable has to be set before it. The
  // fixture creates elements, so this must also come before the tests run.
  gst_init(&argc, &argv);
  return halv::testing::QtTestMain(argc, argv);
}
