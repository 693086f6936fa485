// CMotionDetector: channels, samples and thresholds.
#include "station/capture/motion_detector.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "common/frame_layout.h"
#include "station/capture/motion_kernels.h"
#include "station/core/station_ids.h"

namespace {

using halv::BitmapInfoHeader;
using halv::kMaskHeadBytes;

// Rows of a channel image start behind its header and palette.
std::span<uint8_t> Rows(std::vector<uint8_t>& image) {
  // The image must hold at least its head. A freed channel's images are empty, so only channels
  // that AllocChannel has prepared may come here.
  return std::span(image).subspan(kMaskHeadBytes);
}

int TimerOf(int channel) {
  return channel == 0 ? halv::ostravane::ID_TIMER_MOTION : halv::ostravane::ID_TIMER_MOTION_TEST;
}

// A negative height marks a top-down frame, so its magnitude is what counts.
uint32_t Pixels(const BitmapInfoHeader& h) {
  return static_cast<uint32_t>(h.biWidth) * static_cast<uint32_t>(std::abs(h.biHeight));
}

}  // namespace

CMotionDetector::CMotionDetector() = default;

CMotionDetector::~CMotionDetector() {
  for (int c = 0; c < kChannels; ++c) StopChannel(c);
  SaveSettings();
}

void CMotionDetector::SetTimers(Timers timers) { timers_ = std::move(timers); }

void CMotionDetector::SetDialogs(halv::IMotionDialogs* dialogs) { dialogs_ = dialogs; }

uint32_t CMotionDetector::VolumePixels(uint32_t percent) const {
  if (!format_) return 0;
  // Multiplied in 64 bits, since 100 times a large frame's pixel count overflows 32, and rounded
  // down: 5 percent of 640 x 480 is 15360 pixels, 1 percent of 150 pixels is 1.
  return static_cast<uint32_t>(uint64_t{percent} * Pixels(*format_) / 100);
}

int CMotionDetector::SetVideoFormat(const BitmapInfoHeader& header, const halv::Guid& subtype) {
  // Only a frame of sane sides can be sampled; anything else leaves the detector without format.
  if (!halv::color::CheckFrameSize(halv::color::FrameLayout::kPlane8, header)) {
    // Running channels stay marked active but Detect returns 0 without a format. mask_ itself is
    // kept and takes effect again if a format of its size follows.
    format_.reset();
    mask_keep_.clear();
    return 0;
  }
  // Only the magnitude of the height counts, so a mere change of row order keeps the channels'
  // images. After a refused format the next good one counts as resized.
  const bool resized = !format_ || format_->biWidth != header.biWidth ||
                       std::abs(format_->biHeight) != std::abs(header.biHeight);
  format_ = header;
  subtype_ = subtype;
  // The percentage is the setting and the pixel count is derived from it, so each new format
  // recomputes the count.
  for (Channel& ch : channels_) ch.volume_pixels = VolumePixels(ch.volume_threshold);
  // A mask of another size is dropped, not scaled. This comes before UpdateMaskKeep, which builds
  // the working copy from what is left.
  if (mask_ && !MaskFitsFormat(*mask_)) mask_.reset();
  UpdateMaskKeep();
  // A channel that runs across a change of size starts over on images of the new size.
  if (resized) {
    for (Channel& ch : channels_) {
      // On failure the channel goes inactive but keeps its timer_id, so StopChannel can still end
      // the timer.
      if (ch.active && !AllocChannel(ch)) {
        FreeChannel(ch);
        ch.active = false;
      }
      ch.first_frame = true;
    }
  }
  return 1;
}

// Without a format any mask fits; SetVideoFormat repeats the test once the size is known.
bool CMotionDetector::MaskFitsFormat(const halv::MotionMask& mask) const {
  return !format_ ||
         (mask.Width() == format_->biWidth && mask.Height() == std::abs(format_->biHeight));
}

bool CMotionDetector::AllocChannel(Channel& ch) const {
  if (!format_) return false;
  BitmapInfoHeader h;
  h.biWidth = format_->biWidth;
  // Channel images have a positive height whatever the frame's row order, as mask files do.
  h.biHeight = std::abs(format_->biHeight);
  h.biBitCount = 8;
  const uint64_t rows = halv::DibStride(h.biWidth, 8) * static_cast<uint64_t>(h.biHeight);
  h.biSizeImage = static_cast<uint32_t>(rows);
  h.biXPelsPerMeter = format_->biXPelsPerMeter;
  h.biYPelsPerMeter = format_->biYPelsPerMeter;
  h.biClrUsed = 256;
  try {
    // Each image is a complete packed DIB with header and palette, so CurrentImage and
    // DifferenceImage can hand it out as it is.
    for (std::vector<uint8_t>* image : {&ch.reference, &ch.current, &ch.difference}) {
      image->assign(kMaskHeadBytes + h.biSizeImage, 0);
      h.Store(image->data());
      halv::StoreGreyPalette(
          std::span(*image).subspan<BitmapInfoHeader::kSize, halv::kMaskPaletteBytes>());
    }
  } catch (const std::bad_alloc&) {
    // Some of the three images may already have their new size; freeing them all leaves no
    // half-prepared channel.
    FreeChannel(ch);
    return false;
  }
  ClearChannel(ch);
  ch.changed = 0;
  ch.level = 0;
  return true;
}

void CMotionDetector::ClearChannel(Channel& ch) {
  for (std::vector<uint8_t>* image : {&ch.reference, &ch.current, &ch.difference}) {
    // Header and palette stay, and images that were never allocated or have been freed are passed
    // over.
    if (image->size() > kMaskHeadBytes) std::fill(image->begin() + kMaskHeadBytes, image->end(), 0);
  }
}

void CMotionDetector::FreeChannel(Channel& ch) {
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  for (std::vector<uint8_t>* image : {&ch.reference, &ch.current, &ch.difference})
    std::vector<uint8_t>().swap(*image);
}

int CMotionDetector::StartChannel(int channel) {
  if (!ValidChannel(channel)) return 0;
  Channel& ch = channels_[static_cast<size_t>(channel)];
  // A channel that already runs is refused, so its images are not wiped and its timer is not set
  // twice.
  if (ch.active || !format_) return 0;
  if (!AllocChannel(ch)) return 0;
  ch.changed = 0;
  ch.level = 0;
  ch.first_frame = true;
  ch.active = true;
  ch.timer_id = TimerOf(channel);
  // Comes last, so the first tick finds images and flags ready. Without a timer callback the
  // channel still starts, and the caller has to bring the frames.
  if (timers_.set) timers_.set(ch.timer_id, kSamplePeriodMs);
  return 1;
}

int CMotionDetector::StopChannel(int channel) {
  if (!ValidChannel(channel)) return 0;
  Channel& ch = channels_[static_cast<size_t>(channel)];
  // Depends on the timer and not on `active`, so it also cleans up a channel that lost its images
  // in SetVideoFormat. Zeroing the id keeps a second stop from killing the timer again.
  if (ch.timer_id != 0) {
    if (timers_.kill) timers_.kill(ch.timer_id);
    ch.timer_id = 0;
  }
  ch.active = false;
  ch.first_frame = true;
  FreeChannel(ch);
  return 1;
}

int CMotionDetector::ResetChannel(int channel) {
  if (!ValidChannel(channel) || !channels_[static_cast<size_t>(channel)].active) return 0;
  Channel& ch = channels_[static_cast<size_t>(channel)];
  ch.changed = 0;
  ch.level = 0;
  // The images stay allocated; the next sample only fills `current`, so nothing is compared with a
  // picture from before the reset.
  ch.first_frame = true;
  return 1;
}

bool CMotionDetector::IsChannelActive(int channel) const {
  return ValidChannel(channel) && channels_[static_cast<size_t>(channel)].active;
}

bool CMotionDetector::ReduceFrame(Channel& ch, std::span<const uint8_t> frame) const {
  const std::span<uint8_t> rows = Rows(ch.current);
  // Needs a format, which Detect has checked. On failure the content of `current` cannot be relied
  // on, which is why Detect undoes its swap.
  if (converter_.ToLuma(subtype_, *format_, frame, rows) != 1) return false;
  // The mask is applied to the sample itself, so both sides of a later comparison carry it, as
  // does the picture CurrentImage gives out. An empty mask_keep_ means no masking.
  if (!mask_keep_.empty()) halv::motion::ApplyKeepMask(rows, mask_keep_);
  return true;
}

void CMotionDetector::CompareFrames(Channel& ch) {
  const auto r = halv::motion::CompareImages(Rows(ch.current), Rows(ch.reference),
                                             Rows(ch.difference), ch.value_threshold);
  ch.changed = r.changed;
  ch.level = r.level;
}

int CMotionDetector::Detect(int channel, std::span<const uint8_t> frame) {
  // The dialogs get the frame before any check of the channel, so an open mask editor sees
  // pictures even while channel 0 is stopped.
  if (channel == 0 && dialogs_) {
    if (mask_editor_open_) dialogs_->OnMaskEditorFrame(frame);
    if (options_open_ && channels_[1].active) dialogs_->OnOptionsFrame(frame);
  }
  if (!ValidChannel(channel)) return 0;
  Channel& ch = channels_[static_cast<size_t>(channel)];
  if (!ch.active || !format_) return 0;
  // The first sample has nothing to be compared with, so it reports no motion. If its conversion
  // fails the flag stays set and the next frame is tried as the first.
  if (ch.first_frame) {
    if (!ReduceFrame(ch, frame)) return 0;
    ch.first_frame = false;
    return 0;
  }
  // The last sample becomes the reference; its old buffer takes the new sample.
  std::swap(ch.reference, ch.current);
  // Swapping back makes the last good sample current again, so the next frame is compared with it.
  // For samples A, B, C the comparisons are B with A, then C with B; if B fails, C is compared
  // with A.
  if (!ReduceFrame(ch, frame)) {
    std::swap(ch.reference, ch.current);
    return 0;
  }
  CompareFrames(ch);
  // Strictly more than the threshold is needed: with 15360 pixels set, 15360 changed ones give 0
  // and 15361 give 1. A threshold of 0 lets a single changed pixel count as motion.
  return ch.changed > ch.volume_pixels ? 1 : 0;
}

void CMotionDetector::GetVolume(int channel, uint32_t* percent, uint32_t* hundredths) const {
  uint32_t p = 0, h = 0;
  if (ValidChannel(channel) && format_ && Pixels(*format_) != 0) {
    const uint64_t changed = channels_[static_cast<size_t>(channel)].changed;
    const uint64_t pixels = Pixels(*format_);
    p = static_cast<uint32_t>(changed * 100 / pixels);
    // The part below one percent, 0 to 99 while `changed` is at most the pixel count: 3840 of
    // 307200 pixels give 125 hundredths in all, so 1 percent and 25 hundredths. The 64-bit
    // operands keep changed * 10000 from overflowing.
    h = static_cast<uint32_t>(changed * 10000 / pixels - uint64_t{p} * 100);
  }
  if (percent) *percent = p;
  if (hundredths) *hundredths = h;
}

uint8_t CMotionDetector::GetLevel(int channel) const {
  return ValidChannel(channel) ? channels_[static_cast<size_t>(channel)].level : 0;
}

uint32_t CMotionDetector::GetChangedPixels(int channel) const {
  return ValidChannel(channel) ? channels_[static_cast<size_t>(channel)].changed : 0;
}

int CMotionDetector::SetVolumeThreshold(int channel, uint32_t percent) {
  if (!ValidChannel(channel) || percent > 100) return 0;
  Channel& ch = channels_[static_cast<size_t>(channel)];
  ch.volume_threshold = percent;
  // Without a format only the percentage is stored, and SetVideoFormat works out the pixel count
  // later.
  if (format_) ch.volume_pixels = VolumePixels(percent);
  return 1;
}

uint32_t CMotionDetector::GetVolumeThreshold(int channel) const {
  return ValidChannel(channel) ? channels_[static_cast<size_t>(channel)].volume_threshold : 0;
}

uint32_t CMotionDetector::GetVolumePixelCount(int channel) const {
  return ValidChannel(channel) ? channels_[static_cast<size_t>(channel)].volume_pixels : 0;
}

void CMotionDetector::SetValueThreshold(int channel, uint8_t value) {
  if (ValidChannel(channel)) channels_[static_cast<size_t>(channel)].value_threshold = value;
}

uint8_t CMotionDetector::GetValueThreshold(int channel) const {
  return ValidChannel(channel) ? channels_[static_cast<size_t>(channel)].value_threshold : 0;
}

std::span<const uint8_t> CMotionDetector::CurrentImage(int channel) const {
  if (!ValidChannel(channel)) return {};
  // The view covers header, palette and rows, and is empty for a stopped channel. It should be
  // fetched anew after each Detect, because the swap there turns this buffer into the reference.
  return channels_[static_cast<size_t>(channel)].current;
}

std::span<const uint8_t> CMotionDetector::DifferenceImage(int channel) const {
  if (!ValidChannel(channel)) return {};
  return channels_[static_cast<size_t>(channel)].difference;
}

int CMotionDetector::SetMask(std::optional<halv::MotionMask> mask) {
  if (mask) {
    // Width and height are tested before the product, so a negative height never reaches the cast.
    const bool sound = mask->header.biBitCount == 8 && mask->Width() >= 1 && mask->Height() >= 1 &&
                       mask->bits.size() == mask->Stride() * static_cast<size_t>(mask->Height());
    // A refused mask leaves the one in force untouched, while passing none removes it.
    if (!sound || !MaskFitsFormat(*mask)) return 0;
  }
  mask_ = std::move(mask);
  UpdateMaskKeep();
  return 1;
}

// Builds the bytes ReduceFrame applies, and must run after each change of mask_ or format_. Rows
// use the same 4-byte aligned stride as the channel images, so both line up byte for byte.
void CMotionDetector::UpdateMaskKeep() {
  mask_keep_.clear();
  if (!mask_ || !format_ || !MaskFitsFormat(*mask_)) return;
  try {
    mask_keep_.assign(mask_->bits.size(), 0);
  } catch (const std::bad_alloc&) {
    mask_keep_.clear();  // detection runs without the mask rather than not at all
    return;
  }
  const size_t stride = mask_->Stride();
  const size_t width = static_cast<size_t>(mask_->Width());
  for (size_t y = 0; y < static_cast<size_t>(mask_->Height()); ++y) {
    // Any nonzero mask byte becomes 0xFF, so 0, 1 and 255 give 0x00, 0xFF and 0xFF. Padding is
    // left at the 0 assigned above.
    for (size_t x = 0; x < width; ++x)
      mask_keep_[y * stride + x] = mask_->bits[y * stride + x] != 0 ? 0xFF : 0x00;
  }
}
