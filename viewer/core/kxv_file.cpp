#include "viewer/core/kxv_file.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/byte_order.h"
#include "common/clip_name.h"
#include "common/file_functions.h"
#include "viewer/core/kxv_file_layout.h"

using namespace halv;

namespace {

// The server's BITMAPINFOHEADER and at most a 256-colour palette.
constexpr size_t kMaxFormatBytes = BitmapInfoHeader::kSize + 1024;

int WriteHeaderChunk(RiffFile& file, uint32_t ckid, std::span<const uint8_t> bytes,
                     uint64_t* data_offset) {
  RiffChunk ck;
  ck.ckid = ckid;
  ck.cksize = static_cast<uint32_t>(bytes.size());
  if (!file.CreateChunk(ck, 0)) return 0;
  if (data_offset != nullptr) *data_offset = ck.dataOffset;
  return file.Write(bytes) && file.Ascend(ck) ? 1 : 0;
}

}  // namespace

CKXVFile::CKXVFile(Clock clock, uint64_t size_cap)
    : clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })),
      size_cap_(size_cap) {}

CKXVFile::~CKXVFile() {
  if (open_) Close();
}

int CKXVFile::Open(std::string_view day_folder, bool event) {
  if (open_) return kOpenOk;
  if (day_folder.empty()) return kOpenBadPath;
  const std::time_t now = clock_();
  for (int k = 0; k <= kNameTries; ++k) {
    const std::time_t t = now + k;
    const std::string path = NewRecordFilePath(day_folder, t, t, event);
    if (path.empty()) return kOpenBadPath;
    errno = 0;
    auto file = RiffFile::Open(path, RiffMode::kCreateNew);
    if (!file) {
      // A clip of this second exists already (a one-second event clip): take the next second
      // rather than touch it.
      if (errno == EEXIST) continue;
      return kOpenCreateFailed;
    }
    file_ = std::move(file);
    path_ = path;
    start_ = end_ = static_cast<uint32_t>(t);
    event_ = event;
    open_ = true;
    headers_ = failed_ = finished_ = false;
    frames_ = largest_ = 0;
    size_ = 0;
    riff_ = movi_ = {};
    main_offset_ = stream_offset_ = 0;
    index_.clear();
    try {
      index_.reserve(kIndexStep);
    } catch (const std::bad_alloc&) {
      // The index grows picture by picture instead; WriteFrame copes with a failure there.
    }
    return kOpenOk;
  }
  return kOpenCreateFailed;
}

bool CKXVFile::WriteHeaders(uint32_t handler, const BitmapInfoHeader& header,
                            std::span<const uint8_t> format) {
  RiffFile& f = *file_;
  KxvOpeningHeaders(handler, header, main_, stream_);
  RiffChunk hdrl, strl;
  riff_ = {};
  riff_.fccType = kFccAvi;
  hdrl.fccType = kFccHdrl;
  strl.fccType = kFccStrl;
  movi_ = {};
  movi_.fccType = kFccMovi;
  return f.CreateChunk(riff_, kRiffCreateRiff) && f.CreateChunk(hdrl, kRiffCreateList) &&
         WriteHeaderChunk(f, kFccAvih, main_.Store(), &main_offset_) &&
         f.CreateChunk(strl, kRiffCreateList) &&
         WriteHeaderChunk(f, kFccStrh, stream_.Store(), &stream_offset_) &&
         WriteHeaderChunk(f, kFccStrf, format, nullptr) && f.Ascend(strl) && f.Ascend(hdrl) &&
         f.CreateChunk(movi_, kRiffCreateList);
}

int CKXVFile::SetVideoFormat(uint32_t handler, std::span<const uint8_t> format) {
  if (!file_ || headers_ || file_->Tell() != 0) return 0;
  const auto header = BitmapInfoHeader::Load(format);
  const bool ok = header && format.size() <= kMaxFormatBytes && header->biWidth > 0 &&
                  header->biHeight != 0 && WriteHeaders(handler, *header, format);
  if (!ok) {
    Write("CKXVFile::SetVideoFormat(Fail:_aviFileSetVideoFormat)");
    failed_ = true;
    Finish();
    return 0;
  }
  headers_ = true;
  size_ = file_->Tell();
  return 1;
}

int CKXVFile::WriteFrame(std::span<const uint8_t> bytes, bool key) {
  if (!file_ || !headers_ || frames_ == UINT32_MAX) return 0;
  RiffFile& f = *file_;
  const uint64_t at = f.Tell();
  const uint64_t padded = uint64_t{bytes.size()} + (bytes.size() & 1u);
  // Room for the chunk, the index with its entry, and the trailer below the hard limit.
  const uint64_t tail = 8 + 16 * (uint64_t{index_.size()} + 1) + kViewerTrailerBytes;
  if (bytes.size() > kViewerHardFileLimit || at + 8 + padded + tail > kViewerHardFileLimit) {
    failed_ = true;  // the caller rolls over to a new clip
    return 0;
  }
  if (index_.size() == index_.capacity()) {
    try {
      index_.reserve(index_.capacity() + kIndexStep);
    } catch (const std::bad_alloc&) {
      return 0;  // no room to index it: the picture is not written
    }
  }
  // Header, bytes and pad in one write: a crash leaves either the whole chunk or a torn tail the
  // recovery cuts off.
  chunk_.assign(8 + padded, 0);
  PutU32(chunk_.data(), kFccVideoChunk);
  PutU32(chunk_.data() + 4, static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), chunk_.begin() + 8);
  if (!f.Write(chunk_)) {
    // A full disk: drop what part of the chunk went in and finish the clip with what it holds.
    f.Truncate(at);
    f.Seek(static_cast<int64_t>(at), SEEK_SET);
    failed_ = true;
    Finish();
    return 0;
  }
  index_.push_back({kFccVideoChunk, key ? kKeyPicture : 0,
                    static_cast<uint32_t>(at - movi_.dataOffset),
                    static_cast<uint32_t>(bytes.size())});
  ++frames_;
  largest_ = std::max(largest_, static_cast<uint32_t>(bytes.size()));
  size_ = f.Tell();
  return 1;
}

bool CKXVFile::IsFileTooLong() const {
  if (frames_ == 0) return false;
  const int64_t minutes = (static_cast<int64_t>(end_) - static_cast<int64_t>(start_)) / 60;
  return minutes > file_length_ || size_ >= size_cap_ || failed_;
}

bool CKXVFile::Finish() {
  if (!file_) return finished_;
  RiffFile& f = *file_;
  bool ok = false;
  if (headers_) {
    headers_ = false;
    ok = f.Ascend(movi_) == 1;
    if (ok) {
      const uint64_t movi_end = f.Tell();
      if (!index_.empty() && WriteAviIndex(f, index_) != 1) {
        // No room for the index: the clip ends with 'movi' and says it has no index; readers
        // then walk the chunks. Every picture written stays.
        main_.dwFlags &= ~kAvifHasIndex;
        ok = f.Truncate(movi_end) && f.Seek(static_cast<int64_t>(movi_end), SEEK_SET) >= 0;
      } else {
        const uint64_t index_end = f.Tell();
        if (!WriteKxvTrailer(f, start_, end_))
          ok = f.Truncate(index_end) && f.Seek(static_cast<int64_t>(index_end), SEEK_SET) >= 0;
      }
    }
    ok = ok && f.Ascend(riff_);
    if (ok) {
      ApplyKxvValues(KxvValuesAtClose(start_, end_, frames_, largest_), main_, stream_);
      ok = f.Seek(static_cast<int64_t>(main_offset_), SEEK_SET) >= 0 && f.Write(main_.Store()) &&
           f.Seek(static_cast<int64_t>(stream_offset_), SEEK_SET) >= 0 && f.Write(stream_.Store());
    }
    ok = f.Sync() && ok;
  }
  const int64_t size = f.FileSize();
  if (size >= 0) size_ = static_cast<uint64_t>(size);
  ok = f.Close() && ok;
  file_.reset();
  finished_ = ok;
  return ok;
}

void CKXVFile::RenameToTimes() {
  const auto renamed = RenamedRecordPath(path_, static_cast<std::time_t>(start_),
                                         static_cast<std::time_t>(end_), event_);
  if (!renamed || *renamed == path_) return;
  // Never over another clip: when the name is taken the clip keeps its old path.
  if (RenameIfFree(path_, *renamed)) path_ = *renamed;
}

int CKXVFile::Close() {
  if (!open_) return 0;
  const bool whole = Finish();
  open_ = false;
  index_.clear();
  index_.shrink_to_fit();
  chunk_.clear();
  chunk_.shrink_to_fit();
  if (frames_ == 0) {
    // Nothing recorded (no key picture came, or the headers failed): no clip to keep.
    DeleteIfExists(path_);
    return 0;
  }
  if (!whole) return 0;
  RenameToTimes();
  return 1;
}

void CKXVFile::SetFileLength(int minutes) {
  if (minutes > 0) file_length_ = minutes;  // 0 (and nonsense) keeps the length
}
