#include "player/core/main_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/record_storage.h"
#include "platform/ini_file.h"
#include "testing/fake_ports.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::ScopedEnv;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;
using namespace halv::pelmoray;
using halv::testing_fakes::CallLog;
using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeWindow;

// 2006-03-31 00:00:00 UTC.
constexpr RecordTime kMar31 = 1143763200;
constexpr RecordTime kHour = 3600;

// The record tree: days with their records in the order added, one selected item.
class FakeTree : public IRecordTreeView {
 public:
  struct Item {
    int kind;
    std::string text;
    RecordTime time;
  };
  void Clear() override {
    items.clear();
    selected.reset();
    ++fills;
  }
  void AddDay(int year, int month, int day) override {
    items.push_back({TreeSelection::kDay, std::to_string(year * 10000 + month * 100 + day), 0});
  }
  void AddRecord(std::string_view text, bool, RecordTime start) override {
    // A day item carries the start of its first record.
    if (items.back().kind == TreeSelection::kDay && items.back().time == 0)
      items.back().time = start;
    items.push_back({TreeSelection::kRecord, std::string(text), start});
  }
  std::optional<TreeSelection> Selected() const override {
    if (!selected || *selected >= items.size()) return std::nullopt;
    return TreeSelection{items[*selected].kind, items[*selected].time};
  }
  void RemoveSelected() override {
    if (!selected || *selected >= items.size()) return;
    size_t end = *selected + 1;
    if (items[*selected].kind == TreeSelection::kDay)
      while (end < items.size() && items[end].kind == TreeSelection::kRecord) ++end;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(*selected),
                items.begin() + static_cast<std::ptrdiff_t>(end));
    selected.reset();
  }
  // Selects the item with this text ("20060331" or "01:00:00").
  void Select(const std::string& text) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.text == text; });
    ASSERT_NE(it, items.end()) << text;
    selected = static_cast<size_t>(it - items.begin());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.text);
    return out;
  }
  std::vector<Item> items;
  std::optional<size_t> selected;
  int fills = 0;
};

class FakePlayback : public IPlaybackHost {
 public:
  void CloseClip() override { ++closes; }
  bool IsOpen() const override { return false; }
  int closes = 0;
};

// A peer that is found but gone by the time the post is sent.
class VanishingPeers : public FakePeers {
 public:
  using FakePeers::FakePeers;
  bool PostMessage(std::string_view cls, uint32_t msg, halv::WParam w, halv::LParam l) override {
    FakePeers::PostMessage(cls, msg, w, l);
    return false;
  }
};

class MainFrameTest : public ::testing::Test {
 protected:
  MainFrameTest() : tz_("TZ", "UTC") {
    tzset();
    Clip(main_, "2006-03-31", "kx0100000110000.avi");
    Clip(main_, "2006-03-31", "kx0200000210001.avi");
    Clip(main_, "2006-04-01", "kx0300000310000.avi");
    Clip(other_, "2006-03-31", "kx0100000110000.avi");
    Clip(other_, "2006-03-31", "kx0500000510000.avi");
    fs::create_directories(data_);
    SetStoragePath(main_);
  }

  static fs::path Clip(const fs::path& folder, const std::string& date, const std::string& name) {
    const fs::path path = folder / date / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(WriteFileBytes(path, "clip bytes"));
    return path;
  }
  void SetStoragePath(const fs::path& folder) {
    ASSERT_TRUE(halv::ini::WritePrivateProfileString("Preference", "sStoragePath", folder.string(),
                                                     data_ / "halvorantis.Ini"));
  }

  // Builds the frame for the station's (or the viewer's) records and shows the main index.
  CMainFrame& Start(bool viewer_records = false, halv::IPeers* peers = nullptr) {
    MainFramePorts ports;
    ports.window = &window_;
    ports.peers = peers ? peers : &peers_;
    ports.tree = &tree_;
    ports.playback = &playback_;
    ports.browse_folder = [this](std::string& out) {
      if (picked_.empty()) return 0;
      out = picked_.string();
      return 1;
    };
    frame_.emplace(ports,
                   halv::pelmoray::MakePlayerFolders(dir_ / "program", data_, viewer_records));
    frame_->LoadSettings();
    EXPECT_EQ(frame_->OpenMainIndex(), 1);
    return *frame_;
  }
  void OpenOther() {
    picked_ = other_;
    frame_->OnRecordDbCommand(ID_FILE_OPEN_RECORD_DB);
    picked_.clear();
  }
  static std::vector<RecordTime> StartsOnDisk(const fs::path& folder) {
    CRecordDB db;
    db.SetFolder(folder.string());
    std::vector<RecordTime> out;
    if (db.Load() != 1) return {0};
    for (const auto& y : db.Root()->years)
      for (const auto& m : y.children)
        for (const auto& d : m.children)
          for (const auto& e : d.records) out.push_back(e.start);
    return out;
  }
  std::vector<std::string> Posts() const {
    std::vector<std::string> out;
    for (const auto& l : log_)
      if (l.rfind("Post ", 0) == 0) out.push_back(l);
    return out;
  }

  ScopedEnv tz_;
  TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path main_ = dir_ / "main";
  fs::path other_ = dir_ / "other";
  fs::path picked_;
  CallLog log_;
  FakeClock clock_{kMar31};
  FakeWindow window_{log_, clock_};
  FakePeers peers_{log_};
  FakeTree tree_;
  FakePlayback playback_;
  std::optional<CMainFrame> frame_;
};

TEST_F(MainFrameTest, StartShowsTheMainIndex) {
  Start();
  EXPECT_EQ(tree_.Texts(),
            (std::vector<std::string>{"20060331", "01:00:00", "02:00:00", "20060401", "03:00:00"}));
  EXPECT_TRUE(SameFolder(frame_->Storage().GetFolder(), main_.string()));
}

// The station owns the main index and saves it; the player only deletes the file and tells it.
TEST_F(MainFrameTest, DeleteRecordOnTheMainIndexPostsToTheStationAndSavesNothing) {
  peers_.present = {kStationClass};
  Start();
  const std::string index = ReadFileBytes(main_ / "rdb.ndx");
  tree_.Select("02:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_FALSE(fs::exists(main_ / "2006-03-31" / "kx0200000210001.avi"));
  EXPECT_TRUE(fs::exists(main_ / "2006-03-31" / "kx0100000110000.avi"));
  EXPECT_EQ(tree_.Texts(),
            (std::vector<std::string>{"20060331", "01:00:00", "20060401", "03:00:00"}));
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2039"}));
  EXPECT_EQ(peers_.last_post_params.first, kMar31 + 2 * kHour);
  EXPECT_EQ(ReadFileBytes(main_ / "rdb.ndx"), index);
  EXPECT_EQ(playback_.closes, 1);
  // Nothing is written at the end either: the station keeps the index.
  frame_->OnClose();
  EXPECT_EQ(ReadFileBytes(main_ / "rdb.ndx"), index);
}

TEST_F(MainFrameTest, DeleteRecordOnAnotherFolderSavesThereAndPostsNothing) {
  peers_.present = {kStationClass};
  Start();
  const std::string mainIndex = ReadFileBytes(main_ / "rdb.ndx");
  OpenOther();
  tree_.Select("05:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(StartsOnDisk(other_), (std::vector<RecordTime>{kMar31 + kHour}));
  EXPECT_FALSE(fs::exists(other_ / "2006-03-31" / "kx0500000510000.avi"));
  EXPECT_EQ(ReadFileBytes(main_ / "rdb.ndx"), mainIndex);
}

// Started for the viewer's records, the player tells the viewer, never the station, even while
// both run (the station would delete entries of its own index).
TEST_F(MainFrameTest, ViewerRecordsGoToTheViewerOnly) {
  peers_.present = {kStationClass, kViewerClass};
  Start(true);
  tree_.Select("01:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  tree_.Select("20060401");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TLindqvar 2039", "Post TLindqvar 2040"}));
  // The viewer not running: saved here, not sent to the station.
  peers_.present = {kStationClass};
  tree_.Select("02:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts().size(), 2u);
  EXPECT_EQ(StartsOnDisk(main_), std::vector<RecordTime>{});
}

TEST_F(MainFrameTest, DeleteDayPostsTheStartOfItsFirstRecord) {
  peers_.present = {kStationClass};
  Start();
  tree_.Select("20060331");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2040"}));
  EXPECT_EQ(peers_.last_post_params.first, kMar31 + kHour);
  EXPECT_FALSE(fs::exists(main_ / "2006-03-31" / "kx0100000110000.avi"));
  EXPECT_FALSE(fs::exists(main_ / "2006-03-31" / "kx0200000210001.avi"));
  EXPECT_EQ(tree_.Texts(), (std::vector<std::string>{"20060401", "03:00:00"}));
}

// Nothing selected: the clip is closed and nothing is deleted.
TEST_F(MainFrameTest, DeleteWithoutSelectionOnlyClosesTheClip) {
  peers_.present = {kStationClass};
  Start();
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(playback_.closes, 1);
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(tree_.items.size(), 5u);
}

// A post to a program that vanished after it was found: the player saves the index itself.
TEST_F(MainFrameTest, FailedPostSavesHere) {
  VanishingPeers peers(log_);
  peers.present = {kStationClass};
  Start(false, &peers);
  tree_.Select("01:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2039"}));
  EXPECT_EQ(StartsOnDisk(main_),
            (std::vector<RecordTime>{kMar31 + 2 * kHour, kMar31 + 27 * kHour}));
}

TEST_F(MainFrameTest, DeleteAllAsksFirst) {
  peers_.present = {kStationClass};
  Start();
  window_.message_box_answer = 7;  // No
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_ALL);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "MessageBox 59395"), 1);
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(tree_.items.size(), 5u);
  EXPECT_TRUE(fs::exists(main_ / "2006-04-01" / "kx0300000310000.avi"));
  EXPECT_EQ(playback_.closes, 0);

  window_.message_box_answer = kAnswerYes;
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_ALL);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2041"}));
  EXPECT_TRUE(tree_.items.empty());
  EXPECT_FALSE(fs::exists(main_ / "2006-04-01" / "kx0300000310000.avi"));
  EXPECT_TRUE(frame_->Storage().IsEmpty());
  EXPECT_EQ(playback_.closes, 1);
}

TEST_F(MainFrameTest, RebuildIsRefusedWhileTheStationOrViewerRuns) {
  struct Case {
    std::set<std::string> running;
    std::string box;
  };
  const Case cases[] = {{{kStationClass}, "MessageBox 59397"},
                        {{kStationClass, kViewerClass}, "MessageBox 59397"},
                        {{kViewerClass}, "MessageBox 59398"},
                        {{}, "MessageBox 59396"}};
  Start();
  window_.message_box_answer = 7;
  for (const Case& c : cases) {
    log_.clear();
    peers_.present = c.running;
    frame_->OnRecordDbCommand(ID_EDIT_REBUILD_DB);
    EXPECT_EQ(log_, std::vector<std::string>{c.box});
  }
  EXPECT_EQ(playback_.closes, 0);
  // Yes: the clip closes, the index is rebuilt from the folders and saved.
  fs::remove(main_ / "rdb.ndx");
  Clip(main_, "2006-04-02", "kx0400000410000.avi");
  window_.message_box_answer = kAnswerYes;
  frame_->OnRecordDbCommand(ID_EDIT_REBUILD_DB);
  EXPECT_EQ(playback_.closes, 1);
  EXPECT_EQ(StartsOnDisk(main_).size(), 4u);
  EXPECT_EQ(tree_.items.size(), 7u);
}

TEST_F(MainFrameTest, EnablingRules) {
  Start();
  const PlaybackState closed{};
  const PlaybackState open{true, ID_SPEED_1 + 2, true, false};
  struct Case {
    int id;
    PlaybackState playback;
    CommandState want;
  };
  const Case cases[] = {
      {ID_FILE_RETURN_MAIN_DB, closed, {false, false}},  // the main index is shown
      {ID_EDIT_DELETE_RECORD, closed, {false, false}},   // nothing selected
      {ID_FILE_SAVE_RECORD_TO, closed, {false, false}},
      {ID_EDIT_DELETE_ALL, closed, {true, false}},
      {ID_FILE_BACKUP_DB, closed, {true, false}},
      {ID_FILE_OPEN_RECORD_DB, closed, {true, false}},
      {ID_FILE_UPDATE_DB, closed, {true, false}},
      {ID_EDIT_REBUILD_DB, closed, {true, false}},
      {ID_PLAY_PLAY, closed, {false, false}},
      {ID_PLAY_PLAY, open, {true, false}},
      {ID_PLAY_NEXT_FRAME, open, {true, false}},
      {ID_PLAY_MUTE, closed, {false, false}},
      {ID_PLAY_MUTE, open, {true, true}},
      {ID_SPEED_1, closed, {false, true}},
      {ID_SPEED_1, open, {true, false}},
      {ID_SPEED_1 + 2, open, {true, true}},
      {ID_PLAY_AUTOPLAY, closed, {true, true}},
      {ID_PLAY_AUTOPLAY, open, {true, false}},
      {ID_HELP, closed, {true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_->GetCommandState(c.id, c.playback), c.want) << c.id;

  tree_.Select("01:00:00");
  EXPECT_TRUE(frame_->GetCommandState(ID_EDIT_DELETE_RECORD, closed).enabled);
  EXPECT_TRUE(frame_->GetCommandState(ID_FILE_SAVE_RECORD_TO, closed).enabled);
  OpenOther();
  EXPECT_TRUE(frame_->GetCommandState(ID_FILE_RETURN_MAIN_DB, closed).enabled);
  // An index without records: nothing to delete, save or back up, even with an item selected.
  window_.message_box_answer = kAnswerYes;
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_ALL);
  tree_.items.push_back({TreeSelection::kRecord, "stale", kMar31 + kHour});
  tree_.selected = 0;
  for (const int id :
       {ID_EDIT_DELETE_RECORD, ID_FILE_SAVE_RECORD_TO, ID_EDIT_DELETE_ALL, ID_FILE_BACKUP_DB})
    EXPECT_FALSE(frame_->GetCommandState(id, closed).enabled) << id;
  // Back to the main index: Return is disabled again.
  frame_->OnRecordDbCommand(ID_FILE_RETURN_MAIN_DB);
  EXPECT_FALSE(frame_->GetCommandState(ID_FILE_RETURN_MAIN_DB, closed).enabled);
}

// With the station: 2037 goes out, and the tree is reloaded only when the answer comes.
TEST_F(MainFrameTest, UpdateAsksTheOwnerAndReloadsOnItsAnswer) {
  peers_.present = {kStationClass};
  Start();
  const int fills = tree_.fills;
  frame_->OnRecordDbCommand(ID_FILE_UPDATE_DB);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2037"}));
  EXPECT_EQ(tree_.fills, fills);
  // The station added a clip and saved its index before answering.
  {
    CRecordStorage station;
    ASSERT_EQ(station.SetFolder(main_.string()), 1);
    RecordDbEntry e;
    ASSERT_TRUE(e.SetPath(Clip(main_, "2006-04-01", "kx0400000410000.avi").string()));
    e.start = kMar31 + 28 * kHour;
    e.end = e.start + 600;
    e.size = 10;
    ASSERT_EQ(station.AddRecord(e), 1);
  }
  frame_->OnRecordDbUpdated();
  EXPECT_EQ(tree_.fills, fills + 1);
  EXPECT_EQ(tree_.items.size(), 6u);

  // Without the station: reloaded at once, nothing posted.
  peers_.present.clear();
  frame_->OnRecordDbCommand(ID_FILE_UPDATE_DB);
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(tree_.fills, fills + 2);
}

// The station moved its storage after the player started: the old folder is no longer the main
// one (a Delete All there must not clear the new folder through the station), the new one is.
TEST_F(MainFrameTest, StoragePathIsReadAgainForEachCommand) {
  peers_.present = {kStationClass};
  Start();
  SetStoragePath(other_);
  EXPECT_TRUE(frame_->GetCommandState(ID_FILE_RETURN_MAIN_DB, {}).enabled);
  window_.message_box_answer = kAnswerYes;
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_ALL);
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(StartsOnDisk(main_), std::vector<RecordTime>{});
  EXPECT_TRUE(fs::exists(other_ / "2006-03-31" / "kx0500000510000.avi"));

  frame_->OnRecordDbCommand(ID_FILE_RETURN_MAIN_DB);
  EXPECT_TRUE(SameFolder(frame_->Storage().GetFolder(), other_.string()));
  EXPECT_FALSE(frame_->GetCommandState(ID_FILE_RETURN_MAIN_DB, {}).enabled);
  tree_.Select("05:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2039"}));
}

// The main folder named another way (a trailing slash, a link) is still the main folder.
TEST_F(MainFrameTest, MainFolderIsComparedCanonically) {
  fs::create_directory_symlink(main_, dir_ / "link");
  SetStoragePath(dir_ / "link" / "");
  peers_.present = {kStationClass};
  Start();
  picked_ = main_;
  frame_->OnRecordDbCommand(ID_FILE_OPEN_RECORD_DB);
  EXPECT_FALSE(frame_->GetCommandState(ID_FILE_RETURN_MAIN_DB, {}).enabled);
  tree_.Select("01:00:00");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2039"}));
}

TEST_F(MainFrameTest, CloseSavesTheIndexOnlyWhenThePlayerChangedIt) {
  Start();
  const auto mtime = fs::last_write_time(main_ / "rdb.ndx");
  const std::string index = ReadFileBytes(main_ / "rdb.ndx");
  frame_->OnClose();
  EXPECT_EQ(ReadFileBytes(main_ / "rdb.ndx"), index);
  EXPECT_EQ(fs::last_write_time(main_ / "rdb.ndx"), mtime);
  EXPECT_EQ(
      halv::ini::GetPrivateProfileInt("Preference", "fAutoPlay", -1, data_ / "halvorantis.Ini"), 1);

  // An index rebuilt on reload (its file gone) is written at the end, when nobody owns it...
  fs::remove(main_ / "rdb.ndx");
  frame_->OnRecordDbCommand(ID_FILE_UPDATE_DB);
  EXPECT_FALSE(fs::exists(main_ / "rdb.ndx"));
  frame_->OnClose();
  EXPECT_EQ(StartsOnDisk(main_).size(), 3u);

  // ... but never over the file of a station that runs.
  fs::remove(main_ / "rdb.ndx");
  frame_->OnRecordDbCommand(ID_FILE_UPDATE_DB);
  peers_.present = {kStationClass};
  frame_->OnClose();
  EXPECT_FALSE(fs::exists(main_ / "rdb.ndx"));
}

TEST_F(MainFrameTest, SelectionOpensClosesAndToggles) {
  Start();
  const auto select = [this](const std::string& text) {
    tree_.Select(text);
    return frame_->OnSelChanged(tree_.Selected());
  };
  SelectionAction a = select("02:00:00");
  ASSERT_EQ(a.kind, SelectionAction::kOpen);
  EXPECT_EQ(a.record.start, kMar31 + 2 * kHour);
  EXPECT_EQ(a.record.Path(), (main_ / "2006-03-31" / "kx0200000210001.avi").string());
  EXPECT_EQ(select("02:00:00").kind, SelectionAction::kClose);  // the same record again
  EXPECT_EQ(select("02:00:00").kind, SelectionAction::kOpen);
  EXPECT_EQ(select("20060401").kind, SelectionAction::kClose);
  EXPECT_EQ(frame_->OnSelChanged(std::nullopt).kind, SelectionAction::kClose);
  // A record the index no longer has opens nothing.
  EXPECT_EQ(frame_->OnSelChanged(TreeSelection{TreeSelection::kRecord, kMar31 + 12 * kHour}).kind,
            SelectionAction::kNothing);

  // After a reload the record that plays opens again instead of closing.
  EXPECT_EQ(select("03:00:00").kind, SelectionAction::kOpen);
  frame_->OnRecordDbUpdated();
  EXPECT_EQ(frame_->ShownTime(), 0u);
  EXPECT_EQ(select("03:00:00").kind, SelectionAction::kOpen);
}

// The tree's own selection changes while it is refilled do not close the clip.
TEST_F(MainFrameTest, RefillDoesNotCloseTheClip) {
  class ReportingTree : public FakeTree {
   public:
    void Clear() override {
      FakeTree::Clear();
      if (frame) actions.push_back(frame->OnSelChanged(std::nullopt).kind);
    }
    CMainFrame* frame = nullptr;
    std::vector<SelectionAction::Kind> actions;
  };
  ReportingTree tree;
  MainFramePorts ports;
  ports.window = &window_;
  ports.peers = &peers_;
  ports.tree = &tree;
  ports.playback = &playback_;
  CMainFrame frame(ports, MakePlayerFolders(dir_ / "program", data_, false));
  frame.LoadSettings();
  tree.frame = &frame;
  ASSERT_EQ(frame.OpenMainIndex(), 1);
  frame.OnRecordDbUpdated();
  EXPECT_EQ(tree.actions, (std::vector<SelectionAction::Kind>{SelectionAction::kNothing,
                                                              SelectionAction::kNothing}));
}

// Deleting a day while the station runs also removes a clip the station finished after the
// player read the index: the station's receiver deletes the day with its files.
TEST_F(MainFrameTest, DayDeletedThroughTheStationTakesClipsThePlayerNeverSaw) {
  CRecordStorage station;
  ASSERT_EQ(station.SetFolder(main_.string()), 1);
  peers_.present = {kStationClass};
  Start();
  RecordDbEntry late;
  const fs::path lateClip = Clip(main_, "2006-03-31", "kx0400000410000.avi");
  ASSERT_TRUE(late.SetPath(lateClip.string()));
  late.start = kMar31 + 4 * kHour;
  late.end = late.start + 600;
  late.size = 10;
  ASSERT_EQ(station.AddRecord(late), 1);

  tree_.Select("20060331");
  frame_->OnRecordDbCommand(ID_EDIT_DELETE_RECORD);
  ASSERT_EQ(Posts(), (std::vector<std::string>{"Post TOstravan 2040"}));
  EXPECT_TRUE(fs::exists(lateClip));
  EXPECT_EQ(
      station.HandleIndexMessage(CRecordStorage::kDeleteRecordDay, peers_.last_post_params.first),
      1);
  EXPECT_FALSE(fs::exists(lateClip));
  EXPECT_EQ(StartsOnDisk(main_), (std::vector<RecordTime>{kMar31 + 27 * kHour}));
}

TEST_F(MainFrameTest, SaveRecordToAndBackupUseTheFolderBox) {
  Start();
  tree_.Select("20060331");
  picked_ = dir_ / "saved";
  frame_->OnRecordDbCommand(ID_FILE_SAVE_RECORD_TO);
  EXPECT_TRUE(fs::exists(dir_ / "saved" / "2006-03-31" / "kx0200000210001.avi"));
  picked_ = dir_ / "backup";
  frame_->OnRecordDbCommand(ID_FILE_BACKUP_DB);
  EXPECT_EQ(StartsOnDisk(dir_ / "backup").size(), 3u);
  picked_.clear();  // cancelled
  frame_->OnRecordDbCommand(ID_FILE_BACKUP_DB);
}

TEST_F(MainFrameTest, NoPlayerNoCommands) {
  MainFramePorts ports;
  ports.window = &window_;
  ports.peers = &peers_;
  ports.tree = &tree_;
  CMainFrame frame(ports, MakePlayerFolders(dir_ / "program", data_, false));
  frame.LoadSettings();
  ASSERT_EQ(frame.OpenMainIndex(), 1);
  window_.message_box_answer = kAnswerYes;
  frame.OnRecordDbCommand(ID_EDIT_DELETE_ALL);
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(frame.Storage().IsEmpty());
}

}  // namespace
