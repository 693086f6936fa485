#include "common/held_clip_index.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "testing/avi_formats.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Writes three pictures; with `room`, the file may not grow past that many bytes beyond the
// pictures when the clip is closed (a disk that fills up just then).
void WriteClip(const std::string& path, std::optional<uint64_t> room) {
  AviWriter w;
  ASSERT_EQ(w.Open(path, halv::testing::Qv01Format(64, 48), nullptr), 1);
  const std::vector<uint8_t> picture(33, 7);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.WriteVideo(picture, i != 1, int64_t{i} * 66666666), 1);
  if (!room) {
    ASSERT_EQ(w.Close(), 1);
    return;
  }
  // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  limited.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path) + *room);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int closed = w.Close();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(closed, 0);
}

class HeldClipIndexTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

// A clip whose index found no room keeps playing without it, and once there is room it gets
// exactly the index (and header flag) it would have had.
TEST_F(HeldClipIndexTest, AClipClosedWithoutRoomGetsTheIndexTheWriterKept) {
  const std::string whole = Path("whole.avi"), cut = Path("cut.avi");
  WriteClip(whole, std::nullopt);
  WriteClip(cut, 12);
  const std::string expected = ReadFileBytes(whole);
  ASSERT_LT(ReadFileBytes(cut).size(), expected.size());

  std::optional<ClipWriteFailure> failure = TakeClipWriteFailure(cut);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(IsNoSpaceError(failure->error));
  ASSERT_TRUE(failure->index);
  ASSERT_EQ(failure->index->size(), 3u);
  EXPECT_EQ((*failure->index)[1].flags, 0u) << "the writer's own key flags";
  EXPECT_FALSE(TakeClipWriteFailure(cut)) << "taken once";

  EXPECT_EQ(AppendClipIndex(cut, *failure->index), 1);
  EXPECT_EQ(ReadFileBytes(cut), expected);
  EXPECT_FALSE(TakeClipWriteFailure(whole));
}

// The index goes only where the writer left a clip without one, and only with entries that
// point inside its 'movi' list; a refused append leaves the file as it was.
TEST_F(HeldClipIndexTest, AnIndexIsAppendedOnlyToAClipEndingWithItsData) {
  const std::string cut = Path("cut.avi"), whole = Path("whole.avi");
  WriteClip(cut, 12);
  WriteClip(whole, std::nullopt);
  const std::vector<AviIndexEntry> entries = *TakeClipWriteFailure(cut)->index;
  const std::string cut_bytes = ReadFileBytes(cut);

  std::vector<AviIndexEntry> outside = entries;
  outside.back().offset = 1u << 30;
  std::vector<AviIndexEntry> oversized = entries;
  oversized.back().size = 0xFFFFFFF0u;
  EXPECT_EQ(AppendClipIndex(cut, outside), 0);
  EXPECT_EQ(AppendClipIndex(cut, oversized), 0);
  EXPECT_EQ(ReadFileBytes(cut), cut_bytes);

  EXPECT_EQ(AppendClipIndex(whole, entries), 0) << "it has an index already";
  const std::string trailing = cut_bytes + std::string("RIFF\0\0\0\0", 8);
  const std::string other = Path("other.avi");
  WriteFileBytes(other, trailing);
  EXPECT_EQ(AppendClipIndex(other, entries), 0) << "something follows the form";
  const std::string short_form = cut_bytes.substr(0, cut_bytes.size() - 10);
  WriteFileBytes(other, short_form);
  EXPECT_EQ(AppendClipIndex(other, entries), 0) << "a torn clip is the recovery's";
  EXPECT_EQ(AppendClipIndex(Path("missing.avi"), entries), 0);
}

}  // namespace
}  // namespace halv
