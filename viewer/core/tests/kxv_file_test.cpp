// The viewer's recording file and its crash recovery in one program, a little over 600 lines: the
// recovery's strongest check compares its result byte for byte with what the writer makes, so
// both share the fixture, the clock and the picture maker here.
#include "viewer/core/kxv_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/qv01.h"
#include "common/avi_info.h"
#include "common/byte_order.h"
#include "common/clip_name.h"
#include "common/riff.h"
#include "playback/clip_facts.h"
#include "protocol/stream_format.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "viewer/core/kxv_file_layout.h"
#include "viewer/core/kxv_file_recovery.h"

namespace {

namespace fs = std::filesystem;
using halv::FourCC;
using halv::testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Goes in as the stream handler and lands in strh. Readers report the compression from the strf
// format instead, which is why a clip made with this value still reads back as QV01.
const uint32_t kIyuv = FourCC("IYUV");

// 12:00:00 local time on the day the day folder "2026-03-14" names.
std::time_t Noon() {
  struct tm tm {};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 12;
  // -1 lets mktime work out daylight saving itself. With a fixed value the hour could shift in
  // some time zones, and the clip names expected below, built on 12:00:00 local time, would no
  // longer match.
  tm.tm_isdst = -1;
  return mktime(&tm);
}
const char kDay[] = "2026-03-14";

Bytes StreamFormat(int width = 176, int height = 144) {
  Bytes out(halv::BitmapInfoHeader::kSize);
  halv::protocol::MakeStreamFormat(width, height).Store(out.data());
  return out;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Past the end the answer is 0, so a file that is too short fails a tag or size check instead of
// being read out of bounds.
uint32_t U32At(const Bytes& b, size_t at) { return at + 4 <= b.size() ? halv::GetU32(&b[at]) : 0; }

// Bytes in file order, as the layout table lists them.
struct Builder {
  Bytes b;
  void Tag(const char (&s)[5]) { U32(FourCC(s)); }
  void U32(uint32_t v) {
    // The low byte goes out first whatever the host's byte order: 0x10 becomes 10 00 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Add(const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
};

size_t FirstDifference(const Bytes& a, const Bytes& b) {
  // The four-iterator mismatch stops at the end of the shorter input, so when one file is a prefix
  // of the other the result is the shorter length.
  const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(pa - a.begin());
}

// A writer on a fixed clock and a day folder of its own.
class KxvFileTest : public ::testing::Test {
 protected:
  KxvFileTest() { fs::create_directories(day_); }
  // The lambda reads now_ each time the writer asks for the time, so a test moves the clock by
  // changing now_ after the file is made. It holds this fixture's address, so the file must not
  // outlive the test.
  CKXVFile MakeFile(uint64_t cap = CKXVFile::kDefaultSizeCap) {
    return CKXVFile([this] { return now_; }, cap);
  }
  // Opens a clip with its headers; start and end at noon.
  void Start(CKXVFile& f, bool event = false) {
    // ASSERT macros return from this helper only. The calling test carries on after such a
    // failure, perhaps without an open clip.
    ASSERT_EQ(f.Open(day_.string(), event), CKXVFile::kOpenOk);
    ASSERT_EQ(f.SetVideoFormat(kIyuv, StreamFormat()), 1);
    f.SetStartTime(static_cast<uint32_t>(noon_));
    f.SetEndTime(static_cast<uint32_t>(noon_));
  }
  std::vector<fs::path> FilesIn(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members initialise in this order: day_ is built from dir_ and now_ from noon_, so the
  // declarations cannot be rearranged freely.
  TempDir dir_;
  fs::path day_ = dir_ / kDay;
  std::time_t noon_ = Noon();
  std::time_t now_ = noon_;
};

TEST_F(KxvFileTest, SmallClipMatchesTheLayoutAtEveryOffset) {
  CKXVFile f = MakeFile();
  Start(f, true);
  const Bytes p0(5, 0xA1), p1(10, 0xB2), p2(7, 0xC3);  // odd sizes take a pad byte
  ASSERT_EQ(f.WriteFrame(p0, true), 1);
  ASSERT_EQ(f.WriteFrame(p1, false), 1);
  ASSERT_EQ(f.WriteFrame(p2, true), 1);
  const auto start = static_cast<uint32_t>(noon_), end = start + 2;
  // Two seconds for three pictures fix the closing values: 2,000,000 / 3 = 666666 us a picture, 3
  // * 10 / 2 = 15 bytes a second, and a rate of 3 * 100 / 2 = 150 over a scale of 100.
  f.SetEndTime(end);
  ASSERT_EQ(f.Close(), 1);

  Builder w;
  // List sizes leave out the list's own 8-byte header but count its 4-byte type, and each chunk
  // adds 8 bytes of header plus its padded data. That makes 4 + 14 + 18 + 16 = 52 here and 352 for
  // the RIFF, so the file is 360 bytes long.
  const uint32_t movi_size = 4 + (8 + 6) + (8 + 10) + (8 + 8);
  const uint32_t riff_size = 4 + (8 + 192) + (8 + movi_size) + (8 + 48) + 32;
  w.Tag("RIFF"), w.U32(riff_size), w.Tag("AVI ");
  w.Tag("LIST"), w.U32(192), w.Tag("hdrl");
  // avih: 2 s, 3 pictures, the largest 10 bytes.
  w.Tag("avih"), w.U32(56), w.U32(666666), w.U32(3 * 10 / 2), w.U32(0), w.U32(0x10), w.U32(3);
  w.U32(0), w.U32(1), w.U32(10), w.U32(176), w.U32(144), w.U32(0), w.U32(0), w.U32(0), w.U32(0);
  w.Tag("LIST"), w.U32(116), w.Tag("strl");
  w.Tag("strh"), w.U32(56), w.Tag("vids"), w.Tag("IYUV"), w.U32(0), w.U16(0), w.U16(0), w.U32(0);
  // The buffer size is one uncompressed 12-bit picture with rows rounded up to 4 bytes: 12 * 176 /
  // 8 = 264 is already a multiple of 4, so 264 * 144 = 38016. It does not follow the largest
  // picture as the one in avih does.
  w.U32(100), w.U32(150), w.U32(0), w.U32(3), w.U32(((12 * 176 / 8 + 3) & ~3) * 144), w.U32(0);
  w.U32(0), w.U16(0), w.U16(0), w.U16(176), w.U16(144);
  w.Tag("strf"), w.U32(40), w.Add(StreamFormat());
  w.Tag("LIST"), w.U32(movi_size), w.Tag("movi");
  w.Tag("00dc"), w.U32(5), w.Add(p0), w.Add({0});
  w.Tag("00dc"), w.U32(10), w.Add(p1);
  w.Tag("00dc"), w.U32(7), w.Add(p2), w.Add({0});
  w.Tag("idx1"), w.U32(48);
  // Index offsets count from the 'movi' type, not from the file start: the first chunk follows the
  // 4-byte type, the next is 8 + 6 further at 18, the last 8 + 10 further at 36. The sizes leave
  // out the pad byte, and 0x10 marks a key picture.
  w.Tag("00dc"), w.U32(0x10), w.U32(4), w.U32(5);
  w.Tag("00dc"), w.U32(0), w.U32(18), w.U32(10);
  w.Tag("00dc"), w.U32(0x10), w.U32(36), w.U32(7);
  w.Tag("LIST"), w.U32(24), w.Tag("HALV"), w.Tag("LENG"), w.U32(12), w.U32(start), w.U32(end);
  w.U32(0);

  // Close renames the clip after the start and end that were set, so the path has to be asked for
  // again afterwards.
  EXPECT_EQ(f.GetPath(), (day_ / halv::MakeRecordFileName(noon_, noon_ + 2, true)).string());
  const Bytes got = ReadBytes(f.GetPath());
  ASSERT_EQ(got, w.b) << "first difference at offset " << FirstDifference(got, w.b);
  // The landmarks readers rely on: header data at 32, 108 and 172, 'movi' type at 220.
  EXPECT_EQ(U32At(got, 24), FourCC("avih"));
  EXPECT_EQ(U32At(got, 100), FourCC("strh"));
  EXPECT_EQ(U32At(got, 164), FourCC("strf"));
  EXPECT_EQ(U32At(got, 220), FourCC("movi"));
  EXPECT_EQ(U32At(got, 224), FourCC("00dc"));
  EXPECT_EQ(f.GetFileSize(), got.size());

  halv::ClipFacts facts;
  ASSERT_EQ(halv::ReadClipFacts(f.GetPath(), facts), 1);
  EXPECT_EQ(facts.trailer, halv::ClipTrailerForm::kViewer);
  EXPECT_EQ(facts.trailer_start, start);
  EXPECT_EQ(facts.trailer_end, end);
  EXPECT_EQ(facts.pictures, 3u);
  EXPECT_EQ(facts.video_compression, FourCC("QV01"));
  EXPECT_EQ(facts.events.GetCount(), 0u);
}

TEST(KxvClosingValues, FromDurationAndPictures) {
  struct Case {
    uint32_t start, end, pictures, largest;
    uint32_t us_per_frame, max_bytes_per_sec, rate, length;
  };
  // The span in seconds counts as at least 1. Microseconds are span * 1,000,000 / pictures, the
  // rate is pictures * 100 / span but at least 1, and the length is rate * span / 100, all rounded
  // down; results past 32 bits stop at UINT32_MAX. Seven pictures in 3 s give 700 / 3 = 233, then
  // 233 * 3 / 100 = 6. Without a picture the microseconds are the whole span and the byte rate is
  // the largest size itself.
  const Case cases[] = {
      {1000, 1010, 150, 400, 66666, 6000, 1500, 150},
      {1000, 4600, 18000, 100, 200000, 500, 500, 18000},
      {1000, 1000, 15, 100, 66666, 1500, 1500, 15},  // end == start counts as 1 s
      {1000, 990, 15, 100, 66666, 1500, 1500, 15},   // a server clock set back: 1 s as well
      {1000, 1003, 7, 30, 428571, 70, 233, 6},       // the length follows the rate, not n
      {1000, 1004, 0, 50, 4000000, 50, 1, 0},        // no picture
      {1000, 1200, 1, 10, 200000000, 0, 1, 2},       // under a hundredth a second: rate 1, not 0
      {0, UINT32_MAX, 1, 1, UINT32_MAX, 0, 1, 42949672},  // a span past 32 bits of microseconds
      {0, 1, UINT32_MAX, UINT32_MAX, 0, UINT32_MAX, UINT32_MAX, 42949672},
  };
  for (const Case& c : cases) {
    const auto v = halv::KxvValuesAtClose(c.start, c.end, c.pictures, c.largest);
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << ", " << c.pictures);
    EXPECT_EQ(v.micro_sec_per_frame, c.us_per_frame);
    EXPECT_EQ(v.max_bytes_per_sec, c.max_bytes_per_sec);
    EXPECT_EQ(v.rate, c.rate);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.total_frames, c.pictures);
    EXPECT_EQ(v.suggested_buffer_size, c.largest);
  }
}

TEST_F(KxvFileTest, OpeningHeadersAndTheIndexGrowingPastItsFirstHundred) {
  CKXVFile f = MakeFile();
  Start(f);
  {
    // Before closing the clip announces 15 pictures a second and no length (strh data at 108).
    const Bytes open = ReadBytes(f.GetPath());
    EXPECT_EQ(U32At(open, 108 + 20), 100u) << "dwScale";
    EXPECT_EQ(U32At(open, 108 + 24), 1500u) << "dwRate";
    EXPECT_EQ(U32At(open, 108 + 32), 0u) << "dwLength";
  }
  // Sizes alternate between 3 and 4, so every other picture needs a pad byte. Both kinds take 12
  // bytes in the file: 8 + 3 + 1 and 8 + 4.
  for (int i = 0; i < 101; ++i)
    ASSERT_EQ(f.WriteFrame(Bytes(static_cast<size_t>(3 + i % 2), static_cast<uint8_t>(i)), i == 0),
              1);
  f.SetEndTime(static_cast<uint32_t>(noon_) + 10);
  ASSERT_EQ(f.Close(), 1);

  const Bytes got = ReadBytes(f.GetPath());
  const uint32_t movi_size = U32At(got, 216);
  // The size at 216 counts from the type at 220, so adding the two lands on whatever follows the
  // list.
  const size_t idx = 220 + movi_size;
  ASSERT_EQ(U32At(got, idx), FourCC("idx1"));
  ASSERT_EQ(U32At(got, idx + 4), 101u * 16);
  uint32_t expected_offset = 4;
  for (size_t i = 0; i < 101; ++i) {
    const size_t e = idx + 8 + 16 * i;
    ASSERT_EQ(U32At(got, e + 8), expected_offset) << "entry " << i;
    EXPECT_EQ(U32At(got, e + 4), i == 0 ? 0x10u : 0u);
    const uint32_t size = U32At(got, e + 12);
    EXPECT_EQ(size, 3 + i % 2);
    expected_offset += 8 + size + (size & 1);  // the pad byte counts
  }
  auto file = halv::RiffFile::Open(f.GetPath(), halv::RiffMode::kRead);
  ASSERT_TRUE(file);
  halv::AviHeaders h;
  ASSERT_EQ(halv::ReadAviHeaders(*file, h), halv::AviReadResult::kOk);
  EXPECT_EQ(h.main.dwTotalFrames, 101u);
  // 10 s over 101 pictures: 10,000,000 / 101 rounds down to 99009, the rate is 101 * 100 / 10 =
  // 1010 and the length 1010 * 10 / 100 = 101.
  EXPECT_EQ(h.main.dwMicroSecPerFrame, 99009u);
  EXPECT_EQ(h.first_stream.dwRate, 1010u);
  EXPECT_EQ(h.first_stream.dwLength, 101u);
}

// A name is kx, the start and the end as HHMMSS, then 1 for an event clip or 0. While the clip is
// open both times come from the clock; Close puts in the times that were set, so an end 480 s
// after 120000 reads 120800.
TEST_F(KxvFileTest, NamedByItsTimesAndFlag) {
  for (const bool event : {true, false}) {
    SCOPED_TRACE(event);
    now_ = noon_ + (event ? 0 : 3600);  // each clip in a second of its own
    CKXVFile f = MakeFile();
    ASSERT_EQ(f.Open(day_.string(), event), CKXVFile::kOpenOk);
    EXPECT_EQ(fs::path(f.GetPath()).filename(),
              event ? "kx1200001200001.avi" : "kx1300001300000.avi");
    ASSERT_EQ(f.SetVideoFormat(kIyuv, StreamFormat()), 1);
    ASSERT_EQ(f.WriteFrame(Bytes(8, 1), true), 1);
    f.SetStartTime(static_cast<uint32_t>(noon_));
    f.SetEndTime(static_cast<uint32_t>(noon_ + 480));
    ASSERT_EQ(f.Close(), 1);
    EXPECT_EQ(fs::path(f.GetPath()).filename(),
              event ? "kx1200001208001.avi" : "kx1200001208000.avi");
    EXPECT_TRUE(fs::exists(f.GetPath()));
  }
  EXPECT_EQ(FilesIn(day_).size(), 2u) << "no provisional file stays behind";
}

TEST_F(KxvFileTest, NeverTruncatesOrReplacesAnExistingClip) {
  // A one-second event clip finished in this very second carries the name a new clip would take.
  CKXVFile first = MakeFile();
  Start(first, true);
  ASSERT_EQ(first.WriteFrame(Bytes(9, 7), true), 1);
  ASSERT_EQ(first.Close(), 1);
  const fs::path kept = first.GetPath();
  ASSERT_EQ(kept.filename(), "kx1200001200001.avi");
  const Bytes kept_bytes = ReadBytes(kept);

  CKXVFile second = MakeFile();
  ASSERT_EQ(second.Open(day_.string(), true), CKXVFile::kOpenOk);
  // The clock still says 12:00:00, so the writer moves on by a second to a free name instead of
  // reusing the taken one.
  EXPECT_EQ(fs::path(second.GetPath()).filename(), "kx1200011200011.avi");
  EXPECT_EQ(ReadBytes(kept), kept_bytes);

  // The final name is taken too: the clip keeps its old path and the other file stays whole.
  const fs::path taken = day_ / "kx1200011200051.avi";
  std::ofstream(taken) << "someone else's clip";
  ASSERT_EQ(second.SetVideoFormat(kIyuv, StreamFormat()), 1);
  ASSERT_EQ(second.WriteFrame(Bytes(4, 2), true), 1);
  second.SetStartTime(static_cast<uint32_t>(noon_ + 1));
  second.SetEndTime(static_cast<uint32_t>(noon_ + 5));
  // A final name that is taken does not count as a failure: the clip is complete under its
  // provisional name.
  EXPECT_EQ(second.Close(), 1);
  EXPECT_EQ(fs::path(second.GetPath()).filename(), "kx1200011200011.avi");
  EXPECT_TRUE(fs::exists(second.GetPath()));
  EXPECT_EQ(ReadBytes(taken).size(), std::string("someone else's clip").size());
  EXPECT_EQ(ReadBytes(kept), kept_bytes);

  // While a clip is open, Open keeps it.
  CKXVFile third = MakeFile();
  Start(third);
  const std::string open_path = third.GetPath();
  now_ += 100;
  EXPECT_EQ(third.Open(day_.string(), false), CKXVFile::kOpenOk);
  EXPECT_EQ(third.GetPath(), open_path);
}

// The writer does not create the folder itself: a missing one is a failed create, while an empty
// or over-long path is refused as a bad path. None of these leaves the object open, so the same
// one can be tried again.
TEST_F(KxvFileTest, OpenFailsWithoutAFolderToCreateIn) {
  CKXVFile f = MakeFile();
  EXPECT_EQ(f.Open("", false), CKXVFile::kOpenBadPath);
  EXPECT_EQ(f.Open((dir_ / "missing").string(), false), CKXVFile::kOpenCreateFailed);
  EXPECT_EQ(f.Open(std::string(300, 'a'), false), CKXVFile::kOpenBadPath);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(KxvFileTest, TooLongByMinutesOrBySize) {
  CKXVFile f = MakeFile();
  Start(f);
  EXPECT_FALSE(f.IsFileTooLong()) << "no picture yet";
  f.SetEndTime(static_cast<uint32_t>(noon_ + 400));
  EXPECT_FALSE(f.IsFileTooLong()) << "no picture yet";
  ASSERT_EQ(f.WriteFrame(Bytes(10, 0), true), 1);
  f.SetFileLength(0);  // keeps 5
  EXPECT_EQ(f.GetFileLength(), 5);
  // The limit is a full minute past the set length: at 5 minutes, 5 * 60 + 60 = 360 s is too long
  // and 359 is not. An end 600 s before the start must not wrap around to a huge length.
  for (const auto& [seconds, too_long] : {std::pair{359, false}, {360, true}, {-600, false}}) {
    f.SetEndTime(static_cast<uint32_t>(noon_ + seconds));
    EXPECT_EQ(f.IsFileTooLong(), too_long) << seconds;
  }
  f.SetFileLength(10);
  f.SetEndTime(static_cast<uint32_t>(noon_ + 600));
  EXPECT_FALSE(f.IsFileTooLong());
  ASSERT_EQ(f.Close(), 1);

  // The size cap: start and end stay equal, the file grows.
  CKXVFile capped = MakeFile(1000);
  now_ += 10;
  Start(capped);
  int written = 0;
  // After 7 pictures the size is 224 + 7 * 108 = 980, after 8 it is 1088. The bound of 100 ends
  // the loop if the cap is never reported.
  while (!capped.IsFileTooLong() && written < 100) {
    ASSERT_EQ(capped.WriteFrame(Bytes(100, 3), written == 0), 1);
    ++written;
  }
  EXPECT_EQ(written, 8) << "224 bytes of headers and 8 pictures of 108 pass 1000";
  EXPECT_GE(capped.GetFileSize(), 1000u);
  ASSERT_EQ(capped.Close(), 1);
}

// Close returns 0 and removes the file when no picture was taken, whether the headers were good or
// not. The path can still be asked for afterwards.
TEST_F(KxvFileTest, AClipWithoutPicturesIsDeleted) {
  CLogFile::Open(dir_ / "Lindqvar.Log");
  CLogFile::Enable(true);
  {
    CKXVFile f = MakeFile();
    Start(f);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(fs::exists(f.GetPath()));
    EXPECT_EQ(f.GetFrameCount(), 0u);
  }
  {
    // Headers that cannot be written: logged, finished at once, takes no picture, and leaves no
    // stray file behind at close.
    CKXVFile f = MakeFile();
    ASSERT_EQ(f.Open(day_.string(), true), CKXVFile::kOpenOk);
    // 12 bytes are fewer than the 40 of a BitmapInfoHeader, so the format cannot be stored. The
    // file still counts as open, which is why the caller has to go on to Close.
    EXPECT_EQ(f.SetVideoFormat(kIyuv, Bytes(12, 0)), 0);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.WriteFrame(Bytes(10, 0), true), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(fs::exists(f.GetPath()));
  }
  CLogFile::Close();
  const Bytes log = ReadBytes(dir_ / "Lindqvar.Log");
  EXPECT_NE(std::string(log.begin(), log.end())
                .find("CKXVFile::SetVideoFormat(Fail:_aviFileSetVideoFormat)"),
            std::string::npos);
  EXPECT_TRUE(FilesIn(day_).empty());
}

TEST_F(KxvFileTest, AFullDiskFinishesTheClipWithWhatItHolds) {
  struct Case {
    const char* what;
    uint64_t room;  // bytes the disk still takes after 20 pictures
    bool indexed;
  };
  // The index needs 8 + 16 * 20 = 328 bytes and the trailer 32, which leaves 40 to spare. The
  // 4000-byte picture fits in neither case.
  const Case cases[] = {
      {"the index and trailer still fit", 8 + 16 * 20 + 32 + 40, true},
      {"nothing fits any more", 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    // The size limit would also hold for later writes of the test program, so the clip is written
    // in a child. Assertions there would not reach the parent's results; each step that fails
    // returns a code of its own instead.
    const auto code = halv::testing::RunInChild([&] {
      CKXVFile f([this] { return now_; });
      if (f.Open(folder.str(), false) != CKXVFile::kOpenOk ||
          f.SetVideoFormat(kIyuv, StreamFormat()) != 1)
        return 1;
      f.SetStartTime(static_cast<uint32_t>(noon_));
      for (int i = 0; i < 20; ++i) {
        f.SetEndTime(static_cast<uint32_t>(noon_ + i / 10));
        if (f.WriteFrame(Bytes(201, static_cast<uint8_t>(i)), i % 10 == 0) != 1) return 2;
      }
      if (!halv::testing::LimitFileSize(f.GetFileSize() + c.room)) return 3;
      if (f.WriteFrame(Bytes(4000, 9), true) != 0) return 4;
      // A failed write ends the clip for good: it reports itself too long after only 1 s, and it
      // refuses even 10 bytes that would fit in the first case. The count stays at the 20 whole
      // pictures.
      if (!f.IsFileTooLong() || f.WriteFrame(Bytes(10, 9), true) != 0) return 5;
      if (f.GetFrameCount() != 20) return 6;
      return f.Close() == 1 ? 0 : 7;
    });
    ASSERT_EQ(code, 0);
    const auto files = FilesIn(folder.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "kx1200001200010.avi") << "finished and named";
    const Bytes got = ReadBytes(files[0]);
    EXPECT_EQ(U32At(got, 4), got.size() - 8) << "the RIFF size is final";
    halv::ClipFacts facts;
    ASSERT_EQ(halv::ReadClipFacts(files[0].string(), facts), 1);
    EXPECT_EQ(facts.pictures, 20u);
    EXPECT_EQ(facts.pictures_from, c.indexed ? halv::ClipPictureCountSource::kIndex
                                             : halv::ClipPictureCountSource::kMoviWalk);
    EXPECT_EQ(facts.trailer,
              c.indexed ? halv::ClipTrailerForm::kViewer : halv::ClipTrailerForm::kNone);
    // The avih data starts at 32, its flags 12 bytes in. The 0x10 flag says the file has an index;
    // it must be clear without one, or a reader would look for an idx1 that is not there.
    EXPECT_EQ(U32At(got, 32 + 12) & 0x10, c.indexed ? 0x10u : 0u) << "avih dwFlags";
    EXPECT_EQ(U32At(got, 32 + 16), 20u) << "avih dwTotalFrames";
  }
}

// QV01 pictures from the codec's encoder: picture k shows bit b of k as bar b (white or black).
std::vector<Bytes> Qv01Pictures(int count, int key_interval) {
  constexpr int kWidth = 176, kHeight = 144, kBars = 8;
  EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.quantizer = 4;
  params.key_frame_interval = key_interval;
  std::vector<Bytes> out;
  if (EncoderInit(&params) != 0) return out;
  std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4, 128), v(u);
  Bytes coded(halv::codec::EncoderOutputBound(kWidth, kHeight));
  for (int k = 0; k < count; ++k) {
    // row * 8 / 144 gives the bar, 18 rows each. Picture 5, binary 101, has bars 0 and 2 white:
    // rows 0-17 and 36-53.
    for (int row = 0; row < kHeight; ++row)
      std::fill_n(y.begin() + row * kWidth, kWidth, (k >> (row * kBars / kHeight)) & 1 ? 235 : 16);
    PlanarFrame frame{y.data(), u.data(), v.data(), kWidth};
    const int n = EncodePicture(&params, &frame, coded.data(), static_cast<int>(coded.size()));
    // Stopping early gives a shorter list, and a failed EncoderInit an empty one, so callers check
    // the size before using the pictures.
    if (n <= 0) break;
    out.emplace_back(coded.begin(), coded.begin() + n);
  }
  EncoderRelease(&params);
  return out;
}

TEST_F(KxvFileTest, RecordedQv01PicturesPlayWholeInFfmpeg) {
  if (!halv::testing::OnPath("ffprobe") || !halv::testing::OnPath("ffmpeg"))
    GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the clip independently";
  const std::vector<Bytes> pictures = Qv01Pictures(20, 8);
  ASSERT_EQ(pictures.size(), 20u);
  CKXVFile f = MakeFile();
  Start(f);
  // The writer puts the key flag into the index as given, so it has to match the interval of 8 the
  // encoder was set to.
  for (size_t k = 0; k < pictures.size(); ++k) ASSERT_EQ(f.WriteFrame(pictures[k], k % 8 == 0), 1);
  f.SetEndTime(static_cast<uint32_t>(noon_ + 2));
  ASSERT_EQ(f.Close(), 1);

  const auto probe = halv::testing::RunProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-show_entries",
       "stream=codec_tag_string,nb_read_frames,nb_read_packets,width,height", "-of", "default=nw=1",
       f.GetPath()});
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_tag_string=QV01"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("nb_read_packets=20"), std::string::npos) << probe.output;
  // ffprobe decodes with the decoder the tag names; no FFmpeg decoder is registered for "QV01",
  // so it counts frames only where one is (the H.263 decode below reads every picture).
  if (probe.output.find("nb_read_frames=N/A") == std::string::npos) {
    EXPECT_NE(probe.output.find("nb_read_frames=20"), std::string::npos) << probe.output;
  }
  EXPECT_NE(probe.output.find("width=176"), std::string::npos) << probe.output;

  // Decoded as H.263, every picture shows its own number in the bars.
  const fs::path raw = dir_ / "decoded.gray";
  const auto decode =
      halv::testing::RunProgram({"ffmpeg", "-v", "error", "-y", "-c:v", "h263", "-i", f.GetPath(),
                                 "-f", "rawvideo", "-pix_fmt", "gray", raw.string()});
  ASSERT_EQ(decode.status, 0) << decode.output;
  const Bytes gray = ReadBytes(raw);
  constexpr size_t kArea = 176 * 144;
  ASSERT_EQ(gray.size(), 20 * kArea);
  for (size_t k = 0; k < 20; ++k)
    for (size_t bar = 0; bar < 8; ++bar) {
      // Samples the middle of each bar, row bar * 18 + 9 and column 88, away from edges that lossy
      // coding can blur. The levels 16 and 235 lie well on either side of 128.
      const uint8_t pixel = gray[k * kArea + (bar * 18 + 9) * 176 + 88];
      EXPECT_EQ(pixel > 128, ((k >> bar) & 1) != 0) << "picture " << k << " bar " << bar;
    }
}

// Crash recovery: a clip copied while it was being written, as a crash leaves it.
class KxvRecoveryTest : public KxvFileTest {
 protected:
  // The clip after `count` of the pictures, with the writer still open, copied into the storage
  // folder's day folder; and the finished clip the writer makes of the same pictures.
  void Record(int count, const std::vector<Bytes>& pictures) {
    CKXVFile f = MakeFile();
    Start(f, true);
    for (int k = 0; k < count; ++k) ASSERT_EQ(f.WriteFrame(pictures[k], k % 5 == 0), 1);
    crash_ = storage_ / kDay / fs::path(f.GetPath()).filename();
    fs::create_directories(crash_.parent_path());
    // Copied before Close, which writes the index and trailer, fills in the closing values and
    // renames the clip. The copy therefore has the provisional name and the opening headers.
    fs::copy_file(f.GetPath(), crash_);
    f.SetEndTime(static_cast<uint32_t>(noon_ + 7));
    ASSERT_EQ(f.Close(), count > 0 ? 1 : 0);
    if (count > 0) finished_ = ReadBytes(f.GetPath());
    // Neither the opening headers nor the provisional name hold the end time, so the recovery
    // takes it from the file's last write. 7 s matches the end given to the writer above.
    SetLastWrite(noon_ + 7);
  }
  void SetLastWrite(std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, crash_.c_str(), times, 0), 0);
  }
  void CutTo(uint64_t size) {
    fs::resize_file(crash_, size);
    // Cutting the file updates its modification time, so the time is set again afterwards.
    SetLastWrite(noon_ + 7);
  }

  fs::path storage_ = dir_ / "storage";
  fs::path crash_;
  Bytes finished_;
};

TEST_F(KxvRecoveryTest, ACrashCutClipIsFinishedInTheViewersForm) {
  // Chunks carry no key flag and the crash copy has no index, so the recovery has to find the key
  // pictures in the QV01 data itself. That is why this test needs real encoder output, with an
  // interval of 5 to match the flags in Record.
  const std::vector<Bytes> pictures = Qv01Pictures(12, 5);
  ASSERT_EQ(pictures.size(), 12u);
  Record(11, pictures);
  // A twelfth chunk torn in the middle.
  {
    std::ofstream out(crash_, std::ios::binary | std::ios::app);
    Builder torn;
    // The chunk header announces the full size while only 10 bytes follow, so the recovery has to
    // compare the size with what the file still holds.
    torn.Tag("00dc"), torn.U32(static_cast<uint32_t>(pictures[11].size()));
    torn.Add(Bytes(pictures[11].begin(), pictures[11].begin() + 10));
    out.write(reinterpret_cast<const char*>(torn.b.data()),
              static_cast<std::streamsize>(torn.b.size()));
  }
  SetLastWrite(noon_ + 7);

  EXPECT_EQ(halv::FindProvisionalViewerClips(storage_.string()),
            std::vector<std::string>{crash_.string()});
  const auto r = halv::FinishViewerClipAfterCrash(crash_.string());
  ASSERT_EQ(r.result, halv::ViewerClipRecovery::kFinished);
  EXPECT_EQ(fs::path(r.path).filename(), "kx1200001200071.avi");
  EXPECT_FALSE(fs::exists(crash_));
  EXPECT_EQ(r.pictures, 11u);
  EXPECT_EQ(r.start, static_cast<uint32_t>(noon_));
  EXPECT_EQ(r.end, static_cast<uint32_t>(noon_ + 7));
  EXPECT_TRUE(r.event);
  // Byte for byte what the writer makes of the same pictures and times, key flags included.
  const Bytes got = ReadBytes(r.path);
  EXPECT_EQ(r.size, got.size());
  ASSERT_EQ(got, finished_) << "first difference at offset " << FirstDifference(got, finished_);

  halv::ClipFacts facts;
  ASSERT_EQ(halv::ReadClipFacts(r.path, facts), 1);
  EXPECT_EQ(facts.trailer, halv::ClipTrailerForm::kViewer);
  EXPECT_EQ(facts.pictures, 11u);
  EXPECT_EQ(facts.pictures_from, halv::ClipPictureCountSource::kIndex);
  // The new name has a start and an end that differ, so a second search does not pick the clip up
  // again.
  EXPECT_TRUE(halv::FindProvisionalViewerClips(storage_.string()).empty());
}

TEST_F(KxvRecoveryTest, CutsAtEveryStage) {
  const std::vector<Bytes> pictures = {Bytes(7, 1), Bytes(9, 2), Bytes(11, 3)};
  // Sizes after the headers (224) and the three chunks of 16, 18 and 20 bytes.
  struct Case {
    const char* what;
    uint64_t size;
    halv::ViewerClipRecovery result;
    uint32_t pictures;
  };
  // In the second case 19 bytes of the last chunk remain, 8 of header and all 11 of the picture,
  // so it counts; in the third only 4 picture bytes are there, so it is dropped. Without one whole
  // picture the file is removed.
  const Case cases[] = {
      {"whole chunks", 224 + 16 + 18 + 20, halv::ViewerClipRecovery::kFinished, 3},
      {"the last pad byte missing", 224 + 16 + 18 + 19, halv::ViewerClipRecovery::kFinished, 3},
      {"inside the last picture", 224 + 16 + 18 + 12, halv::ViewerClipRecovery::kFinished, 2},
      {"inside a chunk header", 224 + 16 + 4, halv::ViewerClipRecovery::kFinished, 1},
      {"before any picture", 224, halv::ViewerClipRecovery::kRemoved, 0},
      {"inside the headers", 150, halv::ViewerClipRecovery::kRemoved, 0},
      {"right after creation", 0, halv::ViewerClipRecovery::kRemoved, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round records at the same noon under the same names, so leftovers of the round before
    // would take those names or stop the copy.
    fs::remove_all(storage_);
    fs::remove_all(day_);
    fs::create_directories(day_);
    Record(3, pictures);
    CutTo(c.size);
    const auto r = halv::FinishViewerClipAfterCrash(crash_.string());
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.pictures, c.pictures);
    if (c.result == halv::ViewerClipRecovery::kRemoved) {
      EXPECT_FALSE(fs::exists(crash_));
      continue;
    }
    halv::ClipFacts facts;
    ASSERT_EQ(halv::ReadClipFacts(r.path, facts), 1);
    EXPECT_EQ(facts.pictures, c.pictures);
    EXPECT_EQ(facts.trailer, halv::ClipTrailerForm::kViewer);
    const Bytes got = ReadBytes(r.path);
    EXPECT_EQ(U32At(got, 4), got.size() - 8);
    // This holds even where the last pad byte was cut off, so the recovery has to put it back.
    EXPECT_EQ(got.size() % 2, 0u);
  }
}

TEST_F(KxvRecoveryTest, LeavesFinishedAndForeignFilesAlone) {
  // A finished one-second clip has a provisional-looking name: it is left as it is.
  CKXVFile f = MakeFile();
  Start(f, true);
  ASSERT_EQ(f.WriteFrame(Bytes(9, 7), true), 1);
  ASSERT_EQ(f.Close(), 1);
  const fs::path folder = storage_ / kDay;
  fs::create_directories(folder);
  const fs::path finished = folder / fs::path(f.GetPath()).filename();
  fs::copy_file(f.GetPath(), finished);
  // The name alone gets this file onto the list; its content then decides. It is kept, whereas a
  // clip cut at 150 bytes is removed, so being short is not reason enough to delete.
  const fs::path foreign = folder / "kx1300001300000.avi";
  std::ofstream(foreign) << "not a clip at all, but someone's file";
  std::ofstream(folder / "kx1300001300500.avi") << "a finished name: not looked at";
  std::ofstream(storage_ / "kx1400001400000.avi") << "not in a day folder";

  EXPECT_EQ(halv::FindProvisionalViewerClips(storage_.string()),
            (std::vector<std::string>{finished.string(), foreign.string()}));
  const Bytes before = ReadBytes(finished);
  EXPECT_EQ(halv::FinishViewerClipAfterCrash(finished.string()).result,
            halv::ViewerClipRecovery::kNotNeeded);
  EXPECT_EQ(ReadBytes(finished), before);
  EXPECT_EQ(halv::FinishViewerClipAfterCrash(foreign.string()).result,
            halv::ViewerClipRecovery::kKept);
  EXPECT_TRUE(fs::exists(foreign));
  // A path that does not exist is an ordinary outcome, reported like a finished clip.
  EXPECT_EQ(halv::FinishViewerClipAfterCrash((folder / "missing.avi").string()).result,
            halv::ViewerClipRecovery::kNotNeeded);
}

}  // namespace
