/*
 * Checks what becomes of a recorded clip when recording stops, and when it is found again after
 * its writer died. The tests write AVI files into the fixture's day folder, run the finisher or
 * the recovery on them, and then compare the file name left on disk, the entries that reached
 * indexed_ through add_, and the trailer stored in the clip. A clip starts under a provisional
 * name whose end time equals its start, and finishing renames it to its real end. The table cases
 * reuse that one name, so each has to clear away what the case before left.
 */
#include "common/clip_finisher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/clip_trailer.h"
#include "common/tests/clip_test_support.h"
#include "testing/avi_formats.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using halv::testing::kTen;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

AviVideoFormat Qv01() { return halv::testing::Qv01Format(64, 48); }

// Pictures 1/10 s apart.
void WriteClip(const std::string& path, int frames) {
  AviWriter w;
  // A failed ASSERT in a helper returns from the helper alone, so the calling test carries on with
  // whatever was written.
  ASSERT_EQ(w.Open(path, Qv01(), nullptr), 1);
  // 41 bytes is an odd size, so each picture chunk needs a RIFF pad byte.
  const std::vector<uint8_t> picture(41, 3);
  // Times are in nanoseconds. Ten pictures end at 0.9 s, still inside the first second, which the
  // "same second" case relies on.
  for (int i = 0; i < frames; ++i)
    ASSERT_EQ(w.WriteVideo(picture, i == 0, int64_t{i} * 100000000), 1);
  ASSERT_EQ(w.Close(), 1);
}

class ClipFinisherTest : public halv::testing::ClipFolderTest {};

TEST_F(ClipFinisherTest, FinishingCases) {
  struct Case {
    const char* what;
    time_t start, end;
    bool event_only, holds_event;
    int frames;           // -1: a file that is not an AVI
    const char* blocker;  // a file already holding the final name
    const char* left;     // the clip file left afterwards, or nullptr
    bool indexed;
    const char* log;
  };
  // kTen is 10:00:00, so an end of kTen + 300 turns the second time in the name into 100500, and
  // the last digit becomes 1 for a clip with an event. Clips without pictures, files that are not
  // AVI and event-only clips without an event are deleted. A start of 0 or an end equal to the
  // start leaves the clip in place, unindexed.
  const Case cases[] = {
      {"continuous clip", kTen, kTen + 300, false, false, 10, nullptr, "kx1000001005000.avi", true,
       nullptr},
      {"event clip", kTen, kTen + 300, true, true, 10, nullptr, "kx1000001005001.avi", true,
       nullptr},
      {"event-only clip without event", kTen, kTen + 300, true, false, 10, nullptr, nullptr, false,
       nullptr},
      {"start 0", 0, kTen, false, false, 10, nullptr, "kx1000001000000.avi", false, nullptr},
      {"same second", kTen, kTen, false, false, 10, nullptr, "kx1000001000000.avi", false, nullptr},
      {"final name taken", kTen, kTen + 300, false, false, 10, "kx1000001005000.avi",
       "kx1000001000000.avi", true, "Fail on renaming record file!"},
      {"no picture recorded", kTen, kTen + 300, false, false, 0, nullptr, nullptr, false, nullptr},
      {"event clip without pictures", kTen, kTen + 300, true, true, 0, nullptr, nullptr, false,
       nullptr},
      {"not an AVI", kTen, kTen + 300, false, false, -1, nullptr, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyDay();
    const std::string path = Clip("kx1000001000000.avi");
    if (c.frames < 0)
      ASSERT_TRUE(WriteFileBytes(path, "RIFF\x04\0\0\0WAVE"));
    else
      WriteClip(path, c.frames);
    if (c.blocker) {
      ASSERT_TRUE(WriteFileBytes(Clip(c.blocker), "someone else's"));
    }

    ClipState state;
    state.event_only = c.event_only;
    state.holds_event = c.holds_event;
    // One event goes in whatever the flags say, so the list must come back empty even for clips
    // that are deleted or left alone.
    state.events.Append({0, static_cast<uint32_t>(kTen + 1), static_cast<uint32_t>(kTen + 9)});
    // The result is 1 even when the clip is deleted or the rename fails, so the outcome has to be
    // read from the folder and the index.
    EXPECT_EQ(FinishRecordFile(path, c.start, c.end, true, state, add_, nullptr), 1);
    EXPECT_EQ(state.events.GetCount(), 0u);
    // The flag has to be cleared for the next clip, except where the start is 0 or equals the end.
    EXPECT_FALSE(state.holds_event && c.start != 0 && c.start != c.end);

    size_t clips = 0;
    for (const auto& e : fs::directory_iterator(day_))
      if (!c.blocker || e.path().filename() != c.blocker) ++clips;
    EXPECT_EQ(clips, c.left ? 1u : 0u);
    if (c.left) {
      EXPECT_TRUE(fs::exists(Clip(c.left)));
    }
    ASSERT_EQ(indexed_.size(), c.indexed ? 1u : 0u);
    if (c.indexed) {
      // After a failed rename the index must hold the provisional name, because that is where the
      // clip still lies.
      EXPECT_EQ(indexed_[0].path, Clip(c.left));
      EXPECT_EQ(indexed_[0].event, c.holds_event);
      EXPECT_EQ(indexed_[0].start, kTen);
      EXPECT_EQ(indexed_[0].end, kTen + 300);
      EXPECT_EQ(indexed_[0].size, fs::file_size(Clip(c.left)));
      ClipTrailer t;
      ASSERT_EQ(ReadClipTrailer(Clip(c.left), t), 1);
      // The event is stored in the trailer even when holds_event is false; that flag decides the
      // name and the index entry, not the event list.
      EXPECT_EQ(t.count, 1u);
    }
    if (c.log) {
      EXPECT_NE(ReadFileBytes(log_).find(c.log), std::string::npos);
    }
  }
}

TEST_F(ClipFinisherTest, EndTimeWhenTheClockWentBack) {
  const std::string path = Clip("kx1000001000000.avi");
  WriteClip(path, 100);  // 10 s
  struct Case {
    const char* clip;
    time_t now, expected;
  };
  // A clock later than the start is taken as the end. With the clock an hour before the start, the
  // clip's own length counts instead: 100 pictures of 0.1 s give kTen + 10. If the file cannot be
  // read either, the end is start + 5.
  const Case cases[] = {
      {"kx1000001000000.avi", kTen + 300, kTen + 300},
      {"kx1000001000000.avi", kTen - 3600, kTen + 10},
      {"missing.avi", kTen - 3600, kTen + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now - kTen);
    EXPECT_EQ(GetRecordEndTime(Clip(c.clip), kTen, c.now, nullptr), c.expected);
  }
}

// A writer process killed mid-clip: the clip is rebuilt, finished and indexed at start-up.
TEST_F(ClipFinisherTest, RecoversAClipOfAKilledWriter) {
  const std::string path = Clip("kx1000001000000.avi");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    AviWriter w;
    const AviAudioFormat gsm = halv::testing::GsmFormat();
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // stdio buffers it inherited from the test process.
    if (!w.Open(path, Qv01(), &gsm)) ::_exit(1);
    for (int i = 0; i < 40; ++i) {
      // Sound goes in before pictures 0, 4, 8 and so on: 10 chunks, each of two 65-byte blocks.
      if (i % 4 == 0 && !w.WriteAudio(std::vector<uint8_t>(65 * 2, 0x21))) ::_exit(1);
      // Sizes run from 50 to 89 bytes, so both padded and unpadded chunks have to be walked by the
      // recovery.
      std::vector<uint8_t> picture(static_cast<size_t>(50 + i), static_cast<uint8_t>(i));
      picture[0] = i % 10 == 0 ? 0x4B : 0x50;  // a key marker the test's key check reads
      if (!w.WriteVideo(picture, i % 10 == 0, int64_t{i} * 66666666)) ::_exit(1);
    }
    const char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(1);
    // Waiting here keeps the writer open and Close uncalled until the kill arrives.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  // Blocks until the child has written everything. If the child exits early, the pipe closes and
  // read returns 0, which fails here instead of hanging.
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The last chunk was torn: its header promises more than was written.
  std::string bytes = ReadFileBytes(path);
  const size_t whole = bytes.size();
  // The size field reads 1000 (0x03E8), but only 7 bytes follow. The explicit length of 15 keeps
  // the zero bytes in the string.
  bytes += std::string("00dc\xE8\x03\0\0partial", 15);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  const timespec times[2] = {{kTen + 60, 0}, {kTen + 60, 0}};
  // Must come after the rewrite above, which would set a new time. The last write serves as the
  // clip's end, hence 100100 in the final name.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  std::vector<uint32_t> keys;
  uint32_t seen = 0;
  const KeyPictureTest is_key = [&](uint32_t,
                                    std::span<const uint8_t> head) -> std::optional<bool> {
    const bool key = !head.empty() && head[0] == 0x4B;
    // Records the picture's position, so the list below also proves that the test is asked once
    // per picture, in file order, and not for sound.
    if (key) keys.push_back(seen);
    ++seen;
    return key;
  };
  EXPECT_EQ(RecoverUnfinishedClips(dir_.str(), add_, is_key, nullptr), 1);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0, 10, 20, 30}));

  const std::string final_path = Clip("kx1000001001000.avi");
  ASSERT_TRUE(fs::exists(final_path));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(indexed_.size(), 1u);
  EXPECT_EQ(indexed_[0].path, final_path);
  EXPECT_EQ(indexed_[0].start, kTen);
  EXPECT_EQ(indexed_[0].end, kTen + 60);
  EXPECT_FALSE(indexed_[0].event);

  auto f = RiffFile::Open(final_path, RiffMode::kRead);
  ASSERT_TRUE(f);
  AviHeaders h;
  ASSERT_EQ(ReadAviHeaders(*f, h), AviReadResult::kOk);
  EXPECT_EQ(h.main.dwTotalFrames, 40u);
  EXPECT_EQ(h.first_stream.dwLength, 40u);
  EXPECT_EQ(h.main.dwMicroSecPerFrame, 1500000u);  // 60 s over 40 pictures
  RiffChunk avi, idx;
  ASSERT_TRUE(halv::testing::DescendToClipIndex(*f, avi, idx));
  // The 8 bytes are the index chunk's own header, followed by 50 entries of 16 bytes.
  EXPECT_EQ(avi.PaddedEnd(), whole + 8 + 50 * 16);  // torn tail cut, index added
  EXPECT_EQ(idx.cksize, 50u * 16);                  // 40 pictures, 10 audio blocks
  ClipTrailer t;
  ASSERT_EQ(ReadClipTrailer(*f, t), 1);
  EXPECT_EQ(t.start, kTen);
  EXPECT_EQ(t.end, kTen + 60);

  // Without ffprobe installed this outside check is skipped and the test can still pass.
  if (halv::testing::OnPath("ffprobe")) {
    const auto probe = halv::testing::RunProgram(
        {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=codec_type,nb_frames,nb_read_packets", "-of", "csv=p=0", final_path});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "video,40,40\naudio,20,20\n");  // 20 GSM blocks (in 10 chunks)
  }

  // Once finished, nothing more happens to it.
  EXPECT_EQ(RecoverUnfinishedClips(dir_.str(), add_, is_key, nullptr), 0);
}

TEST_F(ClipFinisherTest, RecoveryLeavesWhatItCannotRepairAndDropsEmptyClips) {
  struct Case {
    const char* what;
    int frames;  // -1: raw bytes below
    const char* bytes;
    RecoveryResult result;
    bool left;
  };
  const Case cases[] = {
      {"headers only", 0, nullptr, RecoveryResult::kRemoved, false},
      {"not an AVI", -1, "plain text, not a clip", RecoveryResult::kKept, true},
      {"header list larger than the file", -1, "RIFF\0\0\0\0AVI LIST\xFF\xFF\0\0hdrl",
       RecoveryResult::kKept, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Clip("kx1000001000000.avi");
    fs::remove(path);
    if (c.frames < 0) {
      ASSERT_TRUE(
          WriteFileBytes(path, std::string(c.bytes, std::char_traits<char>::length(c.bytes) +
                                                        (c.bytes[0] == 'R' ? 8 : 0))));
    } else {
      AviWriter w;
      ASSERT_EQ(w.Open(path, Qv01(), nullptr), 1);
      // Killed before the first picture: the file stays as the opening wrote it.
      ASSERT_TRUE(WriteFileBytes(dir_ / "copy", ReadFileBytes(path)));
      // Whatever Close does to the file is thrown away, since the copy taken before it replaces
      // the clip.
      w.Close();
      fs::remove(path);
      fs::rename(dir_ / "copy", path);
    }
    const std::string before = ReadFileBytes(path);
    EXPECT_EQ(RecoverUnfinishedClip(path, add_, {}, nullptr), c.result);
    EXPECT_EQ(fs::exists(path), c.left);
    if (c.left) {
      // A clip that is kept must be byte for byte unchanged, so a failed repair may not leave half
      // its work behind.
      EXPECT_EQ(ReadFileBytes(path), before);
    }
    EXPECT_TRUE(indexed_.empty());
  }
}

}  // namespace
}  // namespace halv
