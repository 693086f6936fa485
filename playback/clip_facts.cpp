#include "playback/clip_facts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/avi_info.h"
#include "common/bitmap_info.h"
#include "common/byte_order.h"
#include "common/clip_trailer.h"
#include "common/riff.h"

namespace halv {

namespace {

__extension__ typedef unsigned __int128 U128;

// a x b x c / d, rounded down and held to the int64 range; 0 when d is 0.
int64_t MulDivClamped(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (d == 0) return 0;
  // a x b < 2^96 and c < 2^32 here, so the product fits 128 bits.
  const U128 q = static_cast<U128>(a) * b * c / d;
  constexpr auto kMax = static_cast<U128>(std::numeric_limits<int64_t>::max());
  return q > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(q);
}

constexpr uint32_t kFccHalvList = FourCC("HALV");
constexpr uint32_t kFccLengChunk = FourCC("LENG");
constexpr size_t kIndexEntryBytes = 16;
constexpr size_t kIndexEntriesPerRead = 4096;  // 64 KiB at a time, whatever idx1 claims

// One chunk header as the file holds it. `end` is the end of its data as its size says; the
// callers check it against their container before trusting it.
struct Head {
  uint32_t id = 0;
  uint32_t size = 0;
  uint32_t type = 0;  // list or form type; 0 when the chunk is no container or is cut off
  uint64_t data = 0;  // first byte after the size field
  bool container = false;

  bool IsList(uint32_t list_type) const { return id == kFccList && type == list_type && size >= 4; }
  uint64_t End() const { return data + size; }
  uint64_t PaddedEnd() const { return data + size + (size & 1u); }
};

// Where the parts of the AVI form lie, as far as the walk over its top level found them.
struct Extent {
  uint64_t begin = 0;
  uint64_t end = 0;
};

class ClipScanner {
 public:
  ClipScanner(RiffFile& file, uint64_t file_size) : file_(file), file_size_(file_size) {}

  // Reads `out.size()` bytes at `offset`; false when the file holds fewer.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) {
    if (offset > file_size_ || out.size() > file_size_ - offset) return false;
    if (file_.Seek(static_cast<int64_t>(offset), SEEK_SET) != static_cast<int64_t>(offset))
      return false;
    return file_.Read(out) == static_cast<int64_t>(out.size());
  }

  // The chunk header at `at` when its 8 bytes (12 for a RIFF or LIST) lie before `limit`.
  std::optional<Head> HeadAt(uint64_t at, uint64_t limit) {
    if (at > limit || limit - at < 8) return std::nullopt;
    std::array<uint8_t, 12> b{};
    if (!ReadAt(at, std::span(b).first(8))) return std::nullopt;
    Head h;
    h.id = GetU32(b.data());
    h.size = GetU32(b.data() + 4);
    h.data = at + 8;
    h.container = h.id == kFccRiff || h.id == kFccList;
    // Read even when the size is too small: a clip cut short keeps the provisional size 0.
    if (h.container && limit - h.data >= 4 && ReadAt(h.data, std::span(b).subspan(8, 4)))
      h.type = GetU32(b.data() + 8);
    return h;
  }

  // Reads a chunk's first bytes into a zeroed array; the count read (at most the chunk's size).
  template <size_t N>
  size_t ReadFront(const Head& h, std::array<uint8_t, N>& out) {
    out.fill(0);
    const size_t n = std::min<size_t>(N, h.size);
    return ReadAt(h.data, std::span(out).first(n)) ? n : 0;
  }

  uint64_t file_size() const { return file_size_; }

 private:
  RiffFile& file_;
  uint64_t file_size_;
};

// The chunk id of a video picture of stream `stream` ("NNdc" or "NNdb"); none beyond 99.
std::optional<std::array<uint32_t, 2>> VideoChunkIds(uint32_t stream) {
  if (stream > 99) return std::nullopt;
  const uint32_t digits = (uint32_t{'0'} + stream / 10) | ((uint32_t{'0'} + stream % 10) << 8);
  return std::array<uint32_t, 2>{digits | (uint32_t{'d'} << 16) | (uint32_t{'c'} << 24),
                                 digits | (uint32_t{'d'} << 16) | (uint32_t{'b'} << 24)};
}

bool IsVideoChunk(uint32_t id, const std::optional<std::array<uint32_t, 2>>& ids) {
  return ids && (id == (*ids)[0] || id == (*ids)[1]);
}

// One 'strl' list: its 'strh' and 'strf' wherever they lie in it, applied to `out` when it is
// the first video or the first audio stream.
void ReadStream(ClipScanner& s, Extent strl, uint32_t number, ClipFacts& out) {
  std::optional<Head> strh, strf;
  uint64_t at = strl.begin;
  while (auto h = s.HeadAt(at, strl.end)) {
    at = h->PaddedEnd();
    if (h->size > strl.end - h->data) break;  // reaches past its list
    if (h->id == kFccStrh && !strh) strh = h;
    if (h->id == kFccStrf && !strf) strf = h;
  }
  std::array<uint8_t, AviStreamHeader::kSize> sh{};
  // fccType, fccHandler, flags, priority and language, initial frames, scale, rate: 28 bytes.
  if (!strh || s.ReadFront(*strh, sh) < 28) return;
  const AviStreamHeader header = AviStreamHeader::Load(sh);

  if (header.fccType == kFccVids && !out.has_video) {
    out.has_video = true;
    out.video_handler = header.fccHandler;
    out.scale = header.dwScale;
    out.rate = header.dwRate;
    out.video_stream = number;
    std::array<uint8_t, BitmapInfoHeader::kSize> bi{};
    if (strf && s.ReadFront(*strf, bi) == bi.size()) {
      const auto bih = BitmapInfoHeader::Load(bi);
      out.video_compression = bih->biCompression;
      out.width = bih->biWidth;
      // A top-down picture has a negative height; its size is the magnitude.
      out.height = bih->biHeight == std::numeric_limits<int32_t>::min()
                       ? 0
                       : (bih->biHeight < 0 ? -bih->biHeight : bih->biHeight);
    }
  } else if (header.fccType == kFccAuds && !out.has_audio) {
    out.has_audio = true;
    std::array<uint8_t, 2> tag{};
    if (strf && s.ReadFront(*strf, tag) == tag.size()) out.audio_format = GetU16(tag.data());
  }
}

// The 'hdrl' list: the main header's frame count and the streams in their order.
void ReadHeaderList(ClipScanner& s, Extent hdrl, ClipFacts& out,
                    std::optional<uint32_t>& total_frames) {
  uint32_t stream = 0;
  uint64_t at = hdrl.begin;
  while (auto h = s.HeadAt(at, hdrl.end)) {
    at = h->PaddedEnd();
    if (h->size > hdrl.end - h->data) break;
    if (h->id == kFccAvih && !total_frames) {
      std::array<uint8_t, AviMainHeader::kSize> mh{};
      if (s.ReadFront(*h, mh) == mh.size()) total_frames = AviMainHeader::Load(mh).dwTotalFrames;
    } else if (h->IsList(kFccStrl)) {
      ReadStream(s, {h->data + 4, h->End()}, stream, out);
      if (stream < std::numeric_limits<uint32_t>::max()) ++stream;
    }
  }
}

// Video entries in 'idx1', read a block at a time.
uint64_t CountIndexedPictures(ClipScanner& s, Extent idx1,
                              const std::optional<std::array<uint32_t, 2>>& ids) {
  uint64_t count = 0;
  const uint64_t entries = (idx1.end - idx1.begin) / kIndexEntryBytes;
  std::vector<uint8_t> block(std::min<uint64_t>(entries, kIndexEntriesPerRead) * kIndexEntryBytes);
  for (uint64_t done = 0; done < entries;) {
    const uint64_t n = std::min<uint64_t>(entries - done, kIndexEntriesPerRead);
    const auto bytes = std::span(block).first(n * kIndexEntryBytes);
    if (!s.ReadAt(idx1.begin + done * kIndexEntryBytes, bytes)) break;
    for (uint64_t i = 0; i < n; ++i)
      if (IsVideoChunk(GetU32(bytes.data() + i * kIndexEntryBytes), ids)) ++count;
    done += n;
  }
  return count;
}

// Video chunks met walking 'movi' up to its end, stepping into 'rec ' lists; the walk stops at
// the first chunk that does not fit (the picture a crash cut off).
uint64_t CountWalkedPictures(ClipScanner& s, Extent movi,
                             const std::optional<std::array<uint32_t, 2>>& ids) {
  uint64_t count = 0;
  uint64_t at = movi.begin;
  while (auto h = s.HeadAt(at, movi.end)) {
    if (h->container) {
      if (h->size < 4 || movi.end - h->data < 4) break;
      at = h->data + 4;  // its chunks follow; each is checked against the end of 'movi'
      continue;
    }
    if (h->size > movi.end - h->data) break;
    if (IsVideoChunk(h->id, ids)) ++count;
    at = h->PaddedEnd();
  }
  return count;
}

// The viewer's trailer: chunk 'LENG' (start, end, 0) inside LIST 'HALV'.
bool ReadViewerTrailer(ClipScanner& s, Extent halv, ClipFacts& out) {
  uint64_t at = halv.begin;
  while (auto h = s.HeadAt(at, halv.end)) {
    at = h->PaddedEnd();
    if (h->size > halv.end - h->data) break;
    std::array<uint8_t, 12> leng{};
    if (h->id == kFccLengChunk && s.ReadFront(*h, leng) == leng.size()) {
      out.trailer = ClipTrailerForm::kViewer;
      out.trailer_start = GetU32(leng.data());
      out.trailer_end = GetU32(leng.data() + 4);
      return true;
    }
  }
  return false;
}

}  // namespace

int64_t ClipFacts::PictureStartNs(uint64_t index) const {
  return MulDivClamped(index, scale, 1'000'000'000, rate);
}

int64_t ClipFacts::Duration100ns() const {
  return MulDivClamped(pictures, scale, 10'000'000, rate);
}

int ReadClipFacts(const std::string& path, ClipFacts& out) {
  out = {};
  auto file = RiffFile::Open(path, RiffMode::kRead);
  if (!file) return 0;
  const int64_t size = file->FileSize();
  if (size < 0) return 0;
  ClipScanner s(*file, static_cast<uint64_t>(size));

  const auto riff = s.HeadAt(0, s.file_size());
  if (!riff || riff->id != kFccRiff || riff->type != kFccAvi) return 0;
  // A clip cut short by a crash keeps the provisional size 0, or claims more than the file
  // holds: its form then runs to the end of the file.
  const uint64_t riff_end =
      riff->size >= 4 && riff->size <= s.file_size() - riff->data ? riff->End() : s.file_size();

  std::optional<Extent> hdrl, movi, idx1, halv;
  uint64_t at = riff->data + 4;
  while (auto h = s.HeadAt(at, riff_end)) {
    at = h->PaddedEnd();
    if (h->id == kFccList && h->type == kFccMovi && !movi) {
      const bool fits = h->size >= 4 && h->size <= riff_end - h->data;
      movi = Extent{h->data + 4, fits ? h->End() : riff_end};
      if (!fits) break;  // nothing after it can be found
      continue;
    }
    if (h->size > riff_end - h->data) break;
    if (h->IsList(kFccHdrl) && !hdrl) hdrl = Extent{h->data + 4, h->End()};
    if (h->id == kFccIdx1 && !idx1) idx1 = Extent{h->data, h->End()};
    if (h->IsList(kFccHalvList) && !halv) halv = Extent{h->data + 4, h->End()};
  }
  if (!hdrl) return 0;
  out.is_avi = true;

  std::optional<uint32_t> total_frames;
  ReadHeaderList(s, *hdrl, out, total_frames);

  const auto ids = out.has_video ? VideoChunkIds(out.video_stream) : std::nullopt;
  if (idx1) {
    out.pictures = CountIndexedPictures(s, *idx1, ids);
    out.pictures_from = ClipPictureCountSource::kIndex;
  }
  // An index without a video entry (emptied, or of another stream) says nothing the chunks
  // cannot say better.
  if (movi && ids && out.pictures == 0) {
    out.pictures = CountWalkedPictures(s, *movi, ids);
    out.pictures_from = ClipPictureCountSource::kMoviWalk;
  } else if (!idx1 && !movi && total_frames) {
    out.pictures = out.has_video ? *total_frames : 0;
    out.pictures_from = ClipPictureCountSource::kMainHeader;
  }

  ClipTrailer station;
  if (ReadClipTrailer(*file, station)) {
    out.trailer = ClipTrailerForm::kStation;
    out.trailer_start = station.start;
    out.trailer_end = station.end;
    out.trailer_count = station.count;
    out.events = std::move(station.events);
  } else if (halv) {
    ReadViewerTrailer(s, *halv, out);
  }
  return out.has_video || out.has_audio ? 1 : 0;
}

}  // namespace halv
