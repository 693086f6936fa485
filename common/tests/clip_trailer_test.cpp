/*
 * Checks the trailer that WriteExtraInfo puts behind a finished clip, the rate that FixAviHeader
 * works out for it, and how ReadClipTrailer treats damaged bytes. The fixture writes a short real
 * clip before each of its tests and keeps the clip's bytes, so a test can tell the trailer from
 * the clip by offset alone. Expected trailers are spelled out byte by byte with Le32 rather than
 * built by the code under test. The last test needs no file and covers the growth and walking
 * order of the event list.
 */
#include "common/clip_trailer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "testing/avi_formats.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Puts the lowest byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22 11. The
// cast to char keeps just the low eight bits of each shifted value.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// With 0 frames this leaves a closed AVI that has headers but no pictures, which the failure test
// relies on. Only the first picture is a key frame. A failed ASSERT here returns from this helper
// alone, and the calling test goes on.
void WriteClip(const std::string& path, int frames) {
  AviWriter w;
  ASSERT_EQ(w.Open(path, halv::testing::Qv01Format(64, 48), nullptr), 1);
  const std::vector<uint8_t> picture(33, 7);
  // Widening i before the multiplication matters for longer clips, since 33 * 66666666 no longer
  // fits in a 32-bit int.
  for (int i = 0; i < frames; ++i)
    ASSERT_EQ(w.WriteVideo(picture, i == 0, int64_t{i} * 66666666), 1);
  ASSERT_EQ(w.Close(), 1);
}

// path_ names a clip of 20 pictures and avi_ holds its bytes before a trailer is added. Tests may
// overwrite the file but must leave avi_ alone, as it is their baseline for offsets and for
// restoring the clip.
class ClipTrailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "kx1000001005000.avi").string();
    WriteClip(path_, 20);
    avi_ = ReadFileBytes(path_);
  }
  TempDir dir_;
  std::string path_;
  std::string avi_;
};

// The form size 40 is 4 for 'HALV', 24 for the LENG list (8 of chunk header and 16 of content) and
// 12 for an EVEN list that holds nothing but its tag. With the outer 8 bytes the file grows by 48.
TEST_F(ClipTrailerTest, TrailerBytesWithoutAndWithEvents) {
  CRecordEventList none;
  ASSERT_EQ(WriteExtraInfo(path_, 0x11223344, 0x11223444, none, nullptr), 1);
  const std::string empty_trailer = "RIFF" + Le32(40) + "HALV" + "LIST" + Le32(16) + "LENG" +
                                    Le32(0x11223344) + Le32(0x11223444) + Le32(0) + "LIST" +
                                    Le32(4) + "EVEN";
  std::string bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), avi_.size() + 48);
  EXPECT_EQ(bytes.substr(avi_.size()), empty_trailer);

  // Writing again with two events replaces the trailer instead of adding a second one.
  CRecordEventList two;
  // Begin and End make one event in two steps, Append adds a complete one. Both ways must give the
  // same stored form, with kMotion written as 0.
  ASSERT_EQ(two.Begin(RecordEvent::kMotion, 100), 1);
  ASSERT_EQ(two.End(110), 1);
  ASSERT_EQ(two.Append({0, 120, 130}), 1);
  ASSERT_EQ(WriteExtraInfo(path_, 90, 150, two, nullptr), 1);
  // With events the EVEN list starts with its own count: 4 for the tag, 4 for the count and 2 * 12
  // for the events make 32. The form is then 4 + 24 + 8 + 32 = 68, and the file grows by 76 over
  // the bare clip, not by 48 + 76.
  const std::string two_trailer = "RIFF" + Le32(68) + "HALV" + "LIST" + Le32(16) + "LENG" +
                                  Le32(90) + Le32(150) + Le32(2) + "LIST" + Le32(32) + "EVEN" +
                                  Le32(2) + Le32(0) + Le32(100) + Le32(110) + Le32(0) + Le32(120) +
                                  Le32(130);
  bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), avi_.size() + 76);
  EXPECT_EQ(bytes.substr(avi_.size()), two_trailer);

  ClipTrailer t;
  ASSERT_EQ(ReadClipTrailer(path_, t), 1);
  EXPECT_EQ(t.start, 90u);
  EXPECT_EQ(t.end, 150u);
  EXPECT_EQ(t.count, 2u);
  const std::vector<RecordEvent> expected = {{0, 100, 110}, {0, 120, 130}};
  EXPECT_EQ(std::vector<RecordEvent>(t.events.Events().begin(), t.events.Events().end()), expected);
}

// The expected values follow from whole-number division: microseconds per frame are seconds *
// 1000000 / frames, and the rate is frames * 100 / seconds. For 4500 pictures in 300 s that gives
// 66666 and 1500, which at scale 100 is 15 pictures a second. Without pictures the call returns 0.
TEST_F(ClipTrailerTest, FixAviHeaderCases) {
  struct Case {
    uint32_t frames;
    uint32_t header_us, header_rate;  // what the writer measured (scale 100)
    int64_t seconds;
    int result;
    uint32_t us_per_frame, rate;
  };
  const Case cases[] = {
      {4500, 1, 1, 300, 1, 66666, 1500},
      {4500, 1, 1, 0, 1, 222, 450000},  // less than 1 s counts as 1 s
      {4500, 1, 1, -20, 1, 222, 450000},
      {20, 1, 1, 5000, 1, 250000000, 100},   // a rate that rounds to 0 becomes 100
      {108000, 1, 1, 7200, 1, 66666, 1500},  // longer than 71 minutes: no 32-bit overflow
      {0, 1, 1, 300, 0, 0, 0},
      // The writer's own measurement never stays, however near the whole seconds it is: 150
      // pictures measured over 5.3 s and named 5 s, over 5.9 s and named 6 s.
      {150, 35333, 2830, 5, 1, 33333, 3000},
      {150, 39333, 2542, 6, 1, 40000, 2500},
      {150, 33333, 3000, 5, 1, 33333, 3000},  // already right: rewritten with the same values
      // Measured lengths the seconds disagree with (a clock set back, a damaged header) go.
      {150, 66666, 1500, 5, 1, 33333, 3000},
      {150, 33333, 1500, 5, 1, 33333, 3000},  // the stream's rate says 10 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " pictures, " + std::to_string(c.seconds) + " s");
    auto f = RiffFile::Open(path_, RiffMode::kReadWrite);
    ASSERT_TRUE(f);
    AviHeaders h;
    ASSERT_EQ(ReadAviHeaders(*f, h), AviReadResult::kOk);
    // Only the header fields are changed. The file still holds 20 pictures, so a two-hour clip can
    // be tried without writing one, and each case overwrites what the one before it left in the
    // same file.
    h.main.dwTotalFrames = c.frames;
    h.main.dwMicroSecPerFrame = c.header_us;
    h.first_stream.dwScale = 100;
    h.first_stream.dwRate = c.header_rate;
    ASSERT_EQ(f->Seek(static_cast<int64_t>(h.main_offset), SEEK_SET),
              static_cast<int64_t>(h.main_offset));
    ASSERT_TRUE(f->Write(h.main.Store()));
    ASSERT_EQ(f->Seek(static_cast<int64_t>(h.stream_offset), SEEK_SET),
              static_cast<int64_t>(h.stream_offset));
    ASSERT_TRUE(f->Write(h.first_stream.Store()));
    EXPECT_EQ(FixAviHeader(*f, c.seconds), c.result);
    // The case that returns 0 has no rate to compare, so the headers are read again only after a
    // success.
    if (c.result) {
      ASSERT_EQ(ReadAviHeaders(*f, h), AviReadResult::kOk);
      EXPECT_EQ(h.main.dwMicroSecPerFrame, c.us_per_frame);
      EXPECT_EQ(h.first_stream.dwScale, 100u);
      EXPECT_EQ(h.first_stream.dwRate, c.rate);
    }
  }
}

// A refused file must be byte for byte what it was, so each case compares the whole content after
// the call and not just the result.
TEST_F(ClipTrailerTest, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"not an AVI", "RIFF" + Le32(4) + "WAVE"},
      {"AVI without pictures", ""},  // filled below
      {"headers cut off", avi_.substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir_ / "other.avi").string();
    std::string bytes = c.bytes;
    // A case without bytes stands for a clip with no pictures, which the real writer has to
    // produce. The file of the case before it is removed first because the cases share one path.
    if (bytes.empty()) {
      std::filesystem::remove(path);
      WriteClip(path, 0);
      bytes = ReadFileBytes(path);
    } else {
      ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    CRecordEventList none;
    EXPECT_EQ(WriteExtraInfo(path, 10, 20, none, nullptr), 0);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
  CRecordEventList none;
  EXPECT_EQ(WriteExtraInfo((dir_ / "missing.avi").string(), 10, 20, none, nullptr), 0);
}

TEST_F(ClipTrailerTest, ReaderRefusesDamagedTrailers) {
  struct Case {
    const char* what;
    std::string trailer;
    int result;
    uint32_t count, events;
  };
  // Stops before the last of LENG's three numbers, the event count, so that each case can append
  // its own. The list size of 16 already includes that number.
  const std::string leng = "LIST" + Le32(16) + "LENG" + Le32(1) + Le32(2);
  // The sum 4 + 24 + 12 + 4 + 12 is 'HALV', the LENG list, the EVEN list's header with its tag,
  // the count and one event. A bad event list still gives result 1 with the count from LENG and no
  // events, while a bad LENG list or form gives 0. For 0xFFFFFFFF events, count * 12 does not fit
  // in 32 bits, so a wrapped product must not pass the size check.
  const Case cases[] = {
      {"no trailer", "", 0, 0, 0},
      {"viewer trailer inside the AVI form is not ours", "LIST" + Le32(16) + "HALV", 0, 0, 0},
      {"count larger than the list holds",
       "RIFF" + Le32(4 + 24 + 12 + 4 + 12) + "HALV" + leng + Le32(1000000) + "LIST" + Le32(20) +
           "EVEN" + Le32(1000000) + Le32(0) + Le32(5) + Le32(6),
       1, 1000000, 0},
      {"count near 2^32",
       "RIFF" + Le32(4 + 24 + 12 + 4 + 12) + "HALV" + leng + Le32(2) + "LIST" + Le32(20) + "EVEN" +
           Le32(0xFFFFFFFF) + Le32(0) + Le32(5) + Le32(6),
       1, 2, 0},
      {"events announced, EVEN list missing", "RIFF" + Le32(4 + 24) + "HALV" + leng + Le32(1), 1, 1,
       0},
      {"LENG list too short", "RIFF" + Le32(4 + 12) + "HALV" + "LIST" + Le32(4) + "LENG", 0, 0, 0},
      {"form size beyond the file", "RIFF" + Le32(400) + "HALV" + leng + Le32(0), 0, 0, 0},
      {"one good event",
       "RIFF" + Le32(4 + 24 + 12 + 4 + 12) + "HALV" + leng + Le32(1) + "LIST" + Le32(20) + "EVEN" +
           Le32(1) + Le32(0) + Le32(5) + Le32(6),
       1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(path_, avi_ + c.trailer));
    ClipTrailer t;
    EXPECT_EQ(ReadClipTrailer(path_, t), c.result);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.events.GetCount(), c.events);
  }
}

// The eleventh Append is the one that has to grow the list from 10 to 20 places. GetNext advances
// the caller's index and returns nothing after the last event, and Reset gives the added places
// back.
TEST(RecordEventList, GrowsByTenAndWalksInOrder) {
  CRecordEventList list;
  EXPECT_EQ(list.Capacity(), 10u);
  for (uint32_t i = 0; i < 11; ++i) ASSERT_EQ(list.Append({0, i, i + 1}), 1);
  EXPECT_EQ(list.Capacity(), 20u);
  uint32_t index = 0;
  for (uint32_t i = 0; i < 11; ++i) {
    const auto e = list.GetNext(&index);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, i);
  }
  EXPECT_FALSE(list.GetNext(&index));
  list.Reset();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.Capacity(), 10u);
}

}  // namespace
}  // namespace halv
