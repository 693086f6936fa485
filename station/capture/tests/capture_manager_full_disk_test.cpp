// A clip cut by a write error: a full disk takes the storage's path (the clip waits for
// recycling to make room, then gets the index the writer kept and its record entry), while any
// other error stops the recording with a message of its own.
#include <array>
#include <cerrno>
#include <filesystem>

#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/riff.h"
#include "station/capture/tests/capture_manager_recording_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace ids = halv::ostravane;

// Leaves the clip as a writer does when 'idx1' finds no room: the form ends with 'movi'. The
// index entries it had.
std::vector<AviIndexEntry> CutIndex(const std::string& path) {
  std::vector<AviIndexEntry> entries;
  auto f = RiffFile::Open(path, RiffMode::kReadWrite);
  if (!f) return entries;
  RiffChunk avi, idx;
  avi.fccType = kFccAvi;
  idx.ckid = kFccIdx1;
  if (!f->Descend(avi, nullptr, kRiffFindRiff) || !f->Descend(idx, &avi, kRiffFindChunk))
    return entries;
  std::vector<uint8_t> bytes(idx.cksize);
  if (f->Read(bytes) != static_cast<int64_t>(bytes.size())) return entries;
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
    entries.push_back({GetU32(&bytes[at]), GetU32(&bytes[at + 4]), GetU32(&bytes[at + 8]),
                       GetU32(&bytes[at + 12])});
  const uint64_t cut = idx.dataOffset - 8;
  std::array<uint8_t, 4> size{};
  PutU32(size.data(), static_cast<uint32_t>(cut - 8));
  f->Truncate(cut);
  f->Seek(4, SEEK_SET);
  f->Write(size);
  return entries;
}

bool HasIndex(const std::string& path) {
  auto f = RiffFile::Open(path, RiffMode::kRead);
  RiffChunk avi, idx;
  avi.fccType = kFccAvi;
  idx.ckid = kFccIdx1;
  return f && f->Descend(avi, nullptr, kRiffFindRiff) && f->Descend(idx, &avi, kRiffFindChunk);
}

TEST_F(RecordingTest, AClipCutByAFullDiskWaitsForRecyclingAndGetsItsIndex) {
  uint64_t free_mb = 0;
  storage_.SetFreeSpaceSource([&free_mb](const std::string&) { return free_mb; });
  auto m = Recorder();
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  Key();
  const int64_t start = Now();
  clock_.AdvanceMs(10000);
  ASSERT_TRUE(state_.open_path);
  const std::string path = *state_.open_path;
  std::vector<AviIndexEntry> entries = CutIndex(path);
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_FALSE(HasIndex(path));
  state_.FailWrite("cannot write the clip: No space left on device", false, ENOSPC, entries);
  Reports();
  Deliver(*m);

  // Recycling is off, so nothing freed room: the recording stops as the storage check stops it,
  // and the clip is neither finished nor indexed yet.
  EXPECT_EQ(DeliveredParams(ids::WM_RECORD_WRITE_FAILED), std::vector<WParam>{0});
  EXPECT_TRUE(Indexed().empty());
  EXPECT_EQ(storage_.WaitingForSpace(), 1u);
  EXPECT_TRUE(std::filesystem::exists(path));

  // Room again: the clip gets the index the writer kept, its name, trailer and entry.
  free_mb = 1000;
  EXPECT_EQ(storage_.RunWhenSpaceFreed(), 1);
  const std::vector<RecordDbEntry> index = Indexed();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].start, start);
  EXPECT_EQ(index[0].end, start + 10);
  const std::string final_path(index[0].Path());
  EXPECT_TRUE(HasIndex(final_path));
  EXPECT_EQ(Trailer(final_path).end, start + 10);
  EXPECT_EQ(storage_.WaitingForSpace(), 0u);
}

// Errors other than a full disk: the clip is finished at once and the main frame is told it is
// not a matter of space.
TEST_F(RecordingTest, OtherWriteErrorsAreNotReportedAsAFullDisk) {
  for (const int error : {EACCES, EIO, ENOENT}) {
    SCOPED_TRACE(error);
    delivered_.clear();
    auto m = Recorder();
    ASSERT_EQ(m->SetContinuousRecording(true), 1);
    Key();
    clock_.AdvanceMs(5000);
    ASSERT_TRUE(state_.open_path);
    state_.FailWrite("cannot write the clip", false, error);
    Reports();
    Deliver(*m);
    EXPECT_EQ(DeliveredParams(ids::WM_RECORD_WRITE_FAILED), std::vector<WParam>{1});
    EXPECT_EQ(storage_.WaitingForSpace(), 0u);
    m->SetContinuousRecording(false);
    clock_.AdvanceMs(2000);
  }
  EXPECT_EQ(Indexed().size(), 3u);
}

}  // namespace
}  // namespace halv::testing_fakes
