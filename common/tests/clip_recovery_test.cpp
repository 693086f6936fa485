// Clips a killed station left behind, recovered at the next start: their index flags every key
// picture, an event clip keeps its flag and events through its event journal, and a clip that
// ends in the second it started is treated as a normal finish treats it. The journal lives and
// dies with its clip: delete, recycling, rebuild and backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/qv01.h"
#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/bitmap_info.h"
#include "common/byte_order.h"
#include "common/clip_event_journal.h"
#include "common/clip_finisher.h"
#include "common/clip_trailer.h"
#include "common/jpeg_writer.h"
#include "common/record_clip_files.h"
#include "common/record_db.h"
#include "common/tests/clip_test_support.h"
#include "testing/avi_formats.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::kTen;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;
namespace fs = std::filesystem;

constexpr int kWidth = 64, kHeight = 48;

// Pictures as the station records them, each with the key flag the recorder gives it.
struct Recording {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<bool> keys;
};

// QV01 from the encoder: an I picture (a key) every 4.
Recording QvRecording(int count) {
  EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.quantizer = 10;
  params.key_frame_interval = 4;
  params.motion_search = 1;
  Recording out;
  if (EncoderInit(&params) != 0) return out;
  std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2);
  std::vector<uint8_t> coded(64 * 1024);
  for (int i = 0; i < count; ++i) {
    for (size_t p = 0; p < planes.size(); ++p) planes[p] = static_cast<uint8_t>(p * 3 + i * 9);
    PlanarFrame frame{planes.data(), planes.data() + kWidth * kHeight,
                      planes.data() + kWidth * kHeight * 5 / 4, kWidth};
    const int n = EncodePicture(&params, &frame, coded.data(), static_cast<int>(coded.size()));
    if (n <= 0) break;
    out.pictures.emplace_back(coded.begin(), coded.begin() + n);
    out.keys.push_back(i % 4 == 0);
  }
  EncoderRelease(&params);
  return out;
}

// JPEG: every picture a key.
Recording JpegRecording(int count) {
  BitmapInfoHeader h;
  h.biWidth = 16;
  h.biHeight = 16;
  h.biBitCount = 24;
  h.biSizeImage = 16 * 16 * 3;
  Recording out;
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> bits(h.biSizeImage, static_cast<uint8_t>(i * 20));
    if (auto jpeg = EncodeJpeg(h, bits)) {
      out.pictures.push_back(std::move(*jpeg));
      out.keys.push_back(true);
    }
  }
  return out;
}

AviVideoFormat Format(bool qv01) {
  if (qv01) return halv::testing::Qv01Format(kWidth, kHeight);
  AviVideoFormat v;
  v.handler = FourCC("MJPG");
  v.header.biWidth = 16;
  v.header.biHeight = 16;
  v.header.biBitCount = 24;
  v.header.biCompression = FourCC("MJPG");
  v.header.biSizeImage = 16 * 16 * 3;
  return v;
}

// Writes a clip with sound, pictures `step_ms` apart, flagged as the recorder flags them. `cut`:
// what the file holds when the writer is killed before it closes the clip (the writer keeps no
// bytes of its own, so that is what lies on disk before Close).
void WriteRecording(const std::string& path, const AviVideoFormat& format,
                    const Recording& recording, int step_ms, bool cut) {
  AviWriter w;
  const AviAudioFormat gsm = halv::testing::GsmFormat();
  ASSERT_EQ(w.Open(path, format, &gsm), 1);
  for (size_t i = 0; i < recording.pictures.size(); ++i) {
    if (i % 3 == 0) {
      ASSERT_EQ(w.WriteAudio(std::vector<uint8_t>(65, 0x21)), 1);
    }
    ASSERT_EQ(w.WriteVideo(recording.pictures[i], recording.keys[i],
                           static_cast<int64_t>(i) * step_ms * 1000000),
              1);
  }
  const std::string before = ReadFileBytes(path);
  ASSERT_EQ(w.Close(), 1);
  if (cut) {
    ASSERT_TRUE(WriteFileBytes(path, before));
  }
}

void SetLastWrite(const std::string& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The clip's index entries as (chunk id, flags).
std::vector<std::pair<uint32_t, uint32_t>> IndexFlags(const std::string& path) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  auto f = RiffFile::Open(path, RiffMode::kRead);
  if (!f) return out;
  RiffChunk avi, idx;
  if (!halv::testing::DescendToClipIndex(*f, avi, idx) || idx.cksize > (1u << 20)) return out;
  std::vector<uint8_t> bytes(idx.cksize);
  if (f->Read(bytes) != static_cast<int64_t>(bytes.size())) return out;
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
    out.emplace_back(GetU32(bytes.data() + at), GetU32(bytes.data() + at + 4));
  return out;
}

class ClipRecoveryTest : public halv::testing::ClipFolderTest {
 protected:
  // Empties the day folder and writes `recording` there as the QV01 clip kx1000001000000.avi,
  // pictures `step_ms` apart, cut by a kill or not, last written at `last_write`; its path.
  std::string WriteQvClip(const Recording& recording, int step_ms, bool cut, time_t last_write) {
    EmptyDay();
    const std::string path = Clip("kx1000001000000.avi");
    WriteRecording(path, Format(true), recording, step_ms, cut);
    SetLastWrite(path, last_write);
    return path;
  }
};

// The same recording finished normally and cut by a kill: after the recovery both index the same
// key pictures (each I picture of QV01, every JPEG picture, every sound chunk).
TEST_F(ClipRecoveryTest, RecoveredIndexFlagsTheKeyPicturesOfTheFinishedClip) {
  for (const bool qv01 : {true, false}) {
    SCOPED_TRACE(qv01 ? "QV01" : "MJPG");
    EmptyDay();
    const Recording recording = qv01 ? QvRecording(14) : JpegRecording(6);
    const auto& pictures = recording.pictures;
    ASSERT_EQ(pictures.size(), qv01 ? 14u : 6u);

    const std::string finished = (dir_ / "finished.avi").string();
    fs::remove(finished);
    WriteRecording(finished, Format(qv01), recording, 100, false);
    const std::string cut = Clip("kx1000001000000.avi");
    WriteRecording(cut, Format(qv01), recording, 100, true);
    SetLastWrite(cut, kTen + 30);

    ASSERT_EQ(RecoverUnfinishedClips(dir_.str(), add_, RecordedPictureIsKey, nullptr), 1);
    ASSERT_EQ(indexed_.size(), 1u);
    const auto expected = IndexFlags(finished);
    ASSERT_EQ(expected.size(), pictures.size() + (pictures.size() + 2) / 3);
    EXPECT_EQ(IndexFlags(indexed_[0].path), expected);
    size_t key_pictures = 0;
    for (const auto& [id, flags] : expected)
      if (id == FourCC("00dc") && flags == kAviifKeyframe) ++key_pictures;
    EXPECT_EQ(key_pictures, qv01 ? 4u : 6u);
  }
}

// An event clip cut by a kill comes back with its flag and its events from the journal (one still
// going on ends with the clip); without a usable journal it comes back as a clip without events.
TEST_F(ClipRecoveryTest, EventClipKeepsItsFlagAndEventsThroughItsJournal) {
  struct Case {
    const char* what;
    const char* journal;  // "ok", "damaged" or nullptr
    const char* final_name;
    std::vector<RecordEvent> events;
  };
  const auto u = [](time_t t) { return static_cast<uint32_t>(t); };
  const Case cases[] = {
      {"journal",
       "ok",
       "kx1000001001001.avi",
       {{0, u(kTen + 2), u(kTen + 5)},
        {0, u(kTen + 8), u(kTen + 9)},
        {0, u(kTen + 20), u(kTen + 60)}}},
      {"no journal", nullptr, "kx1000001001000.avi", {}},
      {"damaged journal", "damaged", "kx1000001001000.avi", {}},
  };
  const Recording recording = QvRecording(8);
  ASSERT_EQ(recording.pictures.size(), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteQvClip(recording, 100, true, kTen + 60);
    if (c.journal) {
      ClipEventJournal j;
      j.holds_event = true;
      j.events = {{0, u(kTen + 2), u(kTen + 5)}, {0, u(kTen + 8), u(kTen + 9)}};
      j.open_event_start = u(kTen + 20);
      ASSERT_TRUE(WriteEventJournal(path, j));
      if (std::string(c.journal) == "damaged") {
        std::string bytes = ReadFileBytes(EventJournalPath(path));
        bytes.pop_back();
        ASSERT_TRUE(WriteFileBytes(EventJournalPath(path), bytes));
      }
    }
    ASSERT_EQ(RecoverUnfinishedClip(path, add_, RecordedPictureIsKey, nullptr),
              RecoveryResult::kRecovered);
    const std::string final_path = Clip(c.final_name);
    ASSERT_TRUE(fs::exists(final_path));
    ASSERT_EQ(indexed_.size(), 1u);
    EXPECT_EQ(indexed_[0].event, !c.events.empty());
    ClipTrailer t;
    ASSERT_EQ(ReadClipTrailer(final_path, t), 1);
    EXPECT_EQ(t.count, c.events.size());
    const std::vector<RecordEvent> got(t.events.Events().begin(), t.events.Events().end());
    EXPECT_EQ(got, c.events);
    EXPECT_FALSE(fs::exists(EventJournalPath(path))) << "the journal goes once the clip is whole";
  }
}

// A clip that ends in the second it started: left as it is (unindexed, with its journal) unless
// its pictures reach into a later second; then it ends with its last picture, at the recovery as
// at a normal finish.
TEST_F(ClipRecoveryTest, ClipOfASingleSecondIsTreatedAsAFinishTreatsIt) {
  struct Case {
    const char* what;
    int step_ms;  // between pictures (10 pictures)
    bool cut;     // killed before the writer closed it
    time_t last_write;
    RecoveryResult result;
    const char* left;
    time_t end;  // of the recovered clip
  };
  const Case cases[] = {
      {"closed, pictures within the second", 50, false, kTen + 1, RecoveryResult::kKept,
       "kx1000001000000.avi", 0},
      {"closed, pictures up to 2.7 s", 300, false, kTen + 3, RecoveryResult::kRecovered,
       "kx1000001000030.avi", kTen + 3},
      {"closed, pictures up to 2.7 s, clock set back", 300, false, kTen - 50,
       RecoveryResult::kRecovered, "kx1000001000020.avi", kTen + 2},
      {"killed within the second", 50, true, kTen, RecoveryResult::kKept, "kx1000001000000.avi", 0},
  };
  const Recording recording = QvRecording(10);
  ASSERT_EQ(recording.pictures.size(), 10u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteQvClip(recording, c.step_ms, c.cut, c.last_write);
    ClipEventJournal j;
    j.holds_event = false;
    ASSERT_TRUE(WriteEventJournal(path, j));
    EXPECT_EQ(RecoverUnfinishedClip(path, add_, RecordedPictureIsKey, nullptr), c.result);
    EXPECT_TRUE(fs::exists(Clip(c.left)));
    const bool recovered = c.result == RecoveryResult::kRecovered;
    ASSERT_EQ(indexed_.size(), recovered ? 1u : 0u);
    EXPECT_EQ(fs::exists(EventJournalPath(path)), !recovered);
    if (recovered) {
      EXPECT_EQ(indexed_[0].end, c.end);
      ClipTrailer t;
      ASSERT_EQ(ReadClipTrailer(Clip(c.left), t), 1);
      EXPECT_EQ(t.end, c.end);
    }
    // A later start finds nothing new to do with it.
    indexed_.clear();
    RecoverUnfinishedClips(dir_.str(), add_, RecordedPictureIsKey, nullptr);
    EXPECT_TRUE(indexed_.empty());

    // The normal finish of the same clip, stopped by the clock in its first second, decides
    // alike: the end is its last picture.
    EmptyDay();
    if (c.cut) continue;
    WriteRecording(path, Format(true), recording, c.step_ms, false);
    ClipState state;
    EXPECT_EQ(FinishRecordFile(path, kTen, kTen, true, state, add_, nullptr), 1);
    EXPECT_TRUE(fs::exists(Clip(recovered ? "kx1000001000020.avi" : c.left)));
    ASSERT_EQ(indexed_.size(), recovered ? 1u : 0u);
    if (recovered) {
      EXPECT_EQ(indexed_[0].end, kTen + 2);
    }
  }
}

// The journal is part of its clip: deleted with it (delete, recycling), copied with it (backup).
// A journal whose clip is not there is left by a rebuild (every program rebuilds, and the
// station's writer may have put it down a moment before its clip) and removed by the station's
// start-up recovery.
TEST_F(ClipRecoveryTest, JournalGoesWithItsClip) {
  const std::string storage = dir_.str();
  const std::string kept = Clip("kx1000001000000.avi");
  const std::string deleted = Clip("kx1100001100000.avi");
  const std::string recycled = Clip("kx0900000900000.avi");
  const std::string stale = Clip("kx1200001200000.avi");
  ClipEventJournal j;
  j.holds_event = true;
  for (const std::string& clip : {kept, deleted, recycled, stale}) {
    if (clip != stale) {
      ASSERT_TRUE(WriteFileBytes(clip, "clip bytes"));
    }
    ASSERT_TRUE(WriteEventJournal(clip, j));
  }
  ASSERT_TRUE(WriteFileBytes(Clip("notes.evj"), "not a clip's journal"));

  EXPECT_EQ(DeleteClipFile(storage, deleted), 1);
  EXPECT_FALSE(fs::exists(deleted));
  EXPECT_FALSE(fs::exists(EventJournalPath(deleted)));

  CRecordDB db;
  db.SetFolder(storage);
  ASSERT_EQ(db.Rebuild(), 1);
  EXPECT_TRUE(fs::exists(EventJournalPath(stale))) << "its clip may not exist yet";
  EXPECT_EQ(db.AddMissingRecords(), 0) << "a journal is no record";
  EXPECT_TRUE(fs::exists(EventJournalPath(stale)));

  RecoverUnfinishedClips(storage, add_, RecordedPictureIsKey, nullptr);
  EXPECT_FALSE(fs::exists(EventJournalPath(stale))) << "its clip is gone";
  EXPECT_TRUE(fs::exists(EventJournalPath(kept)));
  EXPECT_TRUE(fs::exists(EventJournalPath(recycled)));
  EXPECT_TRUE(fs::exists(Clip("notes.evj"))) << "not named after a clip";

  // Recycling deletes through the index: index the clip, then drop everything before 09:30.
  RecordDbEntry e;
  ASSERT_TRUE(e.SetPath(recycled));
  e.start = static_cast<RecordTime>(kTen - 3600);
  e.end = static_cast<RecordTime>(kTen - 3000);
  ASSERT_EQ(db.AddRecord(e), 1);
  db.DeleteBefore(static_cast<RecordTime>(kTen - 1800));
  EXPECT_FALSE(fs::exists(recycled));
  EXPECT_FALSE(fs::exists(EventJournalPath(recycled)));

  const fs::path backup = dir_ / "backup";
  fs::create_directories(backup);
  EXPECT_EQ(CRecordDB::CopyRecordFile(backup.string(), kept), 1);
  EXPECT_TRUE(fs::exists(backup / "kx1000001000000.avi"));
  EXPECT_EQ(ReadEventJournal((backup / "kx1000001000000.avi").string()), j);
}

// The journal's bytes: a round trip, and every damaged form refused.
TEST(ClipEventJournalTest, StoresAndRefusesDamagedJournals) {
  ClipEventJournal j;
  j.holds_event = true;
  j.open_event_start = 45;
  j.events = {{0, 10, 20}, {0, 30, 40}};
  const std::vector<uint8_t> bytes = StoreEventJournal(j);
  ASSERT_EQ(bytes.size(), 20u + 24u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "HEVJ");
  EXPECT_EQ(ParseEventJournal(bytes), j);
  const CRecordEventList listed = JournalEvents(j, 50);
  ASSERT_EQ(listed.GetCount(), 3u);
  EXPECT_EQ(listed.Events()[2], (RecordEvent{0, 45, 50}));
  EXPECT_EQ(JournalEvents(j, 60).Events()[2].end, 60u);
  EXPECT_EQ(JournalEvents(j, 5).Events()[2].end, 45u) << "never before its start";

  struct Case {
    const char* what;
    size_t at;  // byte to change, or SIZE_MAX to cut the last byte
    uint32_t value;
  };
  const Case cases[] = {
      {"magic", 0, 0x4A564549},       {"version", 4, 2},
      {"unknown flag", 8, 4},         {"a start without an event going on", 8, 1},
      {"count past the data", 16, 3}, {"count too large", 16, 0xFFFFFFFF},
      {"short", SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = bytes;
    if (c.at == SIZE_MAX)
      bad.pop_back();
    else
      PutU32(bad.data() + c.at, c.value);
    EXPECT_EQ(ParseEventJournal(bad), std::nullopt);
  }
  EXPECT_EQ(EventJournalPath("/r/2026-03-02/kx1000001000000.avi"),
            "/r/2026-03-02/kx1000001000000.evj");
  EXPECT_EQ(EventJournalPath("/r/notes.txt"), "");
  EXPECT_EQ(ClipPathOfJournal("kx1000001000000.evj"), "kx1000001000000.avi");
}

}  // namespace
}  // namespace halv
