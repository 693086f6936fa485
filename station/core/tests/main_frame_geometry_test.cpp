// Pure parts of the main frame: window sizing around the video, sizing drags, the work-area
// clamp, the menu enabling table, the schedule arithmetic and the folder set-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "station/core/frame_geometry.h"
#include "station/core/main_frame.h"
#include "station/core/menu_state.h"
#include "station/core/schedule.h"
#include "station/core/station_ids.h"
#include "testing/file_access.h"
#include "testing/temp_dir.h"

namespace {

namespace ids = halv::ostravane;
using halv::FrameRect;
using halv::FrameSize;
using halv::SizingEdge;

// Below 220 pixels the width is raised to 220 and the height follows the aspect: 160x120 becomes
// 220 x (220 * 120 / 160) = 220x165, and 176x144 becomes 220x180. One pixel over the limit,
// 221x100 stays as it is.
TEST(VideoArea, NarrowVideosAreWidenedKeepingAspect) {
  EXPECT_EQ(halv::VideoAreaForFormat({160, 120}), (FrameSize{220, 165}));
  EXPECT_EQ(halv::VideoAreaForFormat({221, 100}), (FrameSize{221, 100}));
  // An empty format has no aspect to keep, so a fixed 352x288 stands in for it.
  EXPECT_EQ(halv::VideoAreaForFormat({0, 0}), (FrameSize{352, 288}));
  EXPECT_EQ(halv::VideoAreaForFormat({176, 144}), (FrameSize{220, 180}));
}

// Three layers add up around the video: the skin borders give the view, then the status bar and
// the non-client frame give the window. Together they take 20 + 8 = 28 pixels of width and 20 + 20
// + 50 = 90 of height.
TEST(SizeToVideo, FitsTheScreenWidthThenItsHeight) {
  halv::SizeToVideoInput in;
  in.skin_borders = {20, 20};
  in.status_bar_height = 20;
  in.non_client = {8, 50};
  in.screen = {1024, 768};

  in.video = {640, 480};
  auto r = halv::ComputeSizeToVideo(in);
  EXPECT_EQ(r.video, (FrameSize{640, 480}));
  EXPECT_EQ(r.view, (FrameSize{660, 500}));
  EXPECT_EQ(r.window, (FrameSize{668, 570}));
  // Overhead is what the window adds to the view, not to the video: 668 - 660 = 8 and 570 - 500 =
  // 70. The skin borders are not part of it.
  EXPECT_EQ(r.overhead, (FrameSize{8, 70}));
  // Max video keeps 4:3 inside 1024-28 by 768-90.
  EXPECT_EQ(r.max_video, (FrameSize{904, 678}));

  in.video = {1280, 960};
  r = halv::ComputeSizeToVideo(in);
  // Width: 1308 > 1024 cuts 284 -> 996 x 747; height: 837 > 768 cuts 69 -> 678 high, 904 wide.
  EXPECT_EQ(r.video, (FrameSize{904, 678}));
  // The fitted window adds the same layers back: 904 + 28 = 932 wide and 678 + 90 = 768 high,
  // exactly the screen height.
  EXPECT_EQ(r.window, (FrameSize{932, 768}));
  EXPECT_LE(r.window.cx, in.screen.cx);
}

// The borders alone exceed the screen, 400 against 300 and 400 against 200, so the room left for
// the video is negative. Both sides must still come out as at least 1, because later aspect
// arithmetic may divide by them.
TEST(SizeToVideo, ScreenSmallerThanTheFrameNeverDividesByZero) {
  halv::SizeToVideoInput in;
  in.video = {352, 288};
  in.skin_borders = {400, 400};
  in.screen = {300, 200};
  const auto r = halv::ComputeSizeToVideo(in);
  EXPECT_GE(r.video.cx, 1);
  EXPECT_GE(r.video.cy, 1);
}

// One drag: the window rectangle proposed by the user, the edge being pulled and the rectangle
// that must come back. Members are left, top, right, bottom.
struct DragCase {
  FrameRect rect;
  SizingEdge edge;
  FrameRect expected;
};

class SizingDrag : public ::testing::TestWithParam<DragCase> {};

// The rectangles are whole windows, so the overhead of 10 by 60 comes off before the video is
// judged and goes back on afterwards. The minimum video is then 220x165 and the maximum 800x600.
TEST_P(SizingDrag, KeepsAspectMinimumAndTopLeft) {
  halv::SizingInput in;
  in.aspect = {0, 0};  // no format: 4:3
  in.overhead = {10, 60};
  in.max_video = {800, 600};
  EXPECT_EQ(halv::AdjustSizingRect(GetParam().rect, GetParam().edge, in), GetParam().expected);
}

// Google Test accepts only letters, digits and underscores in a parameter name and needs each name
// to be unique; the case's index at the end keeps two drags of the same edge apart.
std::string DragName(const ::testing::TestParamInfo<DragCase>& drag) {
  // Indexed by the numeric value of SizingEdge, so the order must match the enum. Entry 0 is blank
  // and only keeps the positions aligned.
  static constexpr const char* kEdges[] = {
      "", "Left", "Right", "Top", "TopLeft", "TopRight", "Bottom", "BottomLeft", "BottomRight"};
  return std::string(kEdges[static_cast<int>(drag.param.edge)]) + "Edge" +
         std::to_string(drag.index);
}

// A side edge lets the width lead and the top or bottom edge the height. Traced for the first
// case: 160 - 60 = 100 high is raised to 165, 4:3 makes it 220 wide, and the overhead gives
// 230x225, hence right 330 and bottom 275. In the last case 2000 - 60 = 1940 high would need over
// 2500 of width, so 800x600 applies and the window is 810x660.
INSTANTIATE_TEST_SUITE_P(
    Drags, SizingDrag,
    ::testing::Values(
        // The bottom edge dragged to a 100-pixel video: 165 high, 220 wide.
        DragCase{{100, 50, 500, 50 + 160}, SizingEdge::kBottom, {100, 50, 330, 50 + 225}},
        // The right edge dragged to 150 wide: 220 x 165.
        DragCase{{100, 50, 260, 400}, SizingEdge::kRight, {100, 50, 330, 275}},
        // The left edge widening the window: the right edge moves instead, top-left stays.
        DragCase{{0, 50, 410, 400}, SizingEdge::kLeft, {0, 50, 410, 50 + 300 + 60}},
        // Too wide for the screen: capped at the maximum, aspect kept.
        DragCase{{0, 0, 2000, 100}, SizingEdge::kBottomRight, {0, 0, 810, 660}},
        // Too tall from the top edge: capped by the width.
        DragCase{{0, 0, 100, 2000}, SizingEdge::kTop, {0, 0, 810, 660}}),
    DragName);

// The window is moved, never resized: each expected rectangle keeps the width and height it came
// with. In the first case 1024 - 974 = 50 pixels show, so both left and right shift by 50.
TEST(ClampToWorkArea, KeepsAHundredPixelsOnTheWorkArea) {
  const FrameRect work{0, 0, 1024, 740};
  // Only 50 pixels left on the right: pushed back to 100.
  EXPECT_EQ(halv::ClampToWorkArea({974, 10, 1374, 310}, work), (FrameRect{924, 10, 1324, 310}));
  // Off the left edge.
  EXPECT_EQ(halv::ClampToWorkArea({-350, 10, 50, 310}, work), (FrameRect{-300, 10, 100, 310}));
  // Below the bottom and above the top.
  EXPECT_EQ(halv::ClampToWorkArea({10, 700, 410, 1000}, work), (FrameRect{10, 640, 410, 940}));
  // Only 10 pixels reach below the top edge, so the window moves down by 90, from -290 to -200.
  // Its top may stay outside the work area.
  EXPECT_EQ(halv::ClampToWorkArea({10, -290, 410, 10}, work), (FrameRect{10, -200, 410, 100}));
  // Fully on screen, and a window too small to judge: left alone.
  EXPECT_EQ(halv::ClampToWorkArea({10, 10, 410, 310}, work), (FrameRect{10, 10, 410, 310}));
  // At 99 pixels wide the window could not show a hundred, so it is not moved even though it lies
  // wholly off the right side.
  EXPECT_EQ(halv::ClampToWorkArea({2000, 10, 2099, 310}, work), (FrameRect{2000, 10, 2099, 310}));
}

// has_mask is left at its default here, and the next test sets it: that flag, not logged_in, is
// what makes the menu wait for a login. The other flags are switched on so that no item is gray
// for a reason of its own.
TEST(MenuTable, WithoutPasswordEverythingIsOpenAndLoginGrayed) {
  halv::MenuState s;
  s.logged_in = true;
  s.graph_running = true;
  s.audio_device = true;
  s.server_enabled = true;
  // Relies on the menu ids being consecutive from kMenuDevices to kMenuHelp; a menu numbered
  // outside that range would go unchecked.
  for (int menu = ids::kMenuDevices; menu <= ids::kMenuHelp; ++menu) {
    for (const auto& item : halv::ComputeMenuState(menu, s)) {
      EXPECT_EQ(item.enabled, item.id != ids::ID_COMMAND_LOGIN) << item.id;
    }
  }
  // The login item changes its text with the state: 61323 here, 61322 in the next test while a
  // login is still due.
  EXPECT_EQ(halv::ComputeMenuItem(ids::ID_COMMAND_LOGIN, s).text_id, 61323);
}

// The same ids are checked before and after the login with nothing else changed, so the difference
// can come only from logged_in.
TEST(MenuTable, WithPasswordProtectedItemsWaitForTheLogin) {
  halv::MenuState s;
  s.has_mask = true;
  s.logged_in = false;
  s.graph_running = true;
  s.audio_device = true;
  s.server_enabled = true;
  // These must work before the login. The login command itself has to be among them, or a locked
  // station could not be opened from its menu.
  const int always[] = {ids::ID_VIEW_RESTORE_SIZE, ids::ID_VIEW_ALWAYS_ON_TOP,
                        ids::ID_VIEW_FULL_SCREEN,  ids::ID_HELP,
                        ids::ID_APP_ABOUT,         ids::ID_APP_EXIT,
                        ids::ID_VIEW_MENU_BAR,     ids::ID_VIEW_STATUS_BAR,
                        ids::ID_COMMAND_LOGIN};
  const int guarded[] = {16,
                         35,
                         42,
                         57,
                         ids::ID_OPTIONS_PREFERENCES,
                         ids::ID_OPTIONS_REMOTE_ACCESS,
                         ids::ID_OPTIONS_EVENT_NOTIFICATIONS,
                         ids::ID_OPTIONS_MOTION_MASK,
                         ids::ID_COMMAND_RECORD,
                         ids::ID_COMMAND_SNAPSHOT,
                         ids::ID_COMMAND_SEARCH_RECORDS,
                         ids::ID_COMMAND_DETECTION,
                         ids::ID_COMMAND_LIVE_SOUND,
                         ids::ID_VIEW_LOGS,
                         ids::ID_VIEW_REMOTE_CONNECTIONS};
  for (int id : always) EXPECT_TRUE(halv::IsCommandEnabled(id, s)) << id;
  for (int id : guarded) EXPECT_FALSE(halv::IsCommandEnabled(id, s)) << id;
  EXPECT_EQ(halv::ComputeMenuItem(ids::ID_COMMAND_LOGIN, s).text_id, 61322);
  s.logged_in = true;
  for (int id : guarded) EXPECT_TRUE(halv::IsCommandEnabled(id, s)) << id;
  // What needs more than the login.
  s.graph_running = false;
  // From here the flags are switched off one after another and not restored, so the order of these
  // checks matters. Recording stays enabled without a running graph, while item 20 and the motion
  // options do not.
  EXPECT_FALSE(halv::IsCommandEnabled(20, s));
  EXPECT_FALSE(halv::IsCommandEnabled(ids::ID_OPTIONS_MOTION_OPTIONS, s));
  EXPECT_TRUE(halv::IsCommandEnabled(ids::ID_COMMAND_RECORD, s));
  s.audio_device = false;
  EXPECT_FALSE(halv::IsCommandEnabled(ids::ID_COMMAND_LIVE_SOUND, s));
  s.server_enabled = false;
  EXPECT_FALSE(halv::IsCommandEnabled(ids::ID_VIEW_REMOTE_CONNECTIONS, s));
}

// Checks whether an item is ticked, not whether it is enabled. Detection is not set, so its item
// shows that an untouched flag gives no tick.
TEST(MenuTable, ChecksFollowTheState) {
  halv::MenuState s;
  s.recording_on = true;
  s.always_on_top = true;
  s.menu_bar_shown = false;
  EXPECT_TRUE(halv::ComputeMenuItem(ids::ID_COMMAND_RECORD, s).checked);
  EXPECT_FALSE(halv::ComputeMenuItem(ids::ID_COMMAND_DETECTION, s).checked);
  EXPECT_TRUE(halv::ComputeMenuItem(ids::ID_VIEW_ALWAYS_ON_TOP, s).checked);
  EXPECT_FALSE(halv::ComputeMenuItem(ids::ID_VIEW_MENU_BAR, s).checked);
}

// One tm is changed step by step through the test, so each check depends on the assignments above
// it.
TEST(Schedule, DelayToTheNextFullHourAndTheHourBits) {
  std::tm t{};
  t.tm_hour = 7;
  t.tm_min = 59;
  t.tm_sec = 50;
  t.tm_wday = 1;
  EXPECT_EQ(halv::MsToNextFullHour(t), 10000);
  t.tm_min = 0;
  t.tm_sec = 0;
  // Exactly on the hour the answer is a whole hour, 3600000 ms, and not 0; a timer armed with 0
  // would fire again at once for the same hour.
  EXPECT_EQ(halv::MsToNextFullHour(t), 3600000);
  t.tm_min = 59;
  // 59 * 60 + 60 is already 3600 seconds, so plain subtraction would leave 0. The result must
  // still be positive.
  t.tm_sec = 60;  // a leap second
  EXPECT_GT(halv::MsToNextFullHour(t), 0);

  std::array<int, 7> week{};
  // The array is indexed by tm_wday, with Sunday as 0, and bit n of a day's value stands for hour
  // n. 768 is 256 + 512, bits 8 and 9, so Monday is on from 8:00 until 10:00: hour 8 passes and
  // hour 10 does not.
  week[1] = 768;
  t.tm_hour = 8;
  EXPECT_TRUE(halv::IsScheduledHour(week, t));
  t.tm_hour = 10;
  EXPECT_FALSE(halv::IsScheduledHour(week, t));
  // Same hour on Tuesday, whose value is 0: the hours of one day must not leak into another.
  t.tm_wday = 2;
  t.tm_hour = 8;
  EXPECT_FALSE(halv::IsScheduledHour(week, t));
  // 0x800000 is bit 23, the last hour of the day, on the last index of the week, so both upper
  // limits are covered at once.
  week[6] = static_cast<int>(0x800000u);  // Saturday 23:00
  t.tm_wday = 6;
  t.tm_hour = 23;
  EXPECT_TRUE(halv::IsScheduledHour(week, t));
}

TEST(StationFolders, FirstRunCopiesNeverOverwrite) {
  halv::testing::TempDir program;
  halv::testing::TempDir home;
  halv::testing::WriteFileBytes(program / "halvorantis.ini", "[Preference]\nnFileLength=7\n");
  halv::testing::WriteFileBytes(program / "mask.dat", "default mask");
  // Neither "deep" nor "share" exists yet, so the set-up has to create the parents as well.
  const auto f = halv::SetUpStationFolders(program.path(), home.path() / "deep" / "share");
  EXPECT_EQ(f.data_folder, home.path() / "deep" / "share" / "halvorantis");
  // The copies change their spelling, from halvorantis.ini to halvorantis.Ini and from mask.dat to
  // Mask.Dat. On a case-sensitive file system these are different names, so the tests must use the
  // exact form.
  EXPECT_EQ(f.settings_path, f.data_folder / "halvorantis.Ini");
  for (const char* sub : {"mail", "ftp", "records"}) {
    EXPECT_TRUE(std::filesystem::is_directory(f.data_folder / sub)) << sub;
  }
  EXPECT_EQ(halv::testing::ReadFileBytes(f.settings_path), "[Preference]\nnFileLength=7\n");
  EXPECT_EQ(halv::testing::ReadFileBytes(f.data_folder / "Mask.Dat"), "default mask");
  struct stat st {};
  ASSERT_EQ(::stat(f.data_folder.c_str(), &st), 0);
  // The mask 0777 drops the file type bits that stat also returns. What remains must be access for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A user's own files survive the next start.
  halv::testing::WriteFileBytes(f.settings_path, "mine");
  halv::testing::WriteFileBytes(f.data_folder / "Mask.Dat", "my mask");
  // Same folders as the first call, so both targets now exist; a second copy would bring the
  // program's contents back.
  halv::SetUpStationFolders(program.path(), home.path() / "deep" / "share");
  EXPECT_EQ(halv::testing::ReadFileBytes(f.settings_path), "mine");
  EXPECT_EQ(halv::testing::ReadFileBytes(f.data_folder / "Mask.Dat"), "my mask");
}

// With no data home there is no subfolder to add: the program folder itself holds the data. The
// capitals in "Opt" and "Halvorantis" show that the path is not folded to lower case.
TEST(StationFolders, WithoutADataHomeTheProgramFolderServesAndKeepsItsCase) {
  halv::testing::TempDir base;
  const auto program = base.path() / "Opt" / "Halvorantis";
  std::filesystem::create_directories(program);
  const auto f = halv::SetUpStationFolders(program, std::nullopt);
  EXPECT_EQ(f.data_folder, program);
  EXPECT_EQ(f.settings_path, program / "halvorantis.Ini");
}

}  // namespace

namespace {

// A data folder set up by the user as a symlink to recordings on another disk is used as it is.
TEST(StationFolders, SymlinkedDataFolderOfTheUserIsUsed) {
  halv::testing::TempDir program;
  halv::testing::TempDir home;
  const auto disk = home.path() / "disk" / "surveillance";
  std::filesystem::create_directories(disk);
  std::filesystem::create_directories(home.path() / "share");
  std::filesystem::create_directory_symlink(disk, home.path() / "share" / "halvorantis");
  const auto f = halv::SetUpStationFolders(program.path(), home.path() / "share");
  // The path given back is the link, not its target, while the records folder checked below
  // appears on the other disk through it.
  EXPECT_EQ(f.data_folder, home.path() / "share" / "halvorantis");
  // The message after << is evaluated only when the check fails, that is when there is a notice,
  // so front() is not called on an empty list.
  EXPECT_TRUE(f.notices.empty()) << f.notices.front().text;
  EXPECT_TRUE(std::filesystem::is_directory(disk / "records"));
}

// A data folder another user could write into is refused, and the user is told so.
TEST(StationFolders, UnsafeDataFolderIsRefusedWithANoticeForTheUser) {
  struct Case {
    const char* what;
    bool symlink;
  };
  for (const Case c :
       {Case{"a symlink to another user's folder", true}, Case{"a folder open to others", false}}) {
    SCOPED_TRACE(c.what);
    halv::testing::TempDir program;
    halv::testing::TempDir home;
    const auto data = home.path() / "share" / "halvorantis";
    // Only the parent is made here; the data folder itself must not exist yet, as each branch
    // creates it in its own way.
    std::filesystem::create_directories(data.parent_path());
    if (c.symlink) {
      // ASSERT ends the whole test if the folder cannot be planted; without it the link would lead
      // nowhere and the case would check something else.
      ASSERT_TRUE(halv::testing::PlantForeignFolder(home.path() / "theirs"));
      std::filesystem::create_directory_symlink(home.path() / "theirs", data);
    } else {
      // The mode is set by a separate chmod because the process umask usually strips write access
      // for others when a folder is created.
      std::filesystem::create_directory(data);
      ::chmod(data.c_str(), 0777);
    }
    const auto f = halv::SetUpStationFolders(program.path(), home.path() / "share");
    // Refusal does not stop the set-up: it falls back to the program folder, as it does without a
    // data home.
    EXPECT_EQ(f.data_folder, program.path());
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_TRUE(f.notices[0].ask_user);
    // The text must name both the refused folder and the one used instead, so the user can tell
    // where the files go.
    EXPECT_NE(f.notices[0].text.find(data.string()), std::string::npos) << f.notices[0].text;
    EXPECT_NE(f.notices[0].text.find(program.path().string()), std::string::npos);
  }
}

// A settings file too large to be read is kept aside, and the defaults take its place so that
// this session's settings can be written.
TEST(StationFolders, OversizedSettingsFileIsKeptAsideAndTheDefaultsServe) {
  halv::testing::TempDir program;
  halv::testing::TempDir home;
  halv::testing::WriteFileBytes(program / "halvorantis.ini", "[Preference]\nnFileLength=7\n");
  const auto data = home.path() / "halvorantis";
  // The folder is made in advance and closed to others with mode 0700, so that it is accepted and
  // only the size of the settings file is at issue.
  std::filesystem::create_directories(data);
  ::chmod(data.c_str(), 0700);
  // 4u << 20 is 4194304, so the file is 4 MiB of filler plus its two lines. Its nFileLength is 9
  // where the default file has 7, which shows whose contents end up where.
  const std::string big = "[Preference]\nnFileLength=9\n" + std::string(4u << 20, ';');
  ASSERT_TRUE(halv::testing::WriteFileBytes(data / "halvorantis.Ini", big));
  const std::time_t now = std::time(nullptr);
  const auto f = halv::SetUpStationFolders(program.path(), home.path(), now);
  EXPECT_EQ(halv::testing::ReadFileBytes(f.settings_path), "[Preference]\nnFileLength=7\n");
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    // Only the start of the name is matched, so the test does not depend on what follows the
    // prefix.
    if (entry.path().filename().string().starts_with("halvorantis.Ini.too-large-"))
      aside.push_back(entry.path());
  }
  // Stops here if there is not exactly one kept file, since aside[0] is read next. Its bytes must
  // equal the original in full: the file is set aside, not cut short.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(halv::testing::ReadFileBytes(aside[0]), big);
  ASSERT_EQ(f.notices.size(), 1u);
  // Unlike the refused folder above, this notice only informs: ask_user stays false, and the text
  // names the kept file so that the user can find it.
  EXPECT_FALSE(f.notices[0].ask_user);
  EXPECT_NE(f.notices[0].text.find(aside[0].string()), std::string::npos) << f.notices[0].text;
}

}  // namespace
