/*
 * Holds one copy of the newest video sample and hands it out to consumers. SampleCB overwrites
 * that copy, advances generation_ and the stamp, and wakes waiters; CopyFrame checks the
 * consumer's stamps, waits, then copies bytes and stamps in one locked step. The RGB24 path uses
 * the same copy to fill a scratch buffer, converts it without holding mutex_, and remembers which
 * generation it converted. Samples are stored only once both SetVideoFormat and AddConsumer have
 * been called.
 */
#include "station/capture/frame_grabber.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "common/media_subtype.h"

using halv::BitmapInfoHeader;
using halv::Guid;

grabberCallback::grabberCallback() : grabberCallback(Options{}) {}

grabberCallback::grabberCallback(Options options)
    : clock_(std::move(options.clock)),
      frame_wait_(options.frameWait),
      convert_(std::move(options.convert)) {
  if (!clock_) clock_ = [] { return std::time(nullptr); };
  if (!convert_) {
    // The lambda keeps a pointer to this object, which stays valid because the class can be
    // neither copied nor assigned.
    convert_ = [this](Guid subtype, const BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                      const BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) {
      return converter_.ToRGB24(subtype, srcHeader, src, dstHeader, dst);
    };
  }
}

grabberCallback::~grabberCallback() = default;

int grabberCallback::SampleCB(std::span<const uint8_t> sample) {
  const auto second = static_cast<uint32_t>(clock_());
  {
    std::lock_guard lock(mutex_);
    if (!active_ || !format_) return 0;
    // A sample larger than the announced frame would overrun every consumer that sized its
    // buffer from the format; such a sample belongs to a format change not yet announced.
    if (sample.empty() || sample.data() == nullptr || sample.size() > frame_limit_) return 0;
    // The buffer only grows here, so after a shorter sample frame_.size() exceeds the real data;
    // frame_length_ is the length to trust.
    if (sample.size() > frame_.size()) {
      try {
        frame_.resize(sample.size());
      } catch (const std::bad_alloc&) {
        return 0;  // the frame is dropped; the previous one stays intact
      }
    }
    std::memcpy(frame_.data(), sample.data(), sample.size());
    frame_length_ = sample.size();
    have_frame_ = true;
    ++generation_;
    // Samples within one clock second are told apart by the sequence: three samples in second 100
    // get (100,0), (100,1) and (100,2), and the first one in second 101 gets (101,0).
    if (second == stamp_.second) {
      ++stamp_.sequence;
    } else {
      stamp_.second = second;
      stamp_.sequence = 0;
    }
    frame_event_ = true;
  }
  frame_event_cv_.notify_all();
  return 1;
}

void grabberCallback::SetVideoFormat(const BitmapInfoHeader& header, const Guid& subtype) {
  // An early return leaves the previous format in force. INT32_MIN is refused because its
  // magnitude does not fit a 32-bit height; other negative heights are widened before the sign is
  // flipped.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return;
  const uint64_t width = static_cast<uint64_t>(header.biWidth);
  const uint64_t height = static_cast<uint64_t>(header.biHeight < 0 ? -int64_t{header.biHeight}
                                                                    : int64_t{header.biHeight});
  uint64_t limit = header.biSizeImage;
  // Uncompressed DIBs may leave biSizeImage 0; their size follows from the geometry.
  if (limit == 0 && header.biCompression == halv::kBiRgb)
    limit = halv::DibStride(header.biWidth, header.biBitCount) * height;
  // RGB24 rows are padded to a multiple of 4 bytes: width 322 needs 966 bytes and takes 968, so
  // 240 rows take 232320.
  const uint64_t rgbSize = ((3 * width + 3) & ~uint64_t{3}) * height;
  // Checked before any lock or assignment, so a refused header changes nothing. A compressed
  // format that states no image size ends here too, since its limit is still 0.
  if (limit == 0 || limit > kMaxFrameBytes || rgbSize > kMaxFrameBytes) return;

  std::lock_guard rgbLock(rgb_mutex_);
  std::lock_guard lock(mutex_);
  format_ = halv::VideoFormat{header, halv::NormalizeYuvSubtype(subtype, header.biCompression)};
  conversion_needed_ = header.biCompression != halv::kBiRgb || header.biBitCount != 24;
  frame_limit_ = static_cast<size_t>(limit);
  frame_length_ = frame_limit_;  // a size query before the first sample gets the frame size
  // The old bytes may still be in frame_, but they have the previous format's layout; clearing
  // this flag stops CopyFrame from handing them out under the new header.
  have_frame_ = false;
  converted_generation_ = 0;
  if (conversion_needed_) {
    rgb_header_ = header;
    rgb_header_.biSize = BitmapInfoHeader::kSize;
    rgb_header_.biCompression = halv::kBiRgb;
    rgb_header_.biBitCount = 24;
    rgb_header_.biPlanes = 1;
    rgb_header_.biXPelsPerMeter = 0;
    rgb_header_.biYPelsPerMeter = 0;
    rgb_header_.biClrUsed = 0;
    rgb_header_.biClrImportant = 0;
    rgb_header_.biSizeImage = static_cast<uint32_t>(rgbSize);
    rgb_size_ = static_cast<size_t>(rgbSize);
  } else {
    rgb_header_ = BitmapInfoHeader{};
    rgb_size_ = 0;
  }
}

std::optional<halv::VideoFormat> grabberCallback::GetVideoFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::optional<BitmapInfoHeader> grabberCallback::GetVideoFormatRGB24() const {
  std::lock_guard lock(mutex_);
  if (!format_) return std::nullopt;
  return conversion_needed_ ? rgb_header_ : format_->header;
}

// With the newest stamp at (100,2), a caller holding (100,1) has a new frame if it passes both
// pointers, but is filtered if it passes only the second. Calling with store false leaves the
// caller's values alone, so a copy that then fails does not mark the frame as seen.
bool grabberCallback::FilteredLocked(uint32_t* lastSecond, uint32_t* lastSequence,
                                     bool store) const {
  if (lastSecond == nullptr) return false;
  if (*lastSecond == stamp_.second) {
    if (lastSequence == nullptr || *lastSequence == stamp_.sequence) return true;
    if (store) *lastSequence = stamp_.sequence;
    return false;
  }
  if (store) {
    *lastSecond = stamp_.second;
    if (lastSequence != nullptr) *lastSequence = stamp_.sequence;
  }
  return false;
}

void grabberCallback::WaitForFrame() {
  std::unique_lock lock(mutex_);
  // The flag is read but not cleared, so once a sample has set it later waits return at once. A
  // timeout is not reported; CopyFrame finds out from have_frame_.
  frame_event_cv_.wait_for(lock, frame_wait_, [this] { return frame_event_; });
}

int grabberCallback::CopyFrame(std::span<uint8_t> dst, uint32_t* lastSecond, uint32_t* lastSequence,
                               uint64_t* generation) {
  bool noFrameYet = false;
  {
    std::lock_guard lock(mutex_);
    noFrameYet = stamp_.second == 0;
  }
  // A zero second means nothing has been stamped yet. If no sample comes at all, a call with a
  // buffer can block here and again below, up to twice the frame wait.
  if (noFrameYet) WaitForFrame();
  {
    std::lock_guard lock(mutex_);
    if (FilteredLocked(lastSecond, lastSequence, false)) return 0;
    if (dst.data() == nullptr) {
      // A size query stores the stamps as well, so a copy made with the same stamp variables
      // returns 0 until a sample with a newer stamp arrives.
      FilteredLocked(lastSecond, lastSequence, true);
      return static_cast<int>(frame_length_);
    }
  }
  WaitForFrame();
  // The stamps the caller gets back are those of the very frame it receives, so they are
  // checked again together with the copy.
  std::lock_guard lock(mutex_);
  // After SetVideoFormat frame_length_ is already the announced size although no bytes have
  // arrived, so the length alone cannot show that there is a frame.
  if (!have_frame_ || frame_length_ > dst.size()) return 0;
  if (FilteredLocked(lastSecond, lastSequence, false)) return 0;
  std::memcpy(dst.data(), frame_.data(), frame_length_);
  FilteredLocked(lastSecond, lastSequence, true);
  if (generation != nullptr) *generation = generation_;
  return static_cast<int>(frame_length_);
}

int grabberCallback::GetCurrentVideoFrame(std::span<uint8_t> dst, uint32_t* lastSecond,
                                          uint32_t* lastSequence) {
  return CopyFrame(dst, lastSecond, lastSequence, nullptr);
}

int grabberCallback::GetCurrentVideoFrameRGB24(std::span<uint8_t> dst, uint32_t* lastSecond,
                                               uint32_t* lastSequence) {
  // Held through the wait and the conversion. SetVideoFormat and FreeBuffers take this mutex
  // first, so the format copied below stays current and the buffers stay allocated; in return,
  // those calls can block for as long as this one waits.
  std::unique_lock rgbLock(rgb_mutex_);
  bool convert = false;
  bool cached = false;
  size_t rgbSize = 0;
  size_t limit = 0;
  halv::VideoFormat source;
  BitmapInfoHeader rgbHeader;
  {
    std::lock_guard lock(mutex_);
    convert = format_.has_value() && conversion_needed_;
    if (convert) {
      source = *format_;
      rgbHeader = rgb_header_;
      rgbSize = rgb_size_;
      limit = frame_limit_;
      cached = converted_generation_ != 0 && converted_generation_ == generation_;
    }
  }
  if (!convert) {
    // Released early so that a raw copy waiting for a frame does not hold up other RGB24 callers
    // or a format change.
    rgbLock.unlock();
    return GetCurrentVideoFrame(dst, lastSecond, lastSequence);
  }
  // Unlike the raw size query, this one neither waits nor touches the stamps.
  if (dst.data() == nullptr) return static_cast<int>(rgbSize);
  if (dst.size() < rgbSize) return 0;

  bool picture = cached;
  if (!cached) {
    try {
      // The scratch copy holds the largest sample the format allows, so it always fits.
      if (scratch_.size() < limit) scratch_.resize(limit);
      if (rgb_.size() < rgbSize) rgb_.resize(rgbSize);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    uint64_t generation = 0;
    const int copied = CopyFrame(scratch_, lastSecond, lastSequence, &generation);
    if (copied <= 0) return 0;
    const std::span<const uint8_t> raw(scratch_.data(), static_cast<size_t>(copied));
    if (convert_(source.subtype, source.header, raw, rgbHeader, std::span(rgb_.data(), rgbSize)) ==
        1) {
      // Records the generation that was copied, not the newest. If frame 7 was copied and frame 8
      // arrived during the conversion, 7 no longer equals generation_ and the next request
      // converts again.
      converted_generation_ = generation;
      picture = true;
    }
  }
  // A refused frame is not recorded as cached, so a later request tries the converter again. The
  // caller's stamps have already moved on with the raw copy.
  if (picture)
    std::memcpy(dst.data(), rgb_.data(), rgbSize);
  else
    std::memset(dst.data(), 0, rgbSize);
  return static_cast<int>(rgbSize);
}

void grabberCallback::AddConsumer() {
  std::lock_guard lock(mutex_);
  active_ = true;
  // The flag is shared, so a new registration also makes the existing consumers wait for the next
  // sample.
  frame_event_ = false;
  ++consumers_;
}

void grabberCallback::RemoveConsumer() {
  std::lock_guard lock(mutex_);
  // A surplus call leaves the count at 0 instead of making it negative, which would keep the zero
  // test below from matching after later registrations.
  if (consumers_ > 0) --consumers_;
  if (consumers_ == 0) active_ = false;
}

void grabberCallback::ResetFrameEvent() {
  std::lock_guard lock(mutex_);
  frame_event_ = false;
}

// Swapping with empty vectors gives the memory back, which clear() would not. With no format set,
// SampleCB ignores samples until SetVideoFormat is called again, and the zeroed stamp makes the
// next copy wait as it does for a first frame.
void grabberCallback::FreeBuffers() {
  std::lock_guard rgbLock(rgb_mutex_);
  std::lock_guard lock(mutex_);
  std::vector<uint8_t>().swap(frame_);
  std::vector<uint8_t>().swap(scratch_);
  std::vector<uint8_t>().swap(rgb_);
  frame_length_ = 0;
  frame_limit_ = 0;
  have_frame_ = false;
  stamp_ = halv::FrameStamp{};
  format_.reset();
  conversion_needed_ = false;
  rgb_header_ = BitmapInfoHeader{};
  rgb_size_ = 0;
  converted_generation_ = 0;
}

halv::FrameStamp grabberCallback::Stamp() const {
  std::lock_guard lock(mutex_);
  return stamp_;
}

int grabberCallback::ConsumerCount() const {
  std::lock_guard lock(mutex_);
  return consumers_;
}

bool grabberCallback::IsActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

grabberCallback& TheGrabberCallback() {
  static grabberCallback grabber;
  return grabber;
}
