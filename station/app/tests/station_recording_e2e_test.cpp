// Recording from end to end: the real station program records the built-in test devices into its
// storage folder while it is killed, while its disk is short of space and while its disk fills up,
// and what the user keeps are clips a player can play, on record in the index.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/qv01_picture_type.h"
#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/clip_event_journal.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/record_db.h"
#include "common/record_storage.h"
#include "platform/message_bus.h"
#include "station/app/tests/station_process.h"
#include "station/core/event_log.h"
#include "station/core/station_ids.h"
#include "station/core/station_ports.h"
#include "testing/file_access.h"
#include "testing/recorded_clips.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sanitizer builds start slowly; every wait is bounded all the same.
constexpr auto kStartTimeout = 60s;
constexpr auto kEndTimeout = 30s;
constexpr auto kRecordTimeout = 30s;

// The station's smallest accepted minimum of free space, in MB ([Preference] nMinFreeSpace).
constexpr int kMinFreeMb = 300;

using Clip = RecordedClip;

// The video entries of a clip's index against the picture type of each picture.
struct KeyFlags {
  uint32_t pictures = 0;
  uint32_t keys = 0;        // flagged as key pictures
  uint32_t mismatched = 0;  // flagged otherwise than the picture's type says
};
KeyFlags ReadKeyFlags(const fs::path& clip) {
  KeyFlags out;
  auto f = RiffFile::Open(clip.string(), RiffMode::kRead);
  if (!f) return out;
  RiffChunk avi, movi, idx;
  avi.fccType = kFccAvi;
  movi.fccType = kFccMovi;
  idx.ckid = kFccIdx1;
  if (f->Seek(0, SEEK_SET) != 0 || !f->Descend(avi, nullptr, kRiffFindRiff) ||
      !f->Descend(movi, &avi, kRiffFindList) ||
      f->Seek(static_cast<int64_t>(movi.PaddedEnd()), SEEK_SET) < 0 ||
      !f->Descend(idx, &avi, kRiffFindChunk) || idx.cksize > (64u << 20))
    return out;
  std::vector<uint8_t> entries(idx.cksize);
  if (f->Read(entries) != static_cast<int64_t>(entries.size())) return out;
  for (size_t at = 0; at + 16 <= entries.size(); at += 16) {
    if (GetU32(entries.data() + at) != FourCC("00dc")) continue;
    const bool key = (GetU32(entries.data() + at + 4) & kAviifKeyframe) != 0;
    // Offsets count from the 'movi' list's type field; the picture follows its 8-byte header.
    std::array<uint8_t, 16> head{};
    const uint64_t picture = movi.dataOffset + GetU32(entries.data() + at + 8) + 8;
    if (f->Seek(static_cast<int64_t>(picture), SEEK_SET) < 0 ||
        f->Read(head) != static_cast<int64_t>(head.size()))
      return out;
    ++out.pictures;
    if (key) ++out.keys;
    if (key != codec::IsQv01KeyPicture(head)) ++out.mismatched;
  }
  return out;
}

// What a player sees: ffmpeg decodes the clip without a word and counts its pictures.
struct Playback {
  int status = -1;
  int frames = 0;
  std::string output;
};
Playback Play(const fs::path& clip) {
  const ProgramResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-c:v", "h263", "-i",
                                        clip.string(), "-f", "null", "-progress", "pipe:1", "-"});
  Playback playback{run.status, 0, run.output};
  for (size_t at = run.output.find("frame="); at != std::string::npos;
       at = run.output.find("frame=", at + 1)) {
    playback.frames = std::atoi(run.output.c_str() + at + 6);
  }
  return playback;
}

// A local time as the clip names and day folders have it.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return 0;
  return uint64_t{st.f_bavail} * st.f_frsize;
}

class StationRecordingTest : public IsolatedEnvTest {
 protected:
  void SetUp() override {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: the clips cannot be played";
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    // The suite's encoders are found where the build put them, as ./run.sh finds them.
    std::string plugins = (fs::path(HALV_BIN_DIR) / "gstreamer-1.0").string();
    if (const char* more = std::getenv("GST_PLUGIN_PATH"); more != nullptr && *more != '\0') {
      plugins += std::string(":") + more;
    }
    auto env = ProgramEnv();
    env.insert(env.end(), {{"GST_PLUGIN_PATH", plugins},
                           // The plug-ins are loaded into the (sanitized) station itself: the
                           // plug-in scanner GStreamer forks otherwise cannot load them and would
                           // shut them out of the registry.
                           {"GST_REGISTRY_FORK", "no"}});
    return env;
  }
  fs::path DataFolder() const { return data_home_ / "halvorantis"; }
  fs::path LogPath() const { return DataFolder() / "Ostravane.Log"; }

  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "Ostravane.Log:\n%s\n", ReadText(LogPath()).c_str());
  }

  // Continuous recording on the test devices into `storage`, on from the start.
  // `state`: more keys of [State] (such as motion detection on).
  void WriteSettings(const fs::path& storage, const std::string& preferences = {},
                     const std::string& state = {}) {
    fs::create_directories(DataFolder());
    ASSERT_TRUE(WriteFileBytes(DataFolder() / "halvorantis.Ini",
                               "[State]\nfKeepLastState=1\nfEnableRecording=1\n" + state +
                                   "[Preference]\nnRecordingType=0\nsStoragePath=" +
                                   storage.string() + "\n" + preferences +
                                   "[KXCAP]\nVideoDevice2=test:pattern\n"
                                   "AudioDevice2=test:tone\n"
                                   // Events (such as a stop for want of space) go to the event log.
                                   "[Log]\nfCountInMotionEvents=1\n"));
  }

  std::unique_ptr<StationProcess> StartStation() {
    auto station = std::make_unique<StationProcess>(Env(), WebService::kOff);
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(WaitFor([] { return FindWindow(ostravane::kStationClass); }, kStartTimeout))
        << "the station never started listening";
    return station;
  }

  // SIGTERM, and the station must end in order.
  static void Terminate(StationProcess& station) {
    station.Signal(SIGTERM);
    const auto status = station.WaitExit(kEndTimeout);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the station";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  // The clip being written (other than `other`) once it has grown past `bytes`.
  static std::optional<Clip> WaitForGrowingClip(const fs::path& storage, uint64_t bytes,
                                                const fs::path& other = {}) {
    std::optional<Clip> found;
    WaitFor(
        [&] {
          for (const Clip& clip : ClipsIn(storage)) {
            if (clip.provisional && clip.size > bytes && clip.path != other) found = clip;
          }
          return found.has_value();
        },
        kRecordTimeout);
    return found;
  }

  // The texts of the event log's records of one type (Log.Dat), oldest first.
  std::vector<std::string> EventTexts(EventLogType type) const {
    return EventLogTexts(DataFolder(), type);
  }

  static void ExpectPlays(const fs::path& clip) {
    const Playback playback = Play(clip);
    EXPECT_EQ(playback.status, 0) << clip << "\n" << playback.output;
    EXPECT_GT(playback.frames, 0) << clip << "\n" << playback.output;
  }
};

// A clip a killed station left behind is finished by the next start: its final name, its
// trailer, its place in the index, its key pictures flagged, the motion event it held, and it
// plays.
TEST_F(StationRecordingTest, AClipCutByKillMinus9IsFinishedAtTheNextStart) {
  const fs::path storage = root_ / "records";
  // The test pattern's moving ball is a motion event from the start.
  WriteSettings(storage, {}, "fEnableMotionDetection=1\n");
  fs::path killed;
  {
    auto station = StartStation();
    const std::optional<Clip> clip = WaitForGrowingClip(storage, 300 * 1024);
    ASSERT_TRUE(clip.has_value()) << "no clip grew past 300 KB";
    killed = clip->path;
    // Killed once the clip's event is written down beside it.
    EXPECT_TRUE(
        WaitFor([&] { return fs::exists(EventJournalPath(killed.string())); }, kRecordTimeout))
        << "no event journal beside " << killed;
    ASSERT_TRUE(station->Signal(SIGKILL));
    const auto status = station->WaitExit(kEndTimeout);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));
  }
  ASSERT_TRUE(fs::exists(killed)) << "the killed clip keeps its provisional name until a start";
  const auto killed_parts = ParseClipName(killed.filename().string());
  ASSERT_TRUE(killed_parts.has_value());

  // The next start records again (a few seconds, so that its clip is kept when it ends); it must
  // not take its own new clip for the killed one.
  auto station = StartStation();
  ASSERT_TRUE(WaitForGrowingClip(storage, 64 * 1024, killed).has_value())
      << "the second start does not record";
  Terminate(*station);

  EXPECT_FALSE(fs::exists(killed)) << "still under its provisional name";
  std::optional<fs::path> finished;
  for (const Clip& clip : ClipsIn(storage)) {
    const auto parts = ParseClipName(clip.path.filename().string());
    if (clip.path.parent_path() == killed.parent_path() &&
        parts->start_seconds == killed_parts->start_seconds && !clip.provisional) {
      finished = clip.path;
    }
  }
  ASSERT_TRUE(finished.has_value()) << "no finished clip starts where the killed one started";
  const auto parts = ParseClipName(finished->filename().string());
  EXPECT_GT(parts->end_seconds, parts->start_seconds) << *finished;

  ClipTrailer trailer;
  ASSERT_EQ(ReadClipTrailer(finished->string(), trailer), 1) << "no trailer on " << *finished;
  EXPECT_LT(trailer.start, trailer.end);
  // The event it held: its flag in the name and the index, its events in the trailer.
  EXPECT_TRUE(parts->event) << *finished;
  EXPECT_GE(trailer.events.GetCount(), 1u);
  for (const RecordEvent& e : trailer.events.Events()) {
    EXPECT_LE(e.start, e.end);
    EXPECT_LE(e.end, trailer.end);
  }
  EXPECT_FALSE(fs::exists(EventJournalPath(killed.string()))) << "the journal outlived its clip";
  // Every I picture is a key picture in its index, and only those: players seek to each.
  const KeyFlags keys = ReadKeyFlags(*finished);
  EXPECT_GT(keys.pictures, 0u);
  EXPECT_EQ(keys.mismatched, 0u) << *finished;
  EXPECT_GE(keys.keys, 2u) << "only the first picture is a key picture in " << *finished;

  const std::vector<RecordDbEntry> records = IndexedClips(storage);
  ASSERT_TRUE(IsIndexed(records, *finished)) << *finished << " is not in rdb.ndx";
  for (const RecordDbEntry& r : records) {
    if (r.Path() != finished->string()) continue;
    EXPECT_EQ(r.event, 1);
    EXPECT_EQ(r.start, trailer.start);
    EXPECT_EQ(r.end, trailer.end);
    EXPECT_EQ(r.size, fs::file_size(*finished));
  }
  ExpectPlays(*finished);
  // And every other clip the two sessions wrote is finished and plays as well.
  for (const Clip& clip : ClipsIn(storage)) {
    EXPECT_FALSE(clip.provisional) << clip.path;
    EXPECT_TRUE(IsIndexed(records, clip.path)) << clip.path;
    ExpectPlays(clip.path);
  }
}

// A small volume of its own for the storage folder: a tmpfs mounted in a mount namespace that
// only this test process and the station it starts see, so nothing is left mounted when they
// end, whatever happens. Needs root (CI runs as root); the tests skip without it.
class SmallVolume {
 public:
  // The reason it cannot be made, or none.
  std::optional<std::string> Mount(const fs::path& folder, uint64_t megabytes) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private mounts: ") + std::strerror(errno);
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(megabytes) + "m";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mount -t tmpfs: ") + std::strerror(errno);
    folder_ = folder;
    return std::nullopt;
  }
  // Gives the volume a new size (never below what it holds); true when done.
  bool Resize(uint64_t kilobytes) const {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }
  ~SmallVolume() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }

 private:
  fs::path folder_;
};

// Clips of an older day, indexed as the station would have left them.
struct OldClip {
  int hour;
  int minute;
  uint64_t bytes;
};

void WriteIndexedClips(const fs::path& storage, int year, int month, int day,
                       const std::vector<OldClip>& clips, std::vector<fs::path>& paths) {
  CRecordStorage index;
  ASSERT_EQ(index.SetFolder(storage.string()), 1);
  const std::string folder = CRecordDB::MakeDayFolderName(storage.string(), year, month, day);
  fs::create_directories(folder);
  AviVideoFormat video;
  video.handler = FourCC("QV01");
  video.header.biWidth = 320;
  video.header.biHeight = 240;
  video.header.biBitCount = 12;
  video.header.biCompression = FourCC("QV01");
  const std::vector<uint8_t> picture(100 * 1024, 0x5a);
  for (const OldClip& old : clips) {
    const std::time_t start = LocalTime(year, month, day, old.hour, old.minute);
    const std::time_t end = start + 300;
    const std::string path = NewRecordFilePath(folder, start, end, false);
    AviWriter writer;
    ASSERT_EQ(writer.Open(path, video, nullptr), 1) << path;
    for (uint64_t i = 0; i * picture.size() < old.bytes; ++i) {
      ASSERT_EQ(writer.WriteVideo(picture, i == 0, static_cast<int64_t>(i) * 66'666'000), 1);
    }
    ASSERT_EQ(writer.Close(uint64_t{300'000'000}), 1);
    ASSERT_EQ(
        WriteExtraInfo(path, static_cast<uint32_t>(start), static_cast<uint32_t>(end), {}, nullptr),
        1);
    RecordDbEntry entry;
    ASSERT_TRUE(entry.SetPath(path));
    entry.start = static_cast<RecordTime>(start);
    entry.end = static_cast<RecordTime>(end);
    entry.size = fs::file_size(path);
    ASSERT_EQ(index.AddRecord(entry), 1) << path;
    paths.emplace_back(path);
  }
}

// The storage holds less free space than the minimum when the recording starts: the oldest hour
// of records goes (files and index entries), the later hour stays, and the recording goes on.
TEST_F(StationRecordingTest, AShortDiskRecyclesTheOldestHourAndRecordingGoesOn) {
  const fs::path storage = root_ / "volume";
  SmallVolume volume;
  // 18 MB in the oldest hour, 1 MB in a later one: 316 MB less what they hold is below the
  // minimum, and without the oldest hour above it.
  if (const auto why = volume.Mount(storage, kMinFreeMb + 16)) {
    GTEST_SKIP() << "no small volume for the storage folder (" << *why << "); this needs root";
  }
  std::vector<fs::path> old;
  WriteIndexedClips(storage, 2020, 1, 2, {{10, 0, 6 << 20}, {10, 20, 6 << 20}, {10, 40, 6 << 20}},
                    old);
  std::vector<fs::path> later;
  WriteIndexedClips(storage, 2020, 1, 2, {{13, 0, 1 << 20}}, later);
  ASSERT_FALSE(HasFailure());
  ASSERT_LT(FreeBytes(storage), uint64_t{kMinFreeMb} << 20) << "the disk is not short of space";
  WriteSettings(storage, "nMinFreeSpace=" + std::to_string(kMinFreeMb) + "\nbRecycle=1\n");

  auto station = StartStation();
  const std::optional<Clip> recording = WaitForGrowingClip(storage, 64 * 1024);
  ASSERT_TRUE(recording.has_value()) << "no clip is recorded after the recycling";
  Terminate(*station);

  for (const fs::path& path : old) EXPECT_FALSE(fs::exists(path)) << "not recycled: " << path;
  for (const fs::path& path : later) EXPECT_TRUE(fs::exists(path)) << "recycled too: " << path;
  const std::vector<RecordDbEntry> records = IndexedClips(storage);
  for (const fs::path& path : old) EXPECT_FALSE(IsIndexed(records, path)) << path;
  for (const fs::path& path : later) EXPECT_TRUE(IsIndexed(records, path)) << path;
  EXPECT_NE(ReadText(LogPath()).find("Recycle 1 hour"), std::string::npos);

  // The new recording is kept: finished, on record, playable.
  std::vector<Clip> recorded;
  for (const Clip& clip : ClipsIn(storage)) {
    if (clip.path.parent_path().filename() != "2020-01-02") recorded.push_back(clip);
  }
  ASSERT_FALSE(recorded.empty());
  for (const Clip& clip : recorded) {
    EXPECT_FALSE(clip.provisional) << clip.path;
    EXPECT_TRUE(IsIndexed(records, clip.path)) << clip.path;
    ExpectPlays(clip.path);
  }
}

// The disk fills up while the station records and nothing can be freed: the recording stops with
// the station's own words, and what was recorded up to there stays playable.
TEST_F(StationRecordingTest, ADiskThatFillsUpStopsTheRecordingAndKeepsTheClips) {
  const fs::path storage = root_ / "volume";
  SmallVolume volume;
  if (const auto why = volume.Mount(storage, kMinFreeMb + 20)) {
    GTEST_SKIP() << "no small volume for the storage folder (" << *why << "); this needs root";
  }
  WriteSettings(storage, "nMinFreeSpace=" + std::to_string(kMinFreeMb) + "\nbRecycle=1\n");

  auto station = StartStation();
  ASSERT_TRUE(WaitForGrowingClip(storage, 100 * 1024).has_value()) << "the station does not record";
  // Another program takes the rest of the disk: only a few hundred KB stay free.
  struct statvfs st {};
  ASSERT_EQ(::statvfs(storage.c_str(), &st), 0);
  const uint64_t used_kb = (uint64_t{st.f_blocks} - st.f_bfree) * st.f_frsize / 1024;
  ASSERT_TRUE(volume.Resize(used_kb + 384)) << std::strerror(errno);

  const std::string stopped =
      "The video recording is stopped because of insufficient free record storage.";
  EXPECT_TRUE(WaitFor(
      [&] { return ReadText(LogPath()).find("Cannot write record file") != std::string::npos; },
      kRecordTimeout))
      << "the recording did not notice the full disk";
  // Nothing is written any more.
  const std::vector<Clip> after_stop = ClipsIn(storage);
  std::this_thread::sleep_for(1500ms);
  const std::vector<Clip> later = ClipsIn(storage);
  ASSERT_EQ(later.size(), after_stop.size());
  for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(later[i].size, after_stop[i].size);
  Terminate(*station);

  const std::vector<std::string> events = EventTexts(LOG_EVENT);
  EXPECT_NE(std::find(events.begin(), events.end(), stopped), events.end())
      << "the event log does not say why the recording stopped: "
      << ::testing::PrintToString(events);

  const std::vector<Clip> clips = ClipsIn(storage);
  ASSERT_FALSE(clips.empty());
  // The clip the full disk cut waits for room for its index: with none freed while the station
  // ran, it is left for the next start's recovery, never finished without its index.
  const fs::path cut = clips.back().path;
  ASSERT_TRUE(clips.back().provisional) << cut;

  // The user makes room; the next start finishes the clip with an index that flags its key
  // pictures, and records on.
  ASSERT_TRUE(volume.Resize(kMinFreeMb * 1024 + 64 * 1024)) << std::strerror(errno);
  auto again = StartStation();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(cut); }, kRecordTimeout))
      << "the cut clip is not finished at the next start";
  Terminate(*again);
  std::optional<fs::path> finished;
  const auto cut_parts = ParseClipName(cut.filename().string());
  ASSERT_TRUE(cut_parts.has_value());
  for (const Clip& clip : ClipsIn(storage)) {
    const auto parts = ParseClipName(clip.path.filename().string());
    if (!clip.provisional && parts && parts->start_seconds == cut_parts->start_seconds)
      finished = clip.path;
  }
  ASSERT_TRUE(finished.has_value()) << "no finished clip starts where the cut one started";
  const KeyFlags keys = ReadKeyFlags(*finished);
  EXPECT_GT(keys.pictures, 0u) << *finished;
  EXPECT_EQ(keys.mismatched, 0u) << *finished;
  for (const Clip& clip : ClipsIn(storage)) {
    if (!clip.provisional) ExpectPlays(clip.path);
  }
}

}  // namespace
}  // namespace halv::testing
